#pragma once
// Files read and written piece by piece (downloads and unpacking), so memory stays one buffer whatever the
// file's size. Every step consults the test seam of file_ops.h; errors are the system's (os_error).

#include "platform/file_ops.h"
#include "records/error.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace vy::platform {

class StreamFile {
public:
    StreamFile() = default;
    ~StreamFile();
    StreamFile(StreamFile&& other) noexcept;
    StreamFile& operator=(StreamFile&& other) noexcept;
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    // A file named by its path, for reading only: the files the launcher writes are opened by
    // platform::Folder, which creates them.
    static Result<StreamFile> open_for_reading(const std::filesystem::path& path);

    Result<void> seek(std::uint64_t offset);
    // Back to the start, to read the file written through this descriptor (the seam sees a read).
    Result<void> rewind_for_reading();
    Result<void> truncate(std::uint64_t length);
    // Writes all of `bytes` at the current position.
    Result<void> write(std::string_view bytes);
    // Up to buffer.size() bytes at the current position; 0 at the end. An interrupted read is repeated.
    Result<std::size_t> read(std::span<char> buffer);
    // Data handed to the system (a download's hash catches a torn file before it is placed).
    Result<void> flush();
    // Data to the disk itself.
    Result<void> sync();
    // The file's permission bits set to `bits` exactly, on the open file itself.
    Result<void> set_permissions(std::uint32_t bits);
    // The open file made runnable by its owner, its other permission bits kept.
    Result<void> make_runnable();
    // How long the open file is now.
    Result<std::uint64_t> length() const;
    // Closes now; a close error is reported (the destructor closes silently).
    Result<void> close();
    bool is_open() const { return fd_ >= 0; }

private:
    friend class Folder;
    // A program is started from the open file its check read (game_process.cpp).
    friend struct ProgramFileAccess;
    StreamFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace vy::platform
