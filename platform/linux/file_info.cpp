/*
 * Turns one stat call on a path into a FileInfo or an error.
 */
#include "platform/file_info.h"

#include "platform/file_ops.h"
#include "platform/linux/stat_info.h"

#include <cerrno>
#include <sys/stat.h>

namespace vy::platform {

Result<FileInfo> file_info(const std::filesystem::path& path, bool follow_links) {
    struct stat st {};
    // lstat describes a link itself, so a dangling one still succeeds.
    const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return os_error(errno);
    return info_of(st);
}

}  // namespace vy::platform
