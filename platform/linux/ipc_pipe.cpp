/*
 * Connects to a Unix stream socket in the user's runtime folder and moves bytes over it in
 * blocking calls. Opening builds the address, connects, checks that the peer runs as the same user
 * and sets a send limit before the pipe is handed out. An IpcPipe owns its descriptor alone, with
 * -1 meaning closed: moving hands it over, closing resets it, and both transfer methods refuse to
 * run without it.
 */
#include "platform/ipc_pipe.h"

#include "platform/file_ops.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vy::platform {
namespace {

Error at_path(const std::string& path, int code) { return Error(path + ": " + os_error_text(code)); }

}  // namespace

Result<IpcPipe> IpcPipe::open(std::string_view name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return Error("XDG_RUNTIME_DIR is not set");
    const std::string path = std::string(runtime) + "/" + std::string(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108-byte sun_path, a path of 107 bytes
    // passes and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path) return Error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return os_error(errno);
    // The pipe owns the descriptor from here on, so each early return below closes it through the
    // destructor.
    IpcPipe pipe(fd);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return at_path(path, errno);

    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return at_path(path, errno);
    if (peer.uid != ::geteuid()) return Error("the peer of " + path + " runs as another user");
    // A peer that stops reading must not block the writer for good once the socket's buffer is full.
    const timeval send_limit{10, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit) != 0) return at_path(path, errno);
    return pipe;
}

IpcPipe::IpcPipe(IpcPipe&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

IpcPipe& IpcPipe::operator=(IpcPipe&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

IpcPipe::~IpcPipe() { close(); }

void IpcPipe::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<void> IpcPipe::write_all(std::string_view bytes) {
    if (fd_ < 0) return Error("the channel is closed");
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a vanished reader into an EPIPE error; otherwise SIGPIPE would end
        // the process by default. A send may take only part of the bytes, so the loop drops what
        // was taken and sends the rest.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
}

Result<std::string> IpcPipe::read_exact(std::size_t count, std::chrono::milliseconds idle_limit) {
    if (fd_ < 0) return Error("the channel is closed");
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        pollfd p{fd_, POLLIN, 0};
        // The limit applies to each wait for more bytes, not to the whole read: a slow answer may
        // take longer in total as long as it keeps arriving.
        const int ready = ::poll(&p, 1, static_cast<int>(idle_limit.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (ready == 0) return Error("no answer on the channel");
        const ssize_t n = ::recv(fd_, out.data() + got, count - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        // At least one byte is still wanted here, so zero can only mean end of stream; the bytes
        // read so far are discarded.
        if (n == 0) return Error("the channel was closed by the other side");
        got += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace vy::platform
