#include "src/site/presence.h"

#include "records/json_writer.h"
#include "records/unicode_text.h"

#include <algorithm>

namespace vy {
namespace {

constexpr std::size_t line_chars = 100;
constexpr std::size_t label_chars = 32;
constexpr std::size_t most_buttons = 2;

// The first `count` characters (Unicode scalar values) of the text, never cutting one in two.
std::string first_chars(std::string_view text, std::size_t count) {
    const std::string valid = text::from_utf8_lossy(text);
    std::size_t seen = 0;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if ((static_cast<unsigned char>(valid[i]) & 0xC0) == 0x80) continue;
        if (seen == count) return valid.substr(0, i);
        ++seen;
    }
    return valid;
}

// Drops a stored connection, telling Discord it ends; errors of the close are of no use to anyone.
void drop_connection(std::optional<PresenceClient>& stored) {
    if (!stored) return;
    (void)stored->ipc.close();
    stored.reset();
}

}  // namespace

bool is_valid_discord_app_id(std::string_view id) {
    return id.size() >= 15 && id.size() <= 22 && std::all_of(id.begin(), id.end(), [](char c) {
               return c >= '0' && c <= '9';
           });
}

std::string presence_activity(std::string_view details, std::string_view state_text, std::int64_t start,
                              const std::vector<std::pair<std::string, std::string>>& buttons) {
    json::Writer w;
    w.begin_object().field("details", first_chars(details, line_chars));
    w.field("state", first_chars(state_text, line_chars));
    w.key("timestamps").begin_object().field("start", start).end_object();
    std::size_t kept = 0;
    for (const auto& [label, url] : buttons) {
        if (kept == most_buttons) break;
        if (!url.starts_with("https://")) continue;
        if (kept == 0) w.key("buttons").begin_array();
        w.begin_object().field("label", first_chars(label, label_chars)).field("url", text::from_utf8_lossy(url));
        w.end_object();
        ++kept;
    }
    if (kept > 0) w.end_array();
    w.end_object();
    return w.take();
}

Result<void> set_presence(PresenceSlot& slot, std::string_view app_id, std::string_view details,
                          std::string_view state_text, std::int64_t start,
                          const std::vector<std::pair<std::string, std::string>>& buttons) {
    if (!is_valid_discord_app_id(app_id)) return Error(std::string(invalid_discord_app_id_text));
    Result<void> outcome = ok();
    const bool held = slot.with([&](std::optional<PresenceClient>& stored) {
        if (stored && stored->app_id != app_id) drop_connection(stored);
        if (!stored) {
            PresenceClient fresh{std::string(app_id), DiscordIpcClient(std::string(app_id))};
            if (auto connected = fresh.ipc.connect(); !connected) {
                outcome = std::move(connected).error();
                return;
            }
            stored.emplace(std::move(fresh));
        }
        if (auto sent = stored->ipc.set_activity(presence_activity(details, state_text, start, buttons)); !sent) {
            drop_connection(stored);
            outcome = std::move(sent).error();
        }
    });
    if (!held) return Error(std::string(poisoned_lock_text));
    return outcome;
}

void clear_presence(PresenceSlot& slot) {
    slot.with([](std::optional<PresenceClient>& stored) {
        std::optional<PresenceClient> taken = std::exchange(stored, std::nullopt);
        if (!taken) return;
        (void)taken->ipc.clear_activity();
        drop_connection(taken);
    });
}

}  // namespace vy
