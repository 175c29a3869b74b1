#pragma once
// The launcher installs itself: every start ends the other running launchers, and a start from outside the
// install folder copies the program there, makes the shortcuts, starts the installed copy and ends.
// Nothing here is logged and no failure is reported: a failed step leaves the process running where it is.

#include "platform/process.h"
#include "src/core/endpoints.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

inline constexpr std::string_view app_display_name = "Vy Cindrel";

// "<local data folder>/Vy Cindrel"; nothing when the local data folder cannot be formed.
std::optional<std::filesystem::path> install_folder();
// "Vy Cindrel" with this system's program suffix.
std::string installed_program_name();

// The path as text for comparisons only (never for file access): absolute, resolved when it exists, every
// "/" as "\", a leading "\\?\" and all trailing "\" removed, fully lower-cased.
std::string normalize_path_for_compare(const std::filesystem::path& path);

// Makes the desktop and applications-menu launchers (each only where missing) and registers the
// notification identity for `installed_program`.
void create_shortcuts(const std::filesystem::path& installed_program);
// Makes the launcher in `folder` unless something of its name is there already.
void create_shortcut(const std::filesystem::path& program, const std::filesystem::path& folder);
// Writes the notification identity so that it points at `program`.
void register_app_user_model_id(const std::filesystem::path& program);

// What `ensure_installed` asks of the system; tests give it a process table of their own.
struct SelfInstallHost {
    std::function<std::vector<platform::ProcessInfo>()> process_snapshot;
    std::function<void(int pid)> end_process;
    std::function<void(std::chrono::seconds)> sleep;
    std::function<std::optional<std::filesystem::path>()> current_program;
    // Starts the program with the working folder and no arguments; false when it could not be started.
    std::function<bool(const std::filesystem::path& program, const std::filesystem::path& working_folder)>
        start_program;
    int current_pid = 0;
    int parent_pid = 0;
    std::uint32_t user_id = 0;
};

// The real system: /proc, forced ends, this process's own program file, a real start.
SelfInstallHost system_self_install_host();

enum class InstallOutcome {
    runs_installed,  // this is the installed copy (shortcuts and identity made sure of)
    relaunched,      // the installed copy was started: this process is to end with code 0
    stays,           // a step failed or could not be taken: go on from where this process was started
};

// Whether a process of the table is another running launcher that this start must end.
bool is_other_launcher(const platform::ProcessInfo& process, const SelfInstallHost& host);

InstallOutcome ensure_installed(const SelfInstallHost& host);

// The start-up entry: the real system; ends the process with code 0 once the installed copy runs.
void ensure_installed();

}  // namespace vy
