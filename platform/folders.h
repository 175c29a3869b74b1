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

}  // namespace vy::platform
