/*
 * Finds the folders where launchers go and writes the launcher files themselves as desktop
 * entries. The desktop folder comes from the environment, then the user's own configuration, then
 * a fixed default under the home folder. Lookups yield nothing when no base folder is known, and
 * they don't check that the folder they name exists.
 */
#include "platform/shortcuts.h"

#include "platform/folders.h"
#include "platform/folder_access.h"
#include "platform/linux/desktop_entry.h"
#include "platform/regular_file.h"

#include <sstream>

namespace vy::platform {
namespace {

constexpr std::uint64_t user_dirs_limit = 64 * 1024;

// XDG_DESKTOP_DIR from the user's `user-dirs.dirs`: "$HOME/<folder>" or an absolute path, in double quotes.
std::optional<std::filesystem::path> configured_desktop_folder(const std::filesystem::path& home) {
    std::filesystem::path config;
    // A relative value is ignored, as if unset, so the result can't depend on the working
    // directory.
    if (auto v = env_var("XDG_CONFIG_HOME"); v && v->starts_with('/')) {
        config = *v;
    } else {
        config = home / ".config";
    }
    // The player's own file, read as every file someone else may have put in place.
    const auto text = read_regular_file(config / "user-dirs.dirs", user_dirs_limit);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string line;
    constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
    while (std::getline(in, line)) {
        // The length test keeps a single quote from counting as both the opening and the closing
        // one.
        if (!line.starts_with(key) || !line.ends_with('"') || line.size() < key.size() + 1) continue;
        std::string v = line.substr(key.size(), line.size() - key.size() - 1);
        if (v == "$HOME") return home;
        // Only this leading form is expanded: "$HOME/Schreibtisch" loses its first six characters
        // and becomes home / "Schreibtisch". A value in no accepted form is passed over and the
        // search goes on.
        if (v.starts_with("$HOME/")) return home / v.substr(6);
        if (v.starts_with('/')) return std::filesystem::path(v);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> desktop_folder() {
    if (auto v = env_var("XDG_DESKTOP_DIR"); v && v->starts_with('/')) return std::filesystem::path(*v);
    const auto home = env_var("HOME");
    if (!home || home->empty()) return std::nullopt;
    if (auto configured = configured_desktop_folder(*home)) return configured;
    return std::filesystem::path(*home) / "Desktop";
}

std::optional<std::filesystem::path> applications_menu_folder() {
    if (auto data = desktop_entry::data_home()) return *data / "applications";
    return std::nullopt;
}

std::string shortcut_file_name(std::string_view name) { return std::string(name) + ".desktop"; }

Result<void> write_shortcut(const std::filesystem::path& shortcut, const std::filesystem::path& program,
                            std::string_view name) {
    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.5\n";
    entry += "Name=" + desktop_entry::value(name) + "\n";
    // The program path is quoted as an Exec argument, while Name and Path take plain value
    // escaping.
    entry += "Exec=" + desktop_entry::exec_argument(program.native()) + "\n";
    entry += "Path=" + desktop_entry::value(program.parent_path().native()) + "\n";
    entry += "Terminal=false\n";
    // Desktops start only launchers that are marked executable.
    return write_file(shortcut, entry, FileAccess::runnable);
}

}  // namespace vy::platform
