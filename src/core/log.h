#pragma once
// The launcher's one diagnostic log: "<local data>/Vy Cindrel/launcher.log", one "[<ms since 1970>] <text>"
// line per call, appended, never read back. Logging never fails for the caller.
//
// Never pass a secret to log_line: no token, password, key, signature, PC pass or ticket, whole or in part.
// The file is plain text that any program of the user can read.

#include <filesystem>
#include <string_view>

namespace vy {

void log_line(std::string_view message);

// The file log_line writes to, built from the environment at the moment of the call.
std::filesystem::path log_file_path();

}  // namespace vy
