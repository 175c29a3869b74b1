#include "platform/file_info.h"

#include "platform/file_ops.h"

#include <cerrno>
#include <sys/stat.h>

namespace vy::platform {

Result<FileInfo> file_info(const std::filesystem::path& path, bool follow_links) {
    struct stat st {};
    const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return os_error(errno);
    FileInfo info;
    if (S_ISREG(st.st_mode))
        info.kind = FileKind::regular;
    else if (S_ISDIR(st.st_mode))
        info.kind = FileKind::folder;
    else if (S_ISLNK(st.st_mode))
        info.kind = FileKind::link;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.runnable = (st.st_mode & S_IXUSR) != 0;
    if (st.st_mtim.tv_sec >= 0)
        info.modified_ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                           static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    return info;
}

}  // namespace vy::platform
