#include "platform/shell_ops.h"

#include "platform/file_ops.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace vy::platform {
namespace {

// The desktop's opener, by absolute path: it hands the folder to the file manager the user chose.
const std::filesystem::path default_opener = "/usr/bin/xdg-open";

std::mutex opener_mutex;
std::filesystem::path opener_override;

std::filesystem::path opener() {
    std::lock_guard lock(opener_mutex);
    return opener_override.empty() ? default_opener : opener_override;
}

}  // namespace

void set_folder_opener(std::filesystem::path program) {
    std::lock_guard lock(opener_mutex);
    opener_override = std::move(program);
}

Result<void> open_folder(const std::filesystem::path& folder) {
    const std::filesystem::path program = opener();
    std::string argv0 = program.native();
    std::string argument = folder.native();
    std::vector<char*> argv = {argv0.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (const int e = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); e != 0) {
        return os_error(e);
    }
    // Not waited for by the caller; a thread of its own collects its exit so no zombie stays behind.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return ok();
}

}  // namespace vy::platform
