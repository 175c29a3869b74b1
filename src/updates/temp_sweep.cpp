#include "src/updates/temp_sweep.h"

#include "manifest/entry_filters.h"
#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "src/core/chore_report.h"
#include "src/updates/download.h"
#include "src/updates/download_record.h"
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
constexpr std::array<std::string_view, 5> temp_suffixes = {".zst.part", ".part", ".unpack", ".seedtmp", ".state.tmp"};

bool download_running() { return active_transfers().load() > 0; }

constexpr std::string_view launcher_folder = "_launcher";
constexpr std::string_view player_settings_folder = "system";

struct TempName {
    std::string_view base;
    std::string_view suffix;
};

std::optional<TempName> split_temp_name(std::string_view test_name) {
    for (const std::string_view suffix : temp_suffixes) {
        if (!test_name.ends_with(suffix)) continue;
        // ".zst.part" alone is no zstd temporary; it falls through to ".part".
        if (suffix == ".zst.part" && test_name.size() <= 8) continue;
        const std::string_view base = test_name.substr(0, test_name.size() - suffix.size());
        if (base.empty() || base.ends_with('/')) return std::nullopt;
        return TempName{base, suffix};
    }
    return std::nullopt;
}

// The folders on the way to a file, each as the `path_key` form of its path.
void add_folders_on_the_way(const std::string& key, std::set<std::string>& folders) {
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
        folders.insert(key.substr(0, slash));
}

// What the sweep may touch, as `path_key` forms: the entries whose temporaries it removes (the manifest's,
// and those an earlier download run noted, which another manifest may have named), the folders on the way to
// them (the only ones it reads, besides the launcher's own), and the manifest's own files, which it never
// removes whatever their names.
struct SweepScope {
    std::set<std::string> entries;
    std::set<std::string> folders;
    std::set<std::string> files;

    SweepScope(const Manifest& manifest, const std::set<std::string>& noted)
        : entries(noted), folders{std::string(player_settings_folder)} {
        for (const FileEntry& entry : manifest.files) files.insert(path_key(entry.path));
        entries.insert(files.begin(), files.end());
        for (const std::string& key : entries) add_folders_on_the_way(key, folders);
    }

    static bool in_launcher_folder(std::string_view key) {
        return key == launcher_folder || (key.starts_with(launcher_folder) && key[launcher_folder.size()] == '/');
    }

    bool reads_folder(std::string_view key) const {
        return in_launcher_folder(key) || folders.contains(std::string(key));
    }

    bool made_by_launcher(const TempName& name) const {
        if (in_launcher_folder(name.base) || entries.contains(std::string(name.base))) return true;
        // The player-file backup writes "system/<name>.state.tmp" beside the player's "system/<name>.ini".
        const std::size_t slash = name.base.rfind('/');
        return name.suffix == ".state.tmp" && slash != std::string_view::npos &&
               name.base.substr(0, slash) == player_settings_folder && is_user_file(std::string(name.base) + ".ini");
    }
};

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

// `left` gathers the entries whose temporaries stay (kept for a resume, or not removable).
void consider_file(const fs::path& root, const fs::path& found, const SweepScope& scope, const KeepSet& keep,
                   std::uint64_t& removed, std::set<std::string>& left) {
    const auto relative = relative_name(root, found);
    if (!relative) return;
    const std::string test_name = path_key(*relative);
    const auto name = split_temp_name(test_name);
    if (!name || !scope.made_by_launcher(*name) || scope.files.contains(test_name)) return;
    const std::string base(name->base);
    if (!keep.empty() && keep.contains(base)) {
        left.insert(base);
        return;
    }
    // Only a name that leads back to this very file: a '\' inside a name here is no separator.
    const auto joined = safe_join(root, *relative);
    if (!joined || *joined != found) return;
    if (download_running()) return;
    if (auto gone = platform::remove_file(found); !gone) {
        report_chore("хвост " + *relative + ": " + gone.error().display());
        left.insert(base);
        return;
    }
    ++removed;
}

}  // namespace

std::optional<std::string> temp_base_name(std::string_view test_name) {
    const auto name = split_temp_name(test_name);
    if (!name) return std::nullopt;
    return std::string(name->base);
}

std::vector<std::string> colliding_paths(const Manifest& manifest) {
    const SweepScope scope(manifest, {});
    std::set<std::string> entry_folders;
    for (const std::string& key : scope.files) add_folders_on_the_way(key, entry_folders);
    std::vector<std::string> out;
    for (const FileEntry& entry : manifest.files) {
        const std::string key = path_key(entry.path);
        const auto name = split_temp_name(key);
        if ((name && scope.made_by_launcher(*name)) || entry_folders.contains(key)) out.push_back(entry.path);
    }
    return out;
}

std::uint64_t remove_abandoned_temp_files(const std::string& install_dir, const Manifest& manifest,
                                          const KeepSet& keep) {
    const fs::path root(install_dir);
    std::error_code ec;
    if (download_running() || !fs::is_directory(root, ec)) return 0;

    const DownloadRecord record = read_download_record(root);
    const SweepScope scope(manifest, record.paths);
    std::uint64_t removed = 0;
    std::set<std::string> left;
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
                const auto relative = relative_name(root, it->path());
                if (relative && scope.reads_folder(path_key(*relative))) folders.push_back(it->path());
            } else {
                consider_file(root, it->path(), scope, keep, removed, left);
            }
        }
    }
    // A walk that a download run met may have missed what that run made: the run noted it, and the record
    // stays as it is.
    if (!download_running()) narrow_download_record(root, record, left);
    return removed;
}

void sweep_temp_files(const std::string& install_dir, const Manifest& manifest, const KeepSet& keep) {
    if (running_clients({fs::path(install_dir)}) > 0) return;
    const std::uint64_t removed = remove_abandoned_temp_files(install_dir, manifest, keep);
    if (removed > 0) log_line("убраны брошенные временные файлы загрузки: " + std::to_string(removed));
}

void temp_sweep_task(const std::string& install_dir, const Manifest& manifest) {
    sweep_temp_files(install_dir, manifest, KeepSet{});
}

}  // namespace vy
