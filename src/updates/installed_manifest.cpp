#include "src/updates/installed_manifest.h"

#include "manifest/hashing.h"
#include "manifest/game_folder.h"
#include "manifest/launcher_names.h"
#include "manifest/safe_path.h"
#include "records/unicode_text.h"
#include "src/core/chore_report.h"
#include "src/updates/durable_record.h"

#include <algorithm>
#include <vector>

namespace vy {
namespace {

constexpr std::string_view record_name = launcher_names::installed_record;

// 64 digits with room for blanks and line ends around them; anything longer is no record of ours.
constexpr std::uint64_t record_byte_limit = 4096;

}  // namespace

std::string manifest_fingerprint(const Manifest& manifest) {
    std::vector<std::string> lines;
    lines.reserve(manifest.files.size());
    for (const FileEntry& e : manifest.files) {
        std::string path = e.path;
        std::replace(path.begin(), path.end(), '\\', '/');
        lines.push_back(text::ascii_lower(path) + "\t" + std::to_string(e.size) + "\t" + text::ascii_lower(e.sha256) +
                        "\n");
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line;
    return sha256_hex(text);
}

namespace {

// The record's fingerprint, read in the folder already opened.
std::optional<std::string> fingerprint_in(const GameFolder& folder) {
    auto stored = folder.read(record_name, record_byte_limit);
    if (!stored || !text::is_valid_utf8(*stored)) return std::nullopt;
    return text::trim_white_space(*stored);
}

}  // namespace

std::optional<std::string> stored_manifest_fingerprint(const std::filesystem::path& install_dir) {
    auto folder = GameFolder::open(install_dir);
    if (!folder) return std::nullopt;
    return fingerprint_in(*folder);
}

bool installed_manifest_differs(const std::filesystem::path& install_dir, const Manifest& manifest) {
    const auto stored = stored_manifest_fingerprint(install_dir);
    return !stored || *stored != manifest_fingerprint(manifest);
}

void write_installed_manifest(const std::filesystem::path& install_dir, const Manifest& manifest) {
    const std::string fingerprint = manifest_fingerprint(manifest);
    auto folder = open_game_folder(install_dir);
    // A record that already says so is left as it is: the checks that come every minute flush nothing.
    if (folder && fingerprint_in(*folder) == fingerprint) return;
    // The files it stands for reach the disk before it, however the run that placed them ended.
    auto written =
        folder ? write_durable_record(*folder, record_name, fingerprint) : Result<void>(std::move(folder).error());
    if (!written && is_link_out_of_game_folder(written.error()))
        report_chore(link_out_of_game_folder(record_name).display());
}

}  // namespace vy
