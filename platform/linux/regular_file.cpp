#include "platform/regular_file.h"

#include "platform/file_ops.h"
#include "platform/linux/fd_io.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vy::platform {

namespace {

// The buffer a read went through is cleared when it ends: the file may hold a key or a password.
struct WipedBuffer {
    char bytes[65536];
    ~WipedBuffer() { ::explicit_bzero(bytes, sizeof bytes); }
};

}  // namespace

// The one bounded reader behind every whole-file read of a file someone else may have put in place: only a
// regular file, at most `max_bytes`, counted as it is read too (the file may grow meanwhile).
Result<std::string> read_regular_descriptor(int fd, std::uint64_t max_bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return os_error(errno);
    if (!S_ISREG(info.st_mode)) return not_regular_file(S_ISDIR(info.st_mode));
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return file_too_large();

    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    WipedBuffer buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.bytes, sizeof buffer.bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        if (content.size() + static_cast<std::size_t>(n) > max_bytes) return file_too_large();
        content.append(buffer.bytes, static_cast<std::size_t>(n));
    }
    return content;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    // O_NONBLOCK: a FIFO put in a file's place must not hang the open; it is refused by its kind.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return os_error(errno);
    return read_regular_descriptor(fd.get(), max_bytes);
}

}  // namespace vy::platform
