#pragma once
// The Discord desktop client's local IPC channel: frames of a little-endian operation code, a little-endian
// payload length and the JSON payload, over the first of the channels "discord-ipc-0" to "discord-ipc-9"
// that opens.

#include "platform/ipc_pipe.h"
#include "records/error.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vy {

enum class IpcOp : std::uint32_t { handshake = 0, frame = 1, close = 2 };

std::string ipc_frame(IpcOp op, std::string_view payload);

class DiscordIpcClient {
public:
    // A client that is not yet connected; no I/O.
    explicit DiscordIpcClient(std::string app_id) : app_id_(std::move(app_id)) {}

    // Opens the channel and waits for Discord's READY answer to the handshake for the application id.
    Result<void> connect();
    // SET_ACTIVITY with `activity_json` ("null" clears); done once written, no answer is awaited.
    Result<void> set_activity(std::string_view activity_json);
    Result<void> clear_activity() { return set_activity("null"); }
    // Tells Discord the connection ends and closes the channel.
    Result<void> close();

private:
    std::string app_id_;
    platform::IpcPipe pipe_;
};

}  // namespace vy
