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

// Whether an absolute folder cannot be a game folder: the root, the user's home or a folder above it, a
// folder that holds many users' or programs' folders, or one of the system's own (or a folder inside those).
// The launcher writes, sweeps and deletes inside its game folder; such folders hold what is not the game's.
// Links are resolved as far as the folder exists.
bool is_unfit_game_folder(std::string_view path);

}  // namespace vy::platform
