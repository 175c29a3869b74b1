#include "src/updates/delete_list.h"

#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "src/core/chore_report.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace vy {
namespace fs = std::filesystem;

namespace {

// A folder with everything inside it; links are removed as links. A path that is no folder is refused,
// as the system's folder removal does.
Result<void> remove_folder_tree(const fs::path& path, const fs::file_status& status) {
    if (fs::is_symlink(status)) return platform::remove_file(path);
    if (!fs::is_directory(status)) return platform::os_error(ENOTDIR);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return platform::os_error(ec.value());
    return ok();
}

void remove_listed(const fs::path& install_dir, const std::string& text) {
    const bool folder_mark = text.ends_with('/');
    std::string relative = text;
    while (relative.ends_with('/')) relative.pop_back();
    const auto joined = safe_join(install_dir, relative);
    // "." or "./" names the game folder itself, which may hold the player's own files: never removed whole.
    if (!joined || joined->lexically_normal() == install_dir.lexically_normal()) {
        report_chore("delete: небезопасный путь пропущен: " + text);
        return;
    }
    // A link in the last place is removed as a link; one on the way there would lead the removal out.
    if (!join_inside(install_dir, relative, LastComponent::acted_on)) {
        report_chore("delete: ссылка за пределы папки игры, пропущено: " + text);
        return;
    }
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(*joined, ec);
    if (ec || !fs::exists(status)) return;
    const bool real_folder = fs::is_directory(status);
    auto removed = folder_mark || real_folder ? remove_folder_tree(*joined, status) : platform::remove_file(*joined);
    if (!removed) report_chore("delete " + joined->string() + ": " + removed.error().display());
}

}  // namespace

void apply_delete_list(const fs::path& install_dir, const Manifest& manifest) {
    for (const std::string& text : manifest.delete_paths) remove_listed(install_dir, text);
}

void delete_list_task(const fs::path& install_dir, const Manifest& manifest) { apply_delete_list(install_dir, manifest); }

}  // namespace vy
