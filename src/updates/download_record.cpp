#include "src/updates/download_record.h"

#include "manifest/game_folder.h"
#include "manifest/launcher_names.h"
#include "manifest/safe_path.h"
#include "src/core/chore_report.h"
#include "src/updates/durable_record.h"
#include "src/updates/manifest_fetch.h"

#include <atomic>
#include <mutex>
#include <string_view>

namespace vy {
namespace {

constexpr std::string_view record_name = launcher_names::download_record;

// The record names what one run's manifest names, so it is no larger than that manifest's paths and holds no
// more lines than it has files; a longer file is no record of ours, and lines past that many are not read.
constexpr std::uint64_t record_byte_limit = manifest_body_limit;
constexpr std::size_t record_line_limit = most_manifest_files;

// The notes and the narrowing of one process take turns, so a narrowing never drops a note made meanwhile.
std::mutex& record_turns() {
    static std::mutex turns;
    return turns;
}

std::atomic<std::uint64_t>& notes_made() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

std::set<std::string> read_paths(const GameFolder& folder) {
    std::set<std::string> paths;
    const auto text = folder.read(record_name, record_byte_limit);
    if (!text) return paths;
    std::string_view rest = *text;
    for (std::size_t lines = 0; !rest.empty() && lines < record_line_limit; ++lines) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // A line no manifest could name (another program's text, or a path out of the folder) names nothing.
        if (!is_safe_relative_path(line)) continue;
        if (std::string key = path_key(line); !key.empty()) paths.insert(std::move(key));
    }
    return paths;
}

void write_paths(const GameFolder& folder, const std::set<std::string>& paths) {
    // Durable before the temporaries it names are made, and after the removals it no longer names them for.
    if (paths.empty()) {
        (void)remove_durable_record(folder, record_name);
        return;
    }
    std::string text;
    for (const std::string& p : paths) text += p + "\n";
    auto written = write_durable_record(folder, record_name, text);
    if (!written) report_chore("запись " + std::string(record_name) + ": " + written.error().display());
}

}  // namespace

DownloadRecord read_download_record(const GameFolder& folder) {
    const std::lock_guard turn(record_turns());
    return DownloadRecord{read_paths(folder), notes_made().load()};
}

std::set<std::string> note_downloads(const GameFolder& folder, const std::vector<FileEntry>& entries) {
    const std::lock_guard turn(record_turns());
    const std::set<std::string> noted = read_paths(folder);
    if (entries.empty()) return noted;
    ++notes_made();
    std::set<std::string> paths = noted;
    for (const FileEntry& entry : entries) paths.insert(path_key(entry.path));
    if (paths.size() != noted.size()) write_paths(folder, paths);
    return noted;
}

void narrow_download_record(const GameFolder& folder, const DownloadRecord& read, const std::set<std::string>& left) {
    const std::lock_guard turn(record_turns());
    if (notes_made().load() != read.notes) return;
    std::set<std::string> kept;
    for (const std::string& path : read.paths)
        if (left.contains(path)) kept.insert(path);
    if (kept != read.paths) write_paths(folder, kept);
}

}  // namespace vy
