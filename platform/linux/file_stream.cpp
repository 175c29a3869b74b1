/*
 * Carries out the work of a StreamFile, a move-only owner of one open descriptor and its path.
 * Reads, writes and seeks share the descriptor's offset, so their order matters. Most operations
 * first ask injected_fault with the path and return its errno without touching the file; read,
 * length and close do not ask.
 */
#include "platform/file_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vy::platform {
namespace {

Result<StreamFile> fail(int code) { return os_error(code); }

}  // namespace

StreamFile::~StreamFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so only one object closes the descriptor.
StreamFile::StreamFile(StreamFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

StreamFile& StreamFile::operator=(StreamFile&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

Result<StreamFile> StreamFile::open_for_reading(const std::filesystem::path& path) {
    if (int e = injected_fault(FileOp::read, path)) return fail(e);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    return StreamFile(fd, path);
}

Result<void> StreamFile::seek(std::uint64_t offset) {
    if (int e = injected_fault(FileOp::write, path_)) return os_error(e);
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return os_error(errno);
    return ok();
}

Result<void> StreamFile::rewind_for_reading() {
    if (int e = injected_fault(FileOp::read, path_)) return os_error(e);
    if (::lseek(fd_, 0, SEEK_SET) < 0) return os_error(errno);
    return ok();
}

Result<void> StreamFile::truncate(std::uint64_t length) {
    if (int e = injected_fault(FileOp::write, path_)) return os_error(e);
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return os_error(errno);
    // ftruncate leaves the offset alone: with 100 bytes written and the file cut to 40, the next
    // write at 100 would leave 60 zero bytes between. The offset goes to the new end instead.
    if (::lseek(fd_, static_cast<off_t>(length), SEEK_SET) < 0) return os_error(errno);
    return ok();
}

Result<void> StreamFile::write(std::string_view bytes) {
    if (int e = injected_fault(FileOp::write, path_)) return os_error(e);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        // A write may take only part: if 4 of 10 bytes go out, the loop goes on with the other 6.
        // After an error the bytes already taken stay in the file.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
}

Result<std::size_t> StreamFile::read(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        // A short count is normal and 0 means the end of the file, so a caller reads until it gets
        // 0.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return os_error(errno);
    }
}

Result<void> StreamFile::flush() {
    if (int e = injected_fault(FileOp::flush, path_)) return os_error(e);
    // Page cache is enough here: a torn download is caught by its hash before it is placed.
    return ok();
}

Result<void> StreamFile::sync() {
    if (int e = injected_fault(FileOp::durable_flush, path_)) return os_error(e);
    if (::fsync(fd_) != 0) return os_error(errno);
    return ok();
}

Result<void> StreamFile::set_permissions(std::uint32_t bits) {
    if (int e = injected_fault(FileOp::set_permissions, path_)) return os_error(e);
    if (::fchmod(fd_, static_cast<mode_t>(bits)) != 0) return os_error(errno);
    return ok();
}

Result<void> StreamFile::make_runnable() {
    if (int e = injected_fault(FileOp::set_permissions, path_)) return os_error(e);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return os_error(errno);
    // Only the owner's execute bit is added and the other permission bits stay: 0644 becomes 0744.
    if (::fchmod(fd_, (st.st_mode & 07777) | S_IXUSR) != 0) return os_error(errno);
    return ok();
}

Result<std::uint64_t> StreamFile::length() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return os_error(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

Result<void> StreamFile::close() {
    if (fd_ < 0) return ok();
    // The descriptor is given up before the call, since Linux releases it even when close reports
    // an error. A second close, or the destructor, then finds -1 and does nothing.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return os_error(errno);
    return ok();
}

}  // namespace vy::platform
