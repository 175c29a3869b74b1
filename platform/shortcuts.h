#pragma once
// Launchers of a program in the places the user starts programs from: the desktop and the applications
// menu. Here they are freedesktop desktop entries.

#include "records/error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vy::platform {

// The user's desktop folder: the XDG desktop folder when one is configured, else `~/Desktop`.
std::optional<std::filesystem::path> desktop_folder();

// The folder of the user's applications menu entries: `$XDG_DATA_HOME/applications`, else
// `~/.local/share/applications`.
std::optional<std::filesystem::path> applications_menu_folder();

// The file name of a launcher called `name`: "<name>.desktop" here.
std::string shortcut_file_name(std::string_view name);

// Writes a launcher called `name` that starts `program` (an absolute path) in the folder that holds it,
// creating or replacing `shortcut`.
Result<void> write_shortcut(const std::filesystem::path& shortcut, const std::filesystem::path& program,
                            std::string_view name);

}  // namespace vy::platform
