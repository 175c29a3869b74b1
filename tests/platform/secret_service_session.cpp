/*
 * Runs a D-Bus session bus, and on request a gnome-keyring daemon on it, as child processes of a
 * test. start() makes a scratch folder, spawns the bus, reads its address from a pipe and puts it
 * in this process's environment, then spawns the keyring and waits for its bus name. stop() ends
 * the bus, restores the environment and removes the folder. Every child is forked in spawn();
 * run() adds a wait for programs that are expected to end, and alone_in_process() uses it to run
 * the current test again.
 */
#include "tests/platform/secret_service_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vy::testing {
namespace {

// execve() does not search PATH, so the programs are given by full path, and missing_programs()
// checks these same paths.
constexpr const char* dbus_daemon = "/usr/bin/dbus-daemon";
constexpr const char* keyring_daemon = "/usr/bin/gnome-keyring-daemon";
constexpr const char* gdbus = "/usr/bin/gdbus";
constexpr const char* keyring_password = "vy-test-keyring";

// The current environment with `overrides` ("NAME=value") put in place of the same names.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Names are compared up to the first '=', so an override of HOME replaces HOME=/root but
        // leaves HOMEDIR=/x alone.
        for (const auto& o : overrides) replaced |= o.substr(0, o.find('=')) == name;
        if (!replaced) env.push_back(std::move(entry));
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// The pointers lead into the strings of `v`, which must outlive the result and stay unchanged. The
// closing null is the end mark execve() needs for both its lists.
std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// There is no destructor: the caller closes the descriptors and waits for the pid. A pid of -1
// means that a pipe or the fork failed.
struct Spawned {
    pid_t pid = -1;
    int stdin_fd = -1;   // our end of the child's stdin, when asked for
    int stdout_fd = -1;  // our end of the child's stdout, when asked for
};

// The daemons' diagnostics go to `log`, so they neither clutter the test output nor hold its pipes open.
Spawned spawn(std::vector<std::string> argv, std::vector<std::string> env, bool pipe_stdin, bool pipe_stdout,
              const std::string& log = "/dev/null", bool keep_stdout = false) {
    Spawned s;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Both pipe ends close on exec, but dup2() clears that flag on its copies, so the child keeps
    // 0, 1 and 2.
    if (pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) return s;
    if (pipe_stdout && ::pipe2(out, O_CLOEXEC) != 0) return s;
    // Everything the child needs is made before fork: between fork and exec only system calls run.
    const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The bus and the keyring write to the same log; O_APPEND puts each write at its end instead
    // of over the other's text.
    const int log_fd = keep_stdout ? -1 : ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int child_in = pipe_stdin ? in[0] : null_in;
    // With keep_stdout the child's 1 and 2 are duplicated onto themselves, which changes nothing,
    // so it writes where the test does and `log` is not opened.
    const int child_out = pipe_stdout ? out[1] : (keep_stdout ? 1 : null_out);
    const int child_err = keep_stdout ? 2 : log_fd;
    auto args = pointers(argv);
    auto envp = pointers(env);
    // The death signal set in the child is tied to the thread that forks, not just to the process,
    // so that thread has to live as long as the daemon is needed.
    s.pid = ::fork();
    if (s.pid == 0) {
        // A daemon of a test that crashed must not outlive it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(child_in, 0);
        ::dup2(child_out, 1);
        ::dup2(child_err, 2);
        // Only the standard descriptors: a lock the test holds must not stay held by the daemon.
        ::close_range(3, ~0U, 0);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    for (int fd : {null_in, null_out, log_fd}) {
        if (fd >= 0) ::close(fd);
    }
    if (pipe_stdin) {
        ::close(in[0]);
        s.stdin_fd = in[1];
    }
    // The parent's copy of the write end must go: while it is open, read_line() would get no end
    // of file from a daemon that died without printing anything.
    if (pipe_stdout) {
        ::close(out[1]);
        s.stdout_fd = out[0];
    }
    return s;
}

int wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal has no exit code and gives -1, the same as a failed wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives the program's exit code, 127 when it could not be executed, or -1 when it could not be
// forked or was ended by a signal. It waits without a time limit, so the program has to end by
// itself.
int run(std::vector<std::string> argv, std::vector<std::string> env, bool quiet = true) {
    Spawned s = quiet ? spawn(std::move(argv), std::move(env), false, false)
                      : spawn(std::move(argv), std::move(env), false, false, "/dev/stderr", /*keep_stdout=*/true);
    return s.pid < 0 ? -1 : wait_exit(s.pid);
}

// Reads byte by byte up to a newline, the end of the pipe or an error. An empty result therefore
// also covers a child that ended without a word.
std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

}  // namespace

bool alone_in_process() {
    const auto* unit = ::testing::UnitTest::GetInstance();
    // This also ends the recursion: the child started below gets a filter naming one test, so its
    // count is 1.
    if (unit->test_to_run_count() == 1) return true;
    // Has to be called from within a running test, as current_test_info() is null elsewhere.
    const auto* info = unit->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const int rc = run({std::filesystem::read_symlink("/proc/self/exe").native(), filter}, environment_with({}),
                       /*quiet=*/false);
    EXPECT_EQ(rc, 0) << "the test failed in its own process";
    // False even when the child passed: the test's body has already run there, so the caller
    // should leave it out here.
    return false;
}

std::string SecretServiceSession::missing_programs() {
    std::string missing;
    for (const char* p : {dbus_daemon, keyring_daemon, gdbus}) {
        if (::access(p, X_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + p;
    }
    return missing;
}

std::string SecretServiceSession::start(bool with_keyring, bool login_collection) {
    static int counter = 0;
    // The pid keeps test processes running side by side apart, and the counter keeps apart the
    // sessions of one process. A leftover folder from an earlier process with the same pid is
    // removed first.
    dir_ = std::filesystem::temp_directory_path() /
           ("vy_secret_service_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    const auto home = dir_ / "home", data = dir_ / "data", runtime = dir_ / "run";
    for (const auto& d : {home, data, runtime}) std::filesystem::create_directories(d);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

    // A bus of our own that starts no services by itself, so only the keyring below can answer.
    const auto config = dir_ / "bus.conf";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the daemon reads it. With unix:dir= the daemon picks the socket's name itself, which
    // is why its address has to be read back.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << runtime.native()
                          << "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // These folders are set for the children only, so the keyring files stay out of the user's own
    // home; the test process keeps its HOME.
    const std::vector<std::string> daemon_env = environment_with(
        {"HOME=" + home.native(), "XDG_DATA_HOME=" + data.native(), "XDG_RUNTIME_DIR=" + runtime.native()});
    // --nofork keeps the bus as our direct child, so its pid is the one to signal and wait for.
    // The address is printed to descriptor 1, the pipe read below.
    Spawned bus = spawn({dbus_daemon, "--config-file=" + config.native(), "--nofork", "--print-address=1"},
                        daemon_env, false, true, (dir_ / "daemons.log").native());
    if (bus.pid < 0) return "cannot start dbus-daemon";
    // Stored before anything else can fail, so the destructor ends the bus after an early return
    // too.
    bus_pid_ = bus.pid;
    const std::string address = read_line(bus.stdout_fd);
    ::close(bus.stdout_fd);
    if (address.empty()) return "dbus-daemon printed no address";

    // Left empty when the variable was not set, so stop() knows to unset it rather than restore a
    // text.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    address_set_ = true;
    if (!with_keyring) return {};

    const std::vector<std::string> keyring_env =
        environment_with({"HOME=" + home.native(), "XDG_DATA_HOME=" + data.native(),
                          "XDG_RUNTIME_DIR=" + runtime.native(), "DBUS_SESSION_BUS_ADDRESS=" + address});
    // Without --foreground the daemon forks and the first process ends once the keyring is set up; it
    // ends by itself when the bus goes away.
    Spawned keyring = spawn({keyring_daemon, login_collection ? "--unlock" : "--start", "--components=secrets"},
                            keyring_env, true, false, (dir_ / "daemons.log").native());
    if (keyring.pid < 0) return "cannot start gnome-keyring-daemon";
    if (login_collection) {
        // --unlock reads the password up to the end of its input, so no newline is sent, and the
        // close that follows marks the end.
        const std::string password = keyring_password;
        [[maybe_unused]] const ssize_t n = ::write(keyring.stdin_fd, password.data(), password.size());
    }
    ::close(keyring.stdin_fd);
    if (wait_exit(keyring.pid) != 0) return "gnome-keyring-daemon failed to start";
    // The daemon may claim its bus name a little after the first process ends; wait for the name itself.
    if (run({gdbus, "wait", "--session", "--timeout", "60", "org.freedesktop.secrets"}, keyring_env) != 0) {
        return "the keyring did not appear on the bus";
    }
    return {};
}

// Needs a successful start() first: gdbus finds the bus through the address which that call put in
// this process's environment.
std::string SecretServiceSession::lock_login_collection() {
    const int rc = run({gdbus, "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                        "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                        "[objectpath '/org/freedesktop/secrets/collection/login']"},
                       environment_with({}));
    return rc == 0 ? std::string() : "locking the login collection failed";
}

void SecretServiceSession::stop() {
    // The check matters beyond a second call: kill() with 0 or -1 would signal a whole group of
    // processes or nearly all of the user's. Waiting for the bus here also means it is gone before
    // its folder is removed.
    if (bus_pid_ > 0) {
        ::kill(bus_pid_, SIGTERM);
        wait_exit(bus_pid_);
        bus_pid_ = -1;
    }
    if (address_set_) {
        if (saved_address_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        address_set_ = false;
    }
    if (!dir_.empty()) {
        // Runs from the destructor, where an exception would end the test process, so a file that
        // cannot be removed is passed over.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

SecretServiceSession::~SecretServiceSession() { stop(); }

}  // namespace vy::testing
