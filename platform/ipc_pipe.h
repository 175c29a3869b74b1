#pragma once
// A local byte channel to another desktop program of the same user, found by a well-known name: a named
// pipe on Windows, a Unix socket in the user's runtime folder ($XDG_RUNTIME_DIR) here. A peer that runs
// as another user is refused, so nothing of ours reaches a socket someone else put in our way.

#include "records/error.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vy::platform {

class IpcPipe {
public:
    // Connects to the channel `name` ("discord-ipc-0"); an error with the system's text when nothing
    // listens there, the runtime folder is not set, or the peer is another user.
    static Result<IpcPipe> open(std::string_view name);

    IpcPipe() = default;
    IpcPipe(IpcPipe&& other) noexcept;
    IpcPipe& operator=(IpcPipe&& other) noexcept;
    IpcPipe(const IpcPipe&) = delete;
    IpcPipe& operator=(const IpcPipe&) = delete;
    ~IpcPipe();

    bool is_open() const { return fd_ >= 0; }
    // All of `bytes`; a peer that has gone away, or that takes no bytes for 10 s, is an error (never a
    // signal to the process).
    Result<void> write_all(std::string_view bytes);
    // Exactly `count` bytes; an error at the end of the stream or when nothing arrives for `idle_limit`.
    Result<std::string> read_exact(std::size_t count, std::chrono::milliseconds idle_limit);
    void close();

private:
    explicit IpcPipe(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace vy::platform
