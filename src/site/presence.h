#pragma once
// Discord Rich Presence while the game runs: one connection to the local Discord client, kept between
// calls while the application id stays the same and dropped when connecting or sending fails.
// Both commands run as tasks of their own and hold the slot's mutex across the channel operations, so a
// Discord that never answers holds that task, never the window.

#include "records/error.h"
#include "src/site/discord_ipc.h"
#include "src/core/poison_guarded.h"

#include <cstdint>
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

using PresenceSlot = PoisonGuarded<std::optional<PresenceClient>>;

// The presence part of the application state.
struct PresenceState {
    // The connection to the local Discord client, empty until presence is first shown.
    PresenceSlot presence_client;
};

inline constexpr std::string_view invalid_discord_app_id_text = "некорректный идентификатор приложения Discord";
inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";

// 15 to 22 ASCII digits.
bool is_valid_discord_app_id(std::string_view id);

// The activity object: the first 100 characters of each line, the start time, and the first two buttons
// whose url begins with "https://" (labels cut to 32 characters); no "buttons" key when none qualifies.
std::string presence_activity(std::string_view details, std::string_view state_text, std::int64_t start,
                              const std::vector<std::pair<std::string, std::string>>& buttons);

Result<void> set_presence(PresenceSlot& slot, std::string_view app_id, std::string_view details,
                          std::string_view state_text, std::int64_t start,
                          const std::vector<std::pair<std::string, std::string>>& buttons);
void clear_presence(PresenceSlot& slot);

}  // namespace vy
