#pragma once
// What the platform layer tells of a file, read off the system's `struct stat`: one reading for the path
// and the descriptor roads alike.

#include "platform/file_info.h"

#include <sys/stat.h>

namespace vy::platform {

inline FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::folder;
    if (S_ISLNK(mode)) return FileKind::link;
    return FileKind::other;
}

inline FileInfo info_of(const struct stat& st) {
    FileInfo info;
    info.kind = kind_of(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.runnable = (st.st_mode & S_IXUSR) != 0;
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    info.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    if (st.st_mtim.tv_sec >= 0)
        info.modified_ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                           static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    return info;
}

}  // namespace vy::platform
