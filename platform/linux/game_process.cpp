#include "platform/game_process.h"

#include "platform/linux/spawn_setup.h"

#include "platform/file_ops.h"
#include "platform/folder_trust.h"
#include "platform/folders.h"
#include "platform/linux/fd_io.h"
#include "records/unicode_text.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vy::platform {
namespace fs = std::filesystem;

namespace {

std::mutex hook_mutex;
ChildStartHook start_hook;

std::optional<StartFailure> injected(const ChildStart& start) {
    std::lock_guard lock(hook_mutex);
    return start_hook ? start_hook(start) : std::nullopt;
}

StartFailure os_failure(int code) { return StartFailure{code, os_error_text(code), false}; }

int wait_for(int pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

struct ProgramFileAccess {
    static int descriptor(const StreamFile& file) { return file.fd_; }
};

namespace {

// Where the started program finds the open file it is started from: a fixed descriptor of its own, opened to
// the file itself by the kernel, with no name looked up in any folder. It stays open in the program, since a
// script's interpreter reads the script through this very name.
constexpr int program_descriptor = 3;
constexpr const char* program_by_descriptor = "/proc/self/fd/3";
// The system names a process after the last part of the path it was started by, so the program is started
// through a link named as the program, leading to its descriptor. The links lie in the launcher's own folder
// of names, handed to the program as this descriptor and reached through it. They stay: a script's interpreter
// opens its script by that path once started, and a link means the same in every process that follows it.
constexpr int names_descriptor = program_descriptor + 1;

std::atomic<unsigned> link_serial{0};

// The folder of names, made owner-only where it is missing, held above the descriptors a start hands on; none
// when it cannot be made or someone besides the player could change it (a link there would then start theirs).
Fd names_folder() {
    std::optional<fs::path> base;
    if (auto runtime = env_var("XDG_RUNTIME_DIR"); runtime && fs::path(*runtime).is_absolute()) {
        base = fs::path(*runtime);
    } else {
        base = local_data_folder();
    }
    if (!base) return Fd();
    Fd dir(::open(base->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    fs::path where = *base;
    for (const char* name : {"Vy Cindrel", "programs"}) {
        if (dir.get() < 0) return Fd();
        ::mkdirat(dir.get(), name, 0700);
        dir = Fd(::openat(dir.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        where /= name;
    }
    if (dir.get() < 0 || distrust_of_open(dir.get(), where)) return Fd();
    return Fd(::fcntl(dir.get(), F_DUPFD_CLOEXEC, names_descriptor + 1));
}

// Whether `names` holds the link `name` leading to the program's descriptor, made now where it does not.
bool has_name_link(int names, const std::string& name) {
    char seen[64];
    const ssize_t n = ::readlinkat(names, name.c_str(), seen, sizeof seen);
    if (n >= 0 && std::string_view(seen, static_cast<std::size_t>(n)) == program_by_descriptor) return true;
    // Made beside and renamed over the name: a start at the same time never finds it missing.
    const std::string temp =
        "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++link_serial) + ".tmp";
    ::unlinkat(names, temp.c_str(), 0);
    if (::symlinkat(program_by_descriptor, names, temp.c_str()) != 0) return false;
    if (::renameat(names, temp.c_str(), names, name.c_str()) != 0) {
        ::unlinkat(names, temp.c_str(), 0);
        return false;
    }
    return true;
}

}  // namespace

void set_child_start_hook(ChildStartHook hook) {
    std::lock_guard lock(hook_mutex);
    start_hook = std::move(hook);
}

Child::~Child() {
    if (pid_ > 0 && !reap_in_background(*this)) {
        // No thread for the wait: collect the end now if it has come, else leave it to the system.
        int status = 0;
        ::waitpid(pid_, &status, WNOHANG);
    }
}

std::variant<int, StartFailure> Child::wait() {
    const int pid = release();
    if (pid <= 0) return os_failure(ECHILD);
    int status = 0;
    if (const int failed = wait_for(pid, status)) return os_failure(failed);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 128;
}

std::variant<Child, StartFailure> start_child(const ChildStart& start) {
    if (auto failure = injected(start)) return *failure;
    if (!start.program.is_absolute()) return os_failure(EINVAL);

    SpawnSetup setup;
    // The working folder first, while no descriptor has been moved onto another's number.
    if (start.working_folder != nullptr) {
        const int fd = start.working_folder->descriptor();
        if (fd < 0) return os_failure(EBADF);
        posix_spawn_file_actions_addfchdir_np(&setup.actions, fd);
    } else if (start.working_dir) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, start.working_dir->c_str());
    }
    int first_closed = 3;
    std::string path = start.program.string();
    Fd names;
    if (start.program_file != nullptr) {
        const int fd = ProgramFileAccess::descriptor(*start.program_file);
        if (fd < 0) return os_failure(EBADF);
        // First of the descriptors handed on, so none can take its number; the copy is not closed at the start
        // (a copy onto itself clears the flag as well).
        posix_spawn_file_actions_adddup2(&setup.actions, fd, program_descriptor);
        first_closed = program_descriptor + 1;
        path = program_by_descriptor;
        const std::string name = start.program.filename().string();
        if (!name.empty() && name != "." && name != "..") names = names_folder();
        if (names.get() >= 0 && has_name_link(names.get(), name)) {
            posix_spawn_file_actions_adddup2(&setup.actions, names.get(), names_descriptor);
            first_closed = names_descriptor + 1;
            path = "/proc/self/fd/" + std::to_string(names_descriptor) + "/" + name;
        }
    }
    if (start.output == ChildOutput::discarded) {
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Only the standard streams (and the program's own file and names) are handed on; the launcher's own files and
    // sockets stay its own.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_closed);
    // The launcher's signal mask and ignored signals (SIGPIPE for its sockets) are not the program's.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = start.program.string();
    std::vector<std::string> args = start.args;
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (const int failed = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ)) {
        return os_failure(failed);
    }
    return Child(pid);
}

bool reap_in_background(Child& child) {
    const int pid = child.pid();
    if (pid <= 0) return true;
    try {
        std::thread([pid] {
            int status = 0;
            wait_for(pid, status);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    child.release();
    return true;
}

std::vector<RunningProcess> running_processes() {
    std::vector<RunningProcess> list;
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        char* stop = nullptr;
        const unsigned long pid = std::strtoul(name.c_str(), &stop, 10);
        if (pid == 0 || pid > UINT32_MAX) continue;
        std::error_code link_ec;
        const auto exe = std::filesystem::read_symlink(it->path() / "exe", link_ec);
        if (link_ec) continue;
        list.push_back({static_cast<std::uint32_t>(pid), text::from_utf8_lossy(exe.filename().string())});
    }
    return list;
}

std::optional<std::string> process_image(std::uint32_t pid) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return std::nullopt;
    return text::from_utf8_lossy(exe.string());
}

}  // namespace vy::platform
