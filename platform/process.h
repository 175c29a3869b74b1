#pragma once
// The running processes of the machine and starting new ones. Programs are always started by absolute
// path with an argument array, never through a command interpreter.

#include "records/error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vy::platform {

struct ProcessInfo {
    int pid = 0;
    std::uint32_t user_id = 0;
    // The program file the process really runs (not the name it gives itself); empty when it cannot be
    // read, as for another user's processes or a process that has just ended.
    std::filesystem::path executable;
};

// A snapshot of the processes running now.
std::vector<ProcessInfo> process_snapshot();

int current_process_id();
int parent_process_id();
std::uint32_t current_user_id();

// The path of this process's own program file.
Result<std::filesystem::path> current_executable_path();

// How this system's program files end: "" here, ".exe" on Windows.
std::string_view executable_suffix();

// Whether no process with this id runs any more (one that runs under another user is still running).
bool process_has_ended(int pid);

// Ends a process at once, without giving it a chance to clean up.
Result<void> end_process_forcibly(int pid);

struct ProgramStart {
    std::filesystem::path program;                                   // must be absolute
    std::vector<std::string> arguments;                              // after the program itself
    std::optional<std::filesystem::path> working_folder;             // the caller's when absent
    std::vector<std::pair<std::string, std::string>> environment;   // set on top of this process's own
};

// Starts the program and returns its process id; does not wait for it.
Result<int> start_program(const ProgramStart& start);

// Leaves a started program to run on its own: its end is collected in the background, so that it leaves
// no finished-process entry behind.
void release_started_process(int pid);

// The absolute path of a program found by name in the folders of `PATH`.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

}  // namespace vy::platform
