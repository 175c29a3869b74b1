#pragma once
// Where the system puts per-user data. Each call reads the environment afresh.

#include <filesystem>
#include <optional>
#include <string>

namespace vy::platform {

// The value of an environment variable, when set (an empty value counts as set).
std::optional<std::string> env_var(const char* name);

// The per-user local data folder: `LOCALAPPDATA` when set, else `$XDG_DATA_HOME`, else `~/.local/share`;
// nothing when none of them can be formed.
std::optional<std::filesystem::path> local_data_folder();

// The per-user roaming settings folder: `APPDATA` when set, else `$XDG_CONFIG_HOME`, else `~/.config`.
std::optional<std::filesystem::path> roaming_data_folder();

// The default game folder of this system: `$HOME/Games/VyCindrel` (or `/Games/VyCindrel` without a home).
std::filesystem::path default_install_folder();

// Whether a folder given by the user or the system is absolute by this system's rules.
bool is_absolute_user_path(std::string_view path);

}  // namespace vy::platform
