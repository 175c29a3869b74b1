#include "platform/log_file.h"

#include "platform/linux/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vy::platform {

void append_log_line(const std::filesystem::path& path, std::string_view line) {
    // O_NONBLOCK: a pipe put in the log's place must not hang the open, and is no log to write to.
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644));
    if (fd.get() < 0) return;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    // One write per line: with O_APPEND every line lands whole at the current end.
    [[maybe_unused]] const ssize_t written = ::write(fd.get(), line.data(), line.size());
}

}  // namespace vy::platform
