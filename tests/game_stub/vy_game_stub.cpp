// Started by the launch tests in place of the game client and of the system programs.
//
// As a system program (a file "<own path>.exit" holding an exit code lies beside it): writes its
// arguments to "<own path>.args" and ends with that code at once.
// As the game: writes its process id, working folder and arguments to "launch-record" in its working
// folder, then waits for SIGTERM (and gives up after a minute, so a failed test leaves nothing behind).
// Records are NUL-separated and appear whole (written beside, then renamed).

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

void write_record(const std::filesystem::path& target, const std::vector<std::string>& fields) {
    const std::filesystem::path temp = target.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& f : fields) out << f << '\0';
    }
    std::filesystem::rename(temp, target);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::vector<std::string> args(argv + 1, argv + argc);

    std::ifstream exit_file(self.string() + ".exit");
    int code = 0;
    if (exit_file >> code) {
        write_record(self.string() + ".args", args);
        return code;
    }

    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGTERM);
    sigaddset(&wanted, SIGALRM);
    sigprocmask(SIG_BLOCK, &wanted, nullptr);
    alarm(60);

    std::vector<std::string> fields{std::to_string(getpid()), std::filesystem::current_path().string()};
    fields.insert(fields.end(), args.begin(), args.end());
    write_record("launch-record", fields);

    int signal = 0;
    sigwait(&wanted, &signal);
    return signal == SIGTERM ? 0 : 1;
}
