/*
 * Speaks the framed JSON protocol of the local Discord client. ipc_frame puts an 8-byte header
 * before each outgoing payload, and connect decodes the same header from the answer. A client must
 * pass connect before set_activity has a channel to write to; close may come at any time. A failed
 * handshake closes the pipe again, while a failed set_activity leaves it as it is, so the caller
 * decides whether to drop the connection.
 */
#include "src/site/discord_ipc.h"

#include "platform/process.h"
#include "records/json_writer.h"
#include "records/unicode_text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <random>

namespace vy {
namespace {

// Discord answers the handshake at once when it runs; a peer that never does must not hold the window.
constexpr std::chrono::milliseconds handshake_answer_limit{10'000};
// The READY answer is a few hundred bytes; anything far larger is not Discord.
constexpr std::uint32_t largest_answer = 64 * 1024;

// Lowest byte first whatever the host's byte order: 258 (0x0102) is written as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Needs at least 4 bytes and checks nothing. It starts at the highest byte, so 02 01 00 00 gives
// 258; the unsigned cast keeps bytes from 0x80 up from being sign-extended over the others.
std::uint32_t get_u32(std::string_view in) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    return v;
}

// A random (version 4) UUID text.
std::string fresh_uuid() {
    std::random_device source;
    std::array<unsigned char, 16> b{};
    for (std::size_t i = 0; i < b.size(); i += 4) {
        // Each draw fills four bytes, so four draws make the 16.
        const std::uint32_t r = source();
        for (std::size_t k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
    }
    // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 become the
    // variant, binary 10; the other 122 bits stay random.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the closing NUL make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string text_field(const nlohmann::json& object, const char* key) {
    // Input that failed to parse is not an object either, so it ends here as an empty text and not
    // as an exception.
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Error ipc_error(std::string_view what) { return Error("Discord IPC: " + std::string(what)); }

}  // namespace

std::string ipc_frame(IpcOp op, std::string_view payload) {
    std::string out;
    out.reserve(8 + payload.size());
    put_u32(out, static_cast<std::uint32_t>(op));
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    return out;
}

Result<void> DiscordIpcClient::connect() {
    pipe_.close();
    Error last = ipc_error("no channel");
    // The loop stops at the first channel that opens. When none does, `last` holds the error of
    // the last one tried, and only that one is reported.
    for (int n = 0; n <= 9 && !pipe_.is_open(); ++n) {
        auto opened = platform::IpcPipe::open("discord-ipc-" + std::to_string(n));
        if (opened) {
            pipe_ = std::move(*opened);
        } else {
            last = std::move(opened).error();
        }
    }
    if (!pipe_.is_open()) return ipc_error("Discord is not running (" + last.display() + ")");

    json::Writer hello;
    hello.begin_object().field("v", 1).field("client_id", app_id_).end_object();
    if (auto sent = pipe_.write_all(ipc_frame(IpcOp::handshake, hello.take())); !sent) {
        pipe_.close();
        return ipc_error(sent.error().display());
    }

    auto fail = [this](std::string_view why) {
        pipe_.close();
        return Result<void>(ipc_error(why));
    };
    // The header and the payload each get the full limit, so a slow peer can take up to twice 10
    // seconds.
    auto head = pipe_.read_exact(8, handshake_answer_limit);
    if (!head) return fail(head.error().display());
    const std::uint32_t op = get_u32(*head);
    const std::uint32_t length = get_u32(std::string_view(*head).substr(4));
    // The length comes from the peer, so it is checked before that many bytes are awaited.
    if (length > largest_answer) return fail("answer too large");
    auto payload = pipe_.read_exact(length, handshake_answer_limit);
    if (!payload) return fail(payload.error().display());

    // With exceptions turned off, malformed JSON yields a discarded value; both text_field calls
    // then return an empty text and no READY is seen.
    const auto answer = nlohmann::json::parse(*payload, nullptr, false);
    if (op == static_cast<std::uint32_t>(IpcOp::frame) && text_field(answer, "evt") == "READY") return ok();
    if (op == static_cast<std::uint32_t>(IpcOp::close)) {
        // Cutting at 200 bytes may split a character, so the lossy conversion has to come after
        // the cut.
        return fail("handshake refused: " + text::from_utf8_lossy(text_field(answer, "message").substr(0, 200)));
    }
    return fail("unexpected answer to the handshake");
}

Result<void> DiscordIpcClient::set_activity(std::string_view activity_json) {
    json::Writer command;
    command.begin_object().field("cmd", "SET_ACTIVITY").key("args").begin_object();
    command.field("pid", static_cast<std::int64_t>(platform::current_process_id()));
    // The text is inserted as it stands, so it must be one complete JSON value; anything else
    // would break the whole command.
    command.key("activity").raw(activity_json).end_object();
    command.field("nonce", fresh_uuid()).end_object();
    auto sent = pipe_.write_all(ipc_frame(IpcOp::frame, command.take()));
    if (!sent) return ipc_error(sent.error().display());
    return ok();
}

Result<void> DiscordIpcClient::close() {
    if (!pipe_.is_open()) return ok();
    auto sent = pipe_.write_all(ipc_frame(IpcOp::close, "{}"));
    // The pipe is closed whether or not the farewell was written; a failed write is reported only
    // afterwards.
    pipe_.close();
    if (!sent) return ipc_error(sent.error().display());
    return ok();
}

}  // namespace vy
