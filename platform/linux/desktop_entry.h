#pragma once
// The text of freedesktop desktop entries and where they lie (shared by the launchers and the notification
// identity); they are written as every file of the launcher is, through platform/folder_access.h.

#include "records/error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vy::platform::desktop_entry {

// A value of type string or localestring: backslash, line breaks, tabs and a leading blank escaped.
std::string value(std::string_view text);

// One argument of an Exec key, quoted so that every character stays literal (blanks, quotes, "$", "%").
// The result is a complete Exec value for a program without arguments.
std::string exec_argument(std::string_view argument);

// `$XDG_DATA_HOME` when set to an absolute path, else `~/.local/share`.
std::optional<std::filesystem::path> data_home();

}  // namespace vy::platform::desktop_entry
