#pragma once
// Reading a file named by someone else (a path from the page): only a regular file is read, a link in the
// last component is not followed, and the length is bounded before anything is held in memory.

#include "records/error.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vy::platform {

// The whole content of the regular file at `path`. Fails with the system's error (os_error) when it cannot
// be opened or read or is a link; with not_regular_file for a folder or another kind of file, and with
// file_too_large when it holds more than `max_bytes` (file_ops.h).
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);
// The same for a file already opened (platform/folder_access opens its files beneath its folder).
Result<std::string> read_regular_descriptor(int fd, std::uint64_t max_bytes);

}  // namespace vy::platform
