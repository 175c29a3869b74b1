#include "src/updates/temp_sweep.h"

#include "manifest/entry_filters.h"
#include "manifest/game_folder.h"
#include "manifest/launcher_names.h"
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
// ".seedtmp" no writer of today's launcher makes; earlier ones did.
constexpr std::array<std::string_view, 5> temp_suffixes = {
    launcher_names::zstd_download_suffix, launcher_names::download_suffix, launcher_names::unpack_suffix, ".seedtmp",
    launcher_names::player_file_suffix};

bool download_running() { return active_transfers().load() > 0; }

constexpr std::string_view launcher_folder = launcher_names::own_folder;
constexpr std::string_view player_settings_folder = "system";

struct TempName {
    std::string_view base;
    std::string_view suffix;
};

std::optional<TempName> split_temp_name(std::string_view test_name) {
    for (const std::string_view suffix : temp_suffixes) {
        if (!test_name.ends_with(suffix)) continue;
        // ".zst.part" alone is no zstd temporary; it falls through to ".part".
        if (suffix == launcher_names::zstd_download_suffix && test_name.size() <= suffix.size() - 1) continue;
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

    bool on_the_way(std::string_view key) const { return folders.contains(std::string(key)); }

    bool reads_folder(std::string_view key) const {
        return in_launcher_folder(key) || folders.contains(std::string(key));
    }

    bool made_by_launcher(const TempName& name) const {
        if (in_launcher_folder(name.base) || entries.contains(std::string(name.base))) return true;
        // The player-file backup writes "system/<name>.state.tmp" beside the player's "system/<name>.ini".
        const std::size_t slash = name.base.rfind('/');
        return name.suffix == launcher_names::player_file_suffix && slash != std::string_view::npos &&
               name.base.substr(0, slash) == player_settings_folder && is_user_file(std::string(name.base) + ".ini");
    }
};

// `left` gathers the entries whose temporaries stay (kept for a resume, or not removable).
void consider_file(const GameFolder& folder, const std::string& relative, const SweepScope& scope, const KeepSet& keep,
                   std::uint64_t& removed, std::set<std::string>& left) {
    // A '\' inside a name here is no separator: such a name would lead to another file.
    if (relative.find('\\') != std::string::npos) return;
    const std::string test_name = path_key(relative);
    const auto name = split_temp_name(test_name);
    if (!name || !scope.made_by_launcher(*name) || scope.files.contains(test_name)) return;
    const std::string base(name->base);
    if (!keep.empty() && keep.contains(base)) {
        left.insert(base);
        return;
    }
    if (download_running()) return;
    // A download of another launcher (of this player or another) holds its temporaries as its own writers do.
    auto gone = folder.remove_unheld(relative);
    if (!gone) report_chore("хвост " + relative + ": " + gone.error().display());
    if (!gone || !*gone) {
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
    if (download_running()) return 0;
    auto opened = GameFolder::open(install_dir);
    if (!opened) return 0;
    const GameFolder& folder = *opened;

    const DownloadRecord record = read_download_record(folder);
    const SweepScope scope(manifest, record.paths);
    std::uint64_t removed = 0;
    std::set<std::string> left;
    std::vector<std::string> folders{"."};
    while (!folders.empty()) {
        const std::string here = std::move(folders.back());
        folders.pop_back();
        auto listed = folder.list(here);
        if (!listed) continue;
        for (const auto& item : *listed) {
            const std::string relative = here == "." ? item.name : here + "/" + item.name;
            // The download reaches its entries through a link to a folder that stays inside the game folder, so
            // the walk does too: the temporaries behind it are the run's, and the record keeps naming them. Only
            // a link on the way to entries is followed, so one back up the tree leads the walk round no further
            // than the entries' paths go. Any other link is neither followed nor removed.
            platform::FileKind kind = item.kind;
            if (kind == platform::FileKind::link) {
                if (relative.find('\\') != std::string::npos || !scope.on_the_way(path_key(relative))) continue;
                const auto target = folder.info(relative, true);
                if (!target || target->kind != platform::FileKind::folder) continue;
                kind = platform::FileKind::folder;
            }
            if (kind == platform::FileKind::folder) {
                if (relative.find('\\') == std::string::npos && scope.reads_folder(path_key(relative)))
                    folders.push_back(relative);
            } else {
                consider_file(folder, relative, scope, keep, removed, left);
            }
        }
    }
    // A walk that a download run met may have missed what that run made: the run noted it, and the record
    // stays as it is.
    if (!download_running()) narrow_download_record(folder, record, left);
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
