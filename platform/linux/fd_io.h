#pragma once
// File-descriptor helpers shared by the Linux implementations of the platform layer.

#include "platform/file_ops.h"
#include "records/error.h"

#include <cerrno>
#include <string_view>
#include <utility>
#include <unistd.h>

namespace vy::platform {

// Owns one descriptor, closed at the end of its life.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Writes all of `bytes`, retrying short writes and interruptions; 0, or the errno that stopped it.
inline int write_all_errno(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

inline Result<void> write_all(int fd, std::string_view bytes) {
    if (int e = write_all_errno(fd, bytes)) return os_error(e);
    return ok();
}

}  // namespace vy::platform
