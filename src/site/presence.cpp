/*
 * Turns the wanted presence into activity JSON and has a single worker job at a time deliver it to
 * Discord. set_presence validates the id, builds the text on the calling thread and queues it
 * through show. The job then reuses, replaces or opens the stored connection and sends the text.
 * Since `stored_` is used only inside jobs, it needs no lock; new code must not touch it from show
 * or clear outside the submitted function.
 */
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
        // Bytes of the form 10xxxxxx continue a character, so only lead bytes are counted. With
        // "Привет" and a count of 2, lead bytes stand at 0, 2 and 4; the third one ends the text
        // at byte 4, after "Пр".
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
    return id.size() >= 15 && id.size() <= 22 &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string presence_activity(std::string_view details, std::string_view state_text, std::int64_t start,
                              const std::vector<std::pair<std::string, std::string>>& buttons) {
    json::Writer w;
    w.begin_object().field("details", first_chars(details, line_chars));
    w.field("state", first_chars(state_text, line_chars));
    w.key("timestamps").begin_object().field("start", start).end_object();
    std::size_t kept = 0;
    for (const auto& [label, url] : buttons) {
        // Only qualifying buttons count towards the limit: of http, https, https, https the second
        // and third are kept.
        if (kept == most_buttons) break;
        if (!url.starts_with("https://")) continue;
        // The key is written only with the first kept button, and the array is closed below under
        // the same condition, so the JSON stays balanced when none qualifies.
        if (kept == 0) w.key("buttons").begin_array();
        w.begin_object().field("label", first_chars(label, label_chars)).field("url", text::from_utf8_lossy(url));
        w.end_object();
        ++kept;
    }
    if (kept > 0) w.end_array();
    w.end_object();
    return w.take();
}

PresenceWorker::PresenceWorker() : worker_(1, platform::SerialWorker::WhenFull::replace_oldest) {}

void PresenceWorker::show(std::string app_id, std::string activity_json, Done done) {
    // `done` is copied into both the job and its replacement notice, since either may be the one
    // that runs. Moving it into one could leave the other with an empty callback.
    worker_.submit(
        [this, app_id = std::move(app_id), activity = std::move(activity_json), done] {
            if (stored_ && stored_->app_id != app_id) drop_connection(stored_);
            Result<void> outcome = ok();
            if (!stored_) {
                // The new client is stored only after its handshake succeeds, so a failed attempt
                // leaves `stored_` empty and the next show connects afresh.
                PresenceClient fresh{app_id, DiscordIpcClient(app_id)};
                if (auto connected = fresh.ipc.connect(); !connected) {
                    outcome = std::move(connected).error();
                } else {
                    stored_.emplace(std::move(fresh));
                }
            }
            if (stored_) {
                if (auto sent = stored_->ipc.set_activity(activity); !sent) {
                    // A connection that failed to send is given up; this activity is not sent
                    // again, but the next show opens a new connection.
                    drop_connection(stored_);
                    outcome = std::move(sent).error();
                }
            }
            if (done) done(outcome);
        },
        replaced(done));
}

void PresenceWorker::clear(Done done) {
    worker_.submit(
        [this, done] {
            // Emptying `stored_` first means a later show always starts with a new connection,
            // however the farewell goes.
            std::optional<PresenceClient> taken = std::exchange(stored_, std::nullopt);
            if (taken) {
                (void)taken->ipc.clear_activity();
                drop_connection(taken);
            }
            // Reports success even when Discord could not be told, because the connection is gone
            // either way.
            if (done) done(ok());
        },
        replaced(done));
}

platform::SerialWorker::Job PresenceWorker::replaced(Done done) {
    return [done = std::move(done)] {
        if (done) done(Error(std::string(presence_replaced_text)));
    };
}

Result<void> set_presence(PresenceWorker& worker, std::string_view app_id, std::string_view details,
                          std::string_view state_text, std::int64_t start,
                          const std::vector<std::pair<std::string, std::string>>& buttons, PresenceWorker::Done done) {
    // A refused id returns before anything is queued, so `done` is not called. The ok below means
    // only that the state was handed over; the result of sending reaches `done`.
    if (!is_valid_discord_app_id(app_id)) return Error(std::string(invalid_discord_app_id_text));
    worker.show(std::string(app_id), presence_activity(details, state_text, start, buttons), std::move(done));
    return ok();
}

}  // namespace vy
