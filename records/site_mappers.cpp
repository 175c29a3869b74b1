/*
 * Maps untyped JSON from the site to records and writes those records out again as compact JSON.
 * Reading never fails over a field: a missing key or a value of the wrong type leaves an empty
 * text, false, 0 or an absent optional. Lists of servers, accounts and characters are cut to their
 * limits before mapping, while patch notes are counted after unusable ones are skipped. Keys are
 * read in camel case, as in startedAt, and written with underscores, as in started_at.
 */
#include "records/site_mappers.h"

#include "records/command_results.h"
#include "records/json_writer.h"
#include "records/unicode_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>

namespace vy {
namespace {

// A key is found only in an object; in any other value every key is missing.
const nlohmann::json* member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::string text_of(const nlohmann::json& value, const char* key) {
    const nlohmann::json* v = member(value, key);
    // get<std::string> throws on another type, so a number under this key has to be turned away
    // here.
    if (v == nullptr || !v->is_string()) return {};
    return v->get<std::string>();
}

bool flag_of(const nlohmann::json& value, const char* key) {
    const nlohmann::json* v = member(value, key);
    // The text "true" and the number 1 both read as false.
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

// A non-negative integer written without fraction or exponent; anything else is passed over.
std::optional<std::uint64_t> whole_number(const nlohmann::json* v) {
    if (v == nullptr) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    // A value built in memory rather than parsed holds its non-negative integers as signed.
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

// The first key whose value is a whole number supplies the field.
std::uint64_t long_count_of(const nlohmann::json& value, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        // A null, negative or fractional value lets the search go on to the next key, but a 0 ends
        // it: with offline 0 and traders 5, the keys offline, tradersOffline, traders give 0.
        if (const auto n = whole_number(member(value, key))) return *n;
    }
    return 0;
}

// Only the low 32 bits are kept: 4294967297 reads as 1.
std::uint32_t count_of(const nlohmann::json& value, std::initializer_list<const char*> keys) {
    return static_cast<std::uint32_t>(long_count_of(value, keys));
}

ServerStatus server_status_from(const nlohmann::json& v) {
    ServerStatus s;
    s.id = text_of(v, "id");
    s.name = text_of(v, "name");
    s.online = flag_of(v, "online");
    s.players = count_of(v, {"players"});
    // The fallbacks let one number fill several fields. With traders 7 alone, offline, traders and
    // traders_offline all become 7; with tradersOffline 4 as well, offline and traders_offline
    // become 4 and traders stays 7.
    s.offline = count_of(v, {"offline", "tradersOffline", "traders"});
    s.traders = count_of(v, {"traders"});
    s.traders_live = count_of(v, {"tradersLive"});
    s.traders_offline = count_of(v, {"tradersOffline", "traders"});
    s.max = count_of(v, {"max"});
    // Read in full 64 bits, since count_of would cut a value above 4294967295.
    s.started_at = long_count_of(v, {"startedAt"});
    return s;
}

std::span<const nlohmann::json> first(std::span<const nlohmann::json> values, std::size_t most) {
    // span::first must not be asked for more than the span holds, hence the minimum. The result is
    // a view of the caller's values, not a copy.
    return values.first(std::min(values.size(), most));
}

Character character_from(const nlohmann::json& v) {
    Character c;
    c.name = text_of(v, "name");
    c.level = count_of(v, {"level"});
    c.class_name = text_of(v, "className");
    c.online = flag_of(v, "online");
    c.noble = flag_of(v, "noble");
    return c;
}

AccountOverview account_overview_from(const nlohmann::json& v) {
    AccountOverview a;
    a.login = text_of(v, "login");
    const nlohmann::json* characters = member(v, "characters");
    if (characters != nullptr && characters->is_array()) {
        // get_ref gives the stored array without copying it; the array test above is what keeps it
        // from throwing.
        const auto& list = characters->get_ref<const nlohmann::json::array_t&>();
        for (const nlohmann::json& c : first(list, characters_shown)) a.characters.push_back(character_from(c));
    }
    return a;
}

template <class T>
void append_compact(std::string& out, const T& record) {
    // A new writer for each record starts with no open level, so no comma or indent is put before
    // it. Text already in `out` is kept and no separator is added; a caller joining records has to
    // add its own.
    json::Writer w;
    write_json(w, record);
    out += w.text();
}

}  // namespace

std::vector<ServerStatus> read_server_statuses(std::span<const nlohmann::json> values) {
    std::vector<ServerStatus> out;
    values = first(values, servers_shown);
    out.reserve(values.size());
    // A value that is not an object still yields a record with empty fields, so the result lines
    // up with the input by index.
    for (const nlohmann::json& v : values) out.push_back(server_status_from(v));
    return out;
}

// `position` carries the scan from call to call: start it at 0 and pass the same variable again.
// For a blank title followed by "A", the first call returns "A" and leaves 2. Once the values run
// out the result is empty, and stays so on further calls.
std::optional<PatchNote> next_patch_note(std::span<const nlohmann::json> values, std::size_t& position) {
    while (position < values.size()) {
        // The step forward comes before the checks, so a skipped entry is not looked at again.
        const nlohmann::json& v = values[position++];
        const nlohmann::json* title = member(v, "title");
        if (title == nullptr || !title->is_string()) continue;
        std::string trimmed = text::trim_white_space(title->get_ref<const std::string&>());
        if (trimmed.empty()) continue;
        PatchNote note;
        note.day = text_of(v, "day");
        note.category = text_of(v, "category");
        note.title = std::move(trimmed);
        if (const nlohmann::json* body = member(v, "body"); body != nullptr && body->is_string()) {
            // The local `text` does not hide the namespace here, because a name before :: is
            // looked up among namespaces and types, not variables.
            std::string text = text::trim_white_space(body->get_ref<const std::string&>());
            // A body of nothing but white space stays absent and is later written as null.
            if (!text.empty()) note.body = std::move(text);
        }
        return note;
    }
    return std::nullopt;
}

std::vector<PatchNote> read_patch_notes(std::span<const nlohmann::json> values) {
    std::vector<PatchNote> out;
    std::size_t position = 0;
    // The limit counts notes kept, not entries looked at, so skipped entries do not shorten the
    // list while more values follow.
    while (out.size() < patch_notes_shown) {
        std::optional<PatchNote> note = next_patch_note(values, position);
        if (!note) break;
        out.push_back(std::move(*note));
    }
    return out;
}

std::vector<AccountOverview> read_account_overviews(std::span<const nlohmann::json> values) {
    std::vector<AccountOverview> out;
    values = first(values, accounts_shown);
    out.reserve(values.size());
    for (const nlohmann::json& v : values) out.push_back(account_overview_from(v));
    return out;
}

MeOverview read_me_overview(const nlohmann::json& data) {
    MeOverview overview;
    if (const nlohmann::json* user = member(data, "user")) {
        // Unlike text_of, this keeps a missing text apart from an empty one: "" is present, while
        // a number or null is absent. A `user` that is not an object leaves both fields absent.
        const auto optional_text = [&](const char* key) -> std::optional<std::string> {
            const nlohmann::json* v = member(*user, key);
            if (v == nullptr || !v->is_string()) return std::nullopt;
            return v->get<std::string>();
        };
        overview.name = optional_text("name");
        overview.email = optional_text("email");
    }
    if (const nlohmann::json* accounts = member(data, "accounts"); accounts != nullptr && accounts->is_array()) {
        overview.accounts = read_account_overviews(accounts->get_ref<const nlohmann::json::array_t&>());
    }
    overview.open_tickets = count_of(data, {"openTickets"});
    return overview;
}

void write_json(json::Writer& w, const ServerStatus& s) {
    w.begin_object()
        .field("id", s.id)
        .field("name", s.name)
        .field("online", s.online)
        .field("players", s.players)
        .field("offline", s.offline)
        .field("traders", s.traders)
        .field("traders_live", s.traders_live)
        .field("traders_offline", s.traders_offline)
        .field("max", s.max)
        .field("started_at", s.started_at)
        .end_object();
}

void write_json(json::Writer& w, const PatchNote& note) {
    // Writer::value has no form for an optional, so the key is written alone and exactly one
    // value, text or null, must follow it.
    w.begin_object().field("day", note.day).field("category", note.category).field("title", note.title).key("body");
    if (note.body) {
        w.string(*note.body);
    } else {
        w.null();
    }
    w.end_object();
}

void write_json(json::Writer& w, const Character& c) {
    w.begin_object()
        .field("name", c.name)
        .field("level", c.level)
        .field("class_name", c.class_name)
        .field("online", c.online)
        .field("noble", c.noble)
        .end_object();
}

void write_json(json::Writer& w, const AccountOverview& a) {
    w.begin_object().field("login", a.login).key("characters").begin_array();
    // The same writer is passed on, so its open array level puts the commas between the
    // characters.
    for (const Character& c : a.characters) write_json(w, c);
    w.end_array().end_object();
}

void serialize_server_status(std::string& out, const ServerStatus& status) { append_compact(out, status); }
void serialize_patch_note(std::string& out, const PatchNote& note) { append_compact(out, note); }
void serialize_character(std::string& out, const Character& character) { append_compact(out, character); }
void serialize_account_overview(std::string& out, const AccountOverview& account) { append_compact(out, account); }

}  // namespace vy
