#pragma once
// What verification needs to know of a file without opening it, in one system call: its kind, its length
// and its last-write time; and what a writer needs to know of a file it finds: its names and its mode.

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
    // How many names the file has (a second one is a hard link elsewhere), and its permission bits.
    std::uint64_t links = 0;
    std::uint32_t permissions = 0;
    // Described in a folder that judges what is inside it (Folder::Inside::judged): someone besides the player
    // and root may change it, or a folder between that folder and it. Nothing such is to be taken as good.
    bool others_may_change = false;
};

// With `follow_links` false a link is described itself (kind `link`); with it true, what it points to.
// Fails with the system's error (os_error) when nothing can be read.
Result<FileInfo> file_info(const std::filesystem::path& path, bool follow_links);

}  // namespace vy::platform
