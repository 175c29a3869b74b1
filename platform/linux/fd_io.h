#pragma once
// File-descriptor helpers shared by the Linux implementations of the platform layer.

#include "platform/file_ops.h"
#include "records/error.h"

#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace vy::platform {

// Writes all of `bytes`, retrying short writes and interruptions.
inline Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

}  // namespace vy::platform
