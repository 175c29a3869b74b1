#pragma once
// What verification needs to know of a file without opening it, in one system call: its kind, its length
// and its last-write time.

#include "records/error.h"

#include <cstdint>
#include <filesystem>

namespace vy::platform {

enum class FileKind { regular, folder, link, other };

struct FileInfo {
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;
    // Last-write time in nanoseconds since 1970-01-01 UTC; 0 when it lies before 1970.
    std::uint64_t modified_ns = 0;
    // Its owner may start it as a program.
    bool runnable = false;
};

// With `follow_links` false a link is described itself (kind `link`); with it true, what it points to.
// Fails with the system's error (os_error) when nothing can be read.
Result<FileInfo> file_info(const std::filesystem::path& path, bool follow_links);

}  // namespace vy::platform
