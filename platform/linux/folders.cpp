/*
 * Finds the user's data, settings and default game folders from environment variables, and tells
 * whether a path chosen for the game must be turned down. The folder lookups share one fallback: a
 * named variable first, then a place below HOME, else nothing. The fitness check compares the
 * path, both as written and with links resolved, against system trees, shared folders and the
 * user's homes. Nothing here creates a folder or keeps state between calls.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace vy::platform {

// Copied out, since a later change of the environment may overwrite what getenv points at. A
// variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

namespace {

std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* below_home) {
    // An empty variable counts as unset.
    if (auto v = env_var(variable); v && !v->empty()) return std::filesystem::path(*v);
    if (auto home = env_var("HOME"); home && !home->empty()) return std::filesystem::path(*home) / below_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> local_data_folder() {
    if (auto v = env_var("LOCALAPPDATA")) return std::filesystem::path(*v);
    return xdg_folder("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> roaming_data_folder() {
    if (auto v = env_var("APPDATA")) return std::filesystem::path(*v);
    return xdg_folder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path default_install_folder() {
    const auto home = env_var("HOME");
    return std::filesystem::path(home && !home->empty() ? *home : "/") / "Games" / "VyCindrel";
}

bool is_absolute_user_path(std::string_view path) { return path.starts_with('/'); }

namespace {

namespace fs = std::filesystem;

// The system's own folders: neither they nor anything inside them holds a game.
constexpr std::array<std::string_view, 13> system_trees = {
    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/run", "/sbin", "/sys", "/usr"};
// Folders that hold the folders of many users or programs: a game folder may lie inside, never be one.
constexpr std::array<std::string_view, 10> shared_folders = {"/home", "/media", "/mnt", "/opt", "/root",
                                                             "/snap", "/srv",   "/tmp", "/var", "/var/tmp"};

// Without ".", ".." or a final separator.
fs::path normal_folder(const fs::path& path) {
    // lexically_normal keeps a final separator: "/a/b/" has an empty filename, so its parent
    // "/a/b" is taken. The root has no relative part, which ends the loop there.
    fs::path normal = path.lexically_normal();
    while (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

fs::path resolved_folder(const fs::path& path) {
    std::error_code ec;
    // The weak form accepts a folder not made yet: links are resolved in the part that exists.
    const fs::path real = fs::weakly_canonical(path, ec);
    return normal_folder(ec ? path : real);
}

// `path` is `folder` or lies inside it, component by component.
bool lies_within(const fs::path& folder, const fs::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        // "/usr" holds "/usr/lib" but not "/usrlocal"; a path that ends before the folder does is
        // outside it.
        if (p == path.end() || *f != *p) return false;
    }
    return true;
}

// The user's home as the environment names it and as the user database does (they may differ).
std::vector<fs::path> home_folders() {
    std::vector<fs::path> homes;
    if (auto home = env_var("HOME"); home && home->starts_with('/')) homes.push_back(*home);
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry also returns 0, with `found` left null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        homes.emplace_back(found->pw_dir);
    }
    return homes;
}

}  // namespace

bool is_unfit_game_folder(std::string_view path) {
    // A relative path is not judged, so false says nothing of its fitness.
    if (!is_absolute_user_path(path)) return false;
    std::vector<fs::path> homes;
    for (const fs::path& home : home_folders()) {
        homes.push_back(normal_folder(home));
        homes.push_back(resolved_folder(home));
    }
    for (const fs::path& folder : {normal_folder(fs::path(path)), resolved_folder(fs::path(path))}) {
        if (folder == folder.root_path()) return true;
        for (std::string_view tree : system_trees) {
            if (lies_within(fs::path(tree), folder)) return true;
        }
        for (std::string_view shared : shared_folders) {
            if (folder == fs::path(shared)) return true;
        }
        for (const fs::path& home : homes) {
            // The arguments are turned round here: with the home "/home/u", "/home/u" itself is
            // refused and "/home/u/Games" passes.
            if (lies_within(folder, home)) return true;
        }
    }
    return false;
}

}  // namespace vy::platform
