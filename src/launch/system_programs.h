#pragma once
// The Windows system programs the launcher asks for elevation, the Defender exclusion and Windows
// Security: always started by the absolute paths of the build settings, never looked up by name. Where
// they are absent (as on this system) each caller's own failure text answers.

#include "platform/game_process.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace vy {

struct SystemPrograms {
    std::filesystem::path powershell;
    std::filesystem::path cmd;
};

// The build's paths, or the ones a test has put in their place.
SystemPrograms system_programs();

// Test seam: other programs in place of the build's for the lifetime of the object.
class ScopedSystemPrograms {
public:
    explicit ScopedSystemPrograms(SystemPrograms programs);
    ~ScopedSystemPrograms();
    ScopedSystemPrograms(const ScopedSystemPrograms&) = delete;
    ScopedSystemPrograms& operator=(const ScopedSystemPrograms&) = delete;
};

// A PowerShell single-quoted literal of `text`: every quote character PowerShell reads as a single quote
// (' and U+2018..U+201B) doubled, so the value can never end the literal. Invalid UTF-8 becomes U+FFFD.
std::string powershell_literal(std::string_view text);

// Runs PowerShell with "-NoProfile -WindowStyle Hidden -Command <script>" and no console window, and
// waits for it: its exit code, or why it could not be started or waited for.
std::variant<int, platform::StartFailure> run_powershell(const std::string& script, platform::ChildOutput output);

}  // namespace vy
