#include "platform/folders.h"

#include <cstdlib>

namespace vy::platform {

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

namespace {

std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* below_home) {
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

}  // namespace vy::platform
