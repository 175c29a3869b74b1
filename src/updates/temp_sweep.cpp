#include "src/updates/temp_sweep.h"

#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "src/core/chore_report.h"
#include "src/updates/download.h"
#include "src/updates/running_clients.h"
#include "src/core/log.h"

#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vy {
namespace fs = std::filesystem;

namespace {

// Tested in this order; the first that ends the name decides.
constexpr std::array<std::string_view, 5> temp_suffixes = {".zst.part", ".part", ".unpack", ".seedtmp",
                                                           ".state.tmp"};

bool download_running() { return active_transfers().load() > 0; }

// The relative name of a found file with '/' between components, or nothing when it is not below `root`.
std::optional<std::string> relative_name(const fs::path& root, const fs::path& found) {
    const fs::path relative = found.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    std::string text = relative.generic_string();
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

void consider_file(const fs::path& root, const fs::path& found, const KeepSet& keep, std::uint64_t& removed) {
    const auto relative = relative_name(root, found);
    if (!relative) return;
    const auto base = temp_base_name(temp_keep_key(*relative));
    if (!base) return;
    if (!keep.empty() && keep.contains(*base)) return;
    // Only a name that leads back to this very file: a '\' inside a name here is no separator.
    const auto joined = safe_join(root, *relative);
    if (!joined || *joined != found) return;
    if (download_running()) return;
    if (auto gone = platform::remove_file(found); !gone) {
        report_chore("хвост " + *relative + ": " + gone.error().display());
        return;
    }
    ++removed;
}

}  // namespace

std::string temp_keep_key(std::string_view path) {
    std::string key(path);
    for (char& c : key) {
        if (c == '\\') c = '/';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::optional<std::string> temp_base_name(std::string_view test_name) {
    for (const std::string_view suffix : temp_suffixes) {
        if (!test_name.ends_with(suffix)) continue;
        // ".zst.part" alone is no zstd temporary; it falls through to ".part".
        if (suffix == ".zst.part" && test_name.size() <= 8) continue;
        const std::string_view base = test_name.substr(0, test_name.size() - suffix.size());
        if (base.empty() || base.ends_with('/')) return std::nullopt;
        return std::string(base);
    }
    return std::nullopt;
}

std::uint64_t remove_abandoned_temp_files(const std::string& install_dir, const KeepSet& keep) {
    const fs::path root(install_dir);
    std::error_code ec;
    if (download_running() || !fs::is_directory(root, ec)) return 0;

    std::uint64_t removed = 0;
    std::vector<fs::path> folders{root};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        fs::directory_iterator it(folder, ec);
        if (ec) continue;
        for (std::error_code step; it != fs::directory_iterator(); it.increment(step)) {
            if (step) break;
            std::error_code unreadable;
            const fs::file_status status = it->symlink_status(unreadable);
            // Links (and junctions) are neither followed nor removed.
            if (unreadable || fs::is_symlink(status)) continue;
            if (fs::is_directory(status)) {
                folders.push_back(it->path());
            } else {
                consider_file(root, it->path(), keep, removed);
            }
        }
    }
    return removed;
}

void sweep_temp_files(const std::string& install_dir, const KeepSet& keep) {
    if (running_clients({fs::path(install_dir)}) > 0) return;
    const std::uint64_t removed = remove_abandoned_temp_files(install_dir, keep);
    if (removed > 0) log_line("убраны брошенные временные файлы загрузки: " + std::to_string(removed));
}

void temp_sweep_task(const std::string& install_dir) { sweep_temp_files(install_dir, KeepSet{}); }

}  // namespace vy
