#pragma once
// Starting the game client and the system programs it needs, and reading which programs run now.
// Programs are started by absolute path with an argument array, never through a command interpreter;
// the environment is inherited and nothing is added to it.

#include "platform/file_stream.h"
#include "platform/folder_access.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vy::platform {

// Where a started program's standard output and error go; input is always inherited.
enum class ChildOutput { inherited, discarded };

struct ChildStart {
    std::filesystem::path program;                     // absolute
    std::vector<std::string> args;                     // after the program itself
    std::optional<std::filesystem::path> working_dir;  // the caller's when absent
    ChildOutput output = ChildOutput::inherited;
    // Windows opens no console window for such a start; nothing to do here.
    bool no_window = false;
    // When given, the program is this open file, not whatever bears `program`'s name by the time of the start
    // (`program` is still what the started program is told it is, and its file name is the process's name).
    // Must stay open until start_child returns.
    const StreamFile* program_file = nullptr;
    // When given, the program starts in this folder (`working_dir` then only names it).
    const HeldFolder* working_folder = nullptr;
};

// Why a start failed. `os_code` is 0 for a failure that carries no system code.
struct StartFailure {
    int os_code = 0;
    std::string text;  // the system's message and " (os error N)"
    // The system refused because the program needs administrator rights (never raised by this system
    // itself; tests reach it through the start hook).
    bool needs_elevation = false;
};

// A started program that has not been waited for. Moving hands it on; a Child that is destroyed without
// being waited for is handed to `reap_in_background`, so no finished process is ever left behind.
class Child {
public:
    explicit Child(int pid) : pid_(pid) {}
    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    int pid() const { return pid_; }
    // Forgets the process without waiting for it; the caller takes over its end.
    int release() { return std::exchange(pid_, -1); }

    // Waits for the end and gives the exit code (128 + the signal for a program ended by a signal),
    // or the failure of the wait.
    std::variant<int, StartFailure> wait();

private:
    int pid_;
};

std::variant<Child, StartFailure> start_child(const ChildStart& start);

// Waits for the child on a thread of its own (detached) and releases it; false, with the child left to
// the caller, when no thread could be started.
bool reap_in_background(Child& child);

// Test seam: consulted before each start; a failure it gives is the start's result and nothing is started.
using ChildStartHook = std::function<std::optional<StartFailure>(const ChildStart&)>;
void set_child_start_hook(ChildStartHook hook);
class ScopedChildStartHook {
public:
    explicit ScopedChildStartHook(ChildStartHook hook) { set_child_start_hook(std::move(hook)); }
    ~ScopedChildStartHook() { set_child_start_hook({}); }
    ScopedChildStartHook(const ScopedChildStartHook&) = delete;
    ScopedChildStartHook& operator=(const ScopedChildStartHook&) = delete;
};

// One process of a snapshot: its id and the file name of its program.
struct RunningProcess {
    std::uint32_t pid = 0;
    std::string exe_name;
};

// Every process whose program can be read now; an unreadable process list gives none.
std::vector<RunningProcess> running_processes();

// The full path of the program a process runs, or nothing when it cannot be read.
std::optional<std::string> process_image(std::uint32_t pid);

}  // namespace vy::platform
