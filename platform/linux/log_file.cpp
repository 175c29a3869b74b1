#include "platform/log_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace vy::platform {

void append_log_line(const std::filesystem::path& path, std::string_view line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write per line: with O_APPEND every line lands whole at the current end.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace vy::platform
