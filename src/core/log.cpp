#include "src/core/log.h"

#include "platform/folders.h"

#include <chrono>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace vy {

std::filesystem::path log_file_path() {
    if (auto folder = platform::local_data_folder()) return *folder / "Vy Cindrel" / "launcher.log";
    return "launcher.log";
}

void log_line(std::string_view message) {
    const std::filesystem::path path = log_file_path();
    // The folder is made by the self-installation; until it exists lines are dropped.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before 1970 gives no time stamp; 0 keeps the line.
    std::string line = "[" + std::to_string(ms < 0 ? 0 : ms) + "] ";
    line += message;
    line += '\n';
    // One write per line: with O_APPEND every line lands whole at the current end.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace vy
