// Starts like the launcher: the self-installation first. It ends no real process (its process table is
// empty); a copy that goes on running writes what it saw to the file named by VY_PROBE_REPORT and ends
// with 10 when it runs from the install folder, 11 otherwise.
//
// `--reap <program>` instead starts the program, waits for it and for every process it leaves behind,
// and writes their exit codes (the program's first) to VY_PROBE_EXITS; so a test sees the relaunched copy
// end without waiting on children of its own.

#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/process.h"
#include "src/app/self_install.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

int reap(const char* program) {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 2;
    auto pid = vy::platform::start_program({program, {}, std::nullopt, {}});
    if (!pid) return 3;
    int status = 0;
    if (::waitpid(*pid, &status, 0) != *pid) return 4;
    std::string codes = std::to_string(exit_code(status));
    // Orphans of the program are this process's children now; it has no others.
    pid_t other;
    while ((other = ::waitpid(-1, &status, 0)) > 0) codes += " " + std::to_string(exit_code(status));
    const char* exits = std::getenv("VY_PROBE_EXITS");
    if (exits == nullptr || !vy::platform::write_file(exits, codes + "\n")) return 5;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--reap") == 0) return reap(argv[2]);

    vy::SelfInstallHost host = vy::system_self_install_host();
    host.process_snapshot = [] { return std::vector<vy::platform::ProcessInfo>{}; };
    const vy::InstallOutcome outcome = vy::ensure_installed(host);
    if (outcome == vy::InstallOutcome::relaunched) return 0;

    const char* report = std::getenv("VY_PROBE_REPORT");
    const auto program = vy::platform::current_executable_path();
    if (report != nullptr && program) {
        const std::string text = program->string() + "\n" + std::filesystem::current_path().string() + "\n";
        (void)vy::platform::write_file(report, text);
    }
    return outcome == vy::InstallOutcome::runs_installed ? 10 : 11;
}
