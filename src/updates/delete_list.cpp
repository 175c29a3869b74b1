#include "src/updates/delete_list.h"

#include "manifest/game_folder.h"
#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "src/core/chore_report.h"

#include <cerrno>
#include <set>
#include <string>

namespace vy {
namespace fs = std::filesystem;

namespace {

constexpr auto in_batch = platform::Flush::with_batch;

// A folder with everything inside it, reached beneath the game folder; links are removed as links.
Result<void> remove_folder_tree(const GameFolder& folder, const std::string& relative) {
    auto listed = folder.list(relative);
    if (!listed) return std::move(listed).error();
    for (const auto& item : *listed) {
        const std::string inner = relative + "/" + item.name;
        auto removed = item.kind == platform::FileKind::folder ? remove_folder_tree(folder, inner)
                                                               : folder.remove(inner, in_batch);
        if (!removed) return removed;
    }
    return folder.remove_empty_folder(relative, in_batch);
}

// The folder that held `relative`, to be flushed once the list is done.
std::string holder_of(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string(".") : relative.substr(0, slash);
}

void remove_listed(const GameFolder& folder, const std::string& text, std::set<std::string>& changed) {
    const bool folder_mark = text.ends_with('/');
    std::string relative = text;
    while (relative.ends_with('/')) relative.pop_back();
    const auto normal = normal_relative_path(relative);
    // "." or "./" names the game folder itself, which may hold the player's own files: never removed whole.
    if (!normal || normal->empty()) {
        report_chore("delete: небезопасный путь пропущен: " + text);
        return;
    }
    // A link in the last place is removed as a link; one on the way there would lead the removal out.
    const auto info = folder.info(*normal, false);
    if (!info) {
        if (is_link_out_of_game_folder(info.error()))
            report_chore("delete: ссылка за пределы папки игры, пропущено: " + text);
        return;
    }
    const bool real_folder = info->kind == platform::FileKind::folder;
    Result<void> removed = ok();
    if (real_folder) {
        removed = remove_folder_tree(folder, *normal);
    } else if (folder_mark && info->kind != platform::FileKind::link) {
        removed = platform::os_error(ENOTDIR);  // as the system's folder removal refuses it
    } else {
        removed = folder.remove(*normal, in_batch);
    }
    changed.insert(holder_of(*normal));
    if (!removed) report_chore("delete " + folder.path_of(*normal).string() + ": " + removed.error().display());
}

}  // namespace

void apply_delete_list(const fs::path& install_dir, const Manifest& manifest) {
    if (manifest.delete_paths.empty()) return;
    auto folder = GameFolder::open(install_dir);
    if (!folder) return;
    std::set<std::string> changed;
    for (const std::string& text : manifest.delete_paths) remove_listed(*folder, text, changed);
    // Each folder a removal touched, once, before the list is done.
    for (const std::string& relative : changed) {
        auto flushed = folder->flush_folder(relative);
        if (!flushed && flushed.error().os_code() != ENOENT)
            report_chore("delete " + folder->path_of(relative).string() + ": " + flushed.error().display());
    }
}

void delete_list_task(const fs::path& install_dir, const Manifest& manifest) {
    apply_delete_list(install_dir, manifest);
}

}  // namespace vy
