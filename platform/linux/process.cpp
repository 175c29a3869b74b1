/*
 * Lists, starts, ends and finds programs through /proc and the POSIX process calls. A started
 * program stays a child of this process: `start_program` hands back its pid, and somebody has to
 * wait for it, which `release_started_process` does for callers that don't want to. The snapshot
 * is a walk over a changing table, so an entry may vanish between two reads and is then left out
 * or has no path. Failures come back as error results or empty values.
 */
#include "platform/process.h"

#include "platform/linux/spawn_setup.h"

#include "platform/file_ops.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vy::platform {
namespace {

std::optional<std::uint32_t> real_user_id_of(const std::filesystem::path& proc_entry) {
    std::ifstream status(proc_entry / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("Uid:")) continue;
        char* end = nullptr;
        // The line lists the real, effective, saved and file system ids in that order, so the
        // first number is the real one. "Uid:\t1000\t0\t0\t0" gives 1000: the parser skips the tab
        // and stops at the next.
        const unsigned long uid = std::strtoul(line.c_str() + 4, &end, 10);
        if (end == line.c_str() + 4) return std::nullopt;
        return static_cast<std::uint32_t>(uid);
    }
    return std::nullopt;
}

std::filesystem::path executable_of(const std::filesystem::path& proc_entry) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink(proc_entry / "exe", ec);
    // The link is unreadable for kernel threads and for many processes of other users. The empty
    // path says so, and the snapshot still lists the process.
    if (ec) return {};
    // A program file replaced or removed while it runs is still that program.
    std::string text = exe.native();
    constexpr std::string_view deleted = " (deleted)";
    // The kernel adds this mark to the link text of an unlinked file: "/opt/a/app (deleted)"
    // becomes "/opt/a/app".
    if (text.ends_with(deleted)) {
        text.resize(text.size() - deleted.size());
        exe = text;
    }
    return exe;
}

bool is_pid_name(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The environment of a started program: this process's own, with `changes` set over it.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : changes) {
            // The "=" must follow the name directly, so a change to PATH leaves PATH_INFO=x alone.
            // The size test comes first to keep the index in range.
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') replaced = true;
        }
        if (!replaced) out.emplace_back(entry);
    }
    for (const auto& [name, value] : changes) out.push_back(name + "=" + value);
    return out;
}

// The pointers borrow from `texts`, which must stay alive and unchanged until the spawn is done.
// The null at the end is how the spawn call finds the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::vector<ProcessInfo> process_snapshot() {
    std::vector<ProcessInfo> out;
    std::error_code ec;
    // The error-code forms keep a failing /proc read from throwing; the walk then ends with what
    // it has gathered.
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!is_pid_name(name)) continue;
        const auto uid = real_user_id_of(it->path());
        if (!uid) continue;  // ended while we looked
        out.push_back(ProcessInfo{std::atoi(name.c_str()), *uid, executable_of(it->path())});
    }
    return out;
}

int current_process_id() { return static_cast<int>(::getpid()); }
int parent_process_id() { return static_cast<int>(::getppid()); }
std::uint32_t current_user_id() { return static_cast<std::uint32_t>(::getuid()); }

Result<std::filesystem::path> current_executable_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return os_error(ec.value());
    return exe;
}

std::string_view executable_suffix() { return ""; }

// Signal 0 delivers nothing and just checks the pid. EPERM means the process exists under another
// user, so it is not an end; an ended child nobody has waited for still counts as present.
bool process_has_ended(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

Result<void> end_process_forcibly(int pid) {
    if (pid <= 0) return os_error(EINVAL);  // 0 and negatives would address process groups
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return os_error(errno);
    return ok();
}

Result<int> start_program(const ProgramStart& start) {
    if (!start.program.is_absolute()) return Error("program path is not absolute: " + start.program.string());
    std::vector<std::string> argv_texts{start.program.native()};
    argv_texts.insert(argv_texts.end(), start.arguments.begin(), start.arguments.end());
    std::vector<std::string> env_texts = merged_environment(start.environment);
    std::vector<char*> argv = pointers_to(argv_texts);
    std::vector<char*> envp = pointers_to(env_texts);

    SpawnSetup s;
    if (start.working_folder) {
        if (int e = posix_spawn_file_actions_addchdir_np(&s.actions, start.working_folder->c_str())) {
            return os_error(e);
        }
    }
    // The started program gets a clean signal state, whatever this process blocks or ignores.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &defaults);
    // Without these flags the mask and the default set above would be ignored.
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Only the standard streams reach the program; descriptors a library opened without CLOEXEC stay here.
    posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    pid_t pid = 0;
    // The spawn call returns its error number directly; `errno` is not the place to look.
    if (int e = ::posix_spawn(&pid, start.program.c_str(), &s.actions, &s.attr, argv.data(), envp.data())) {
        return os_error(e);
    }
    return static_cast<int>(pid);
}

void release_started_process(int pid) {
    // Waiting blocks until the program ends, hence a thread of its own. Without the wait the ended
    // child would stay in the process table as a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::optional<std::filesystem::path> find_program_on_path(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        // With no colon left `colon` is npos and the rest is the last folder.
        // "/usr/bin::bin:/opt/b" searches /usr/bin and /opt/b.
        const std::string_view folder = rest.substr(0, colon);
        // Only absolute folders: an empty or relative entry would find programs in the working folder.
        if (folder.starts_with('/')) {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            std::error_code ec;
            // A folder usually passes the X_OK test too, so the kind is checked first.
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace vy::platform
