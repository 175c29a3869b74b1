#pragma once
// Writing freedesktop desktop entries (shared by the launchers and the notification identity).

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

// Writes `contents` beside `path` under a temporary name and renames it over `path`, with mode `mode`.
Result<void> write(const std::filesystem::path& path, std::string_view contents, std::filesystem::perms mode);

}  // namespace vy::platform::desktop_entry
