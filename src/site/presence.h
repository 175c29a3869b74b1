#pragma once
// Discord Rich Presence while the game runs. One worker thread owns the one connection to the local Discord
// client, kept between shows while the application id stays the same and dropped when connecting or sending
// fails. The commands only hand the wanted state to the worker and answer at once: behind the state being
// sent waits only the latest one asked for, so a Discord that never answers holds that one thread, never a
// thread per call, and a clear asked after a show is never overtaken by it.

#include "platform/serial_worker.h"
#include "records/error.h"
#include "src/site/discord_ipc.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vy {

struct PresenceClient {
    std::string app_id;
    DiscordIpcClient ipc;
};

class PresenceWorker {
public:
    // Called once on the worker's thread with the outcome, or with `presence_replaced_text` when a later
    // state took the place of this one before it was sent.
    using Done = std::function<void(const Result<void>&)>;

    PresenceWorker();

    // Shows `activity_json` under `app_id`: over the stored connection when it was made for that id, else
    // over a new one (the old one closed first).
    void show(std::string app_id, std::string activity_json, Done done = {});
    // Clears the activity and closes the connection; nothing is sent when none is stored.
    void clear(Done done = {});

private:
    static platform::SerialWorker::Job replaced(Done done);

    // Touched only on the worker's thread.
    std::optional<PresenceClient> stored_;
    // Last: on destruction it waits for the state being sent while `stored_` still exists.
    platform::SerialWorker worker_;
};

// The presence part of the application state.
struct PresenceState {
    PresenceWorker presence;
};

inline constexpr std::string_view invalid_discord_app_id_text = "некорректный идентификатор приложения Discord";
inline constexpr std::string_view presence_replaced_text = "Discord IPC: replaced by a later state";

// 15 to 22 ASCII digits.
bool is_valid_discord_app_id(std::string_view id);

// The activity object: the first 100 characters of each line, the start time, and the first two buttons
// whose url begins with "https://" (labels cut to 32 characters); no "buttons" key when none qualifies.
std::string presence_activity(std::string_view details, std::string_view state_text, std::int64_t start,
                              const std::vector<std::pair<std::string, std::string>>& buttons);

// Checks the application id (the only failure the caller sees) and hands the activity to the worker.
Result<void> set_presence(PresenceWorker& worker, std::string_view app_id, std::string_view details,
                          std::string_view state_text, std::int64_t start,
                          const std::vector<std::pair<std::string, std::string>>& buttons,
                          PresenceWorker::Done done = {});

}  // namespace vy
