// Starts like the launcher: the self-installation first. It ends no real process (its process table is
// empty); a copy that goes on running writes what it saw to the file named by VY_PROBE_REPORT and ends
// with 10 when it runs from the install folder, 11 otherwise.

#include "platform/file_ops.h"
#include "src/self_install.h"

#include <cstdlib>
#include <filesystem>

int main() {
    vy::SelfInstallHost host = vy::system_self_install_host();
    host.process_snapshot = [] { return std::vector<vy::platform::ProcessInfo>{}; };
    const vy::InstallOutcome outcome = vy::ensure_installed(host);
    if (outcome == vy::InstallOutcome::relaunched) return 0;

    const char* report = std::getenv("VY_PROBE_REPORT");
    const auto program = vy::platform::current_executable_path();
    if (report != nullptr && program) {
        const std::string text = program->string() + "\n" + std::filesystem::current_path().string() + "\n";
        (void)vy::platform::write_file_atomic(report, text);
    }
    return outcome == vy::InstallOutcome::runs_installed ? 10 : 11;
}
