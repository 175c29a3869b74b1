#pragma once
// Starting the game client for one launch: the checks of the manifest's executable and working folder,
// the argument list with the quick-login pair, the start itself with the elevated fall-back, and the
// waiting thread that collects the client's end.

#include "platform/file_stream.h"
#include "records/error.h"
#include "records/game_manifest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// 1 to 14 characters, each a-z or 0-9.
bool is_valid_quick_login(std::string_view login);

// The manifest's arguments, then "ACCOUNT=<login>" and "PASSWORD=<ticket>" when both are given;
// with only one of them given nothing is added and nothing is checked.
Result<std::vector<std::string>> launch_arguments(const LaunchSpec& spec, const std::optional<std::string>& ticket,
                                                  const std::optional<std::string>& login);

// Blocking. Succeeds once the client's process exists; never waits for the game. A directly started
// client is then owned by a thread of its own that collects its end. The client is started from an open
// file, never looked up by its name again: `checked_program`, the file the launch check read, when given,
// else the program opened here beneath the game folder.
Result<void> launch_game(const std::filesystem::path& install_dir, const LaunchSpec& spec,
                         const std::optional<std::string>& ticket, const std::optional<std::string>& login,
                         const platform::StreamFile* checked_program = nullptr);

// The PowerShell script that starts `exe` elevated, without waiting for it.
std::string elevated_start_script(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                                  const std::vector<std::string>& args);

// Blocking: starts the client elevated through PowerShell and waits for PowerShell to end.
Result<void> launch_elevated(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                             const std::vector<std::string>& args);

}  // namespace vy
