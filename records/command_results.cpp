/*
 * Turns the back end's result records into JSON through a writer passed from call to call. Each
 * record's `write_json` opens an object, writes its keys in a fixed order and closes it; values go
 * out through the writer's `field`, through `member`, or through `write_json_value` where the
 * payload is free-form JSON. The writer's position is the only shared state, so a key must be
 * followed by exactly one value and each begin by its end. Keys are literals: renaming a C++ field
 * leaves the output as it was.
 */
#include "records/command_results.h"

namespace vy {
namespace {

// key + the value's own form; keeps every writer in declaration order at a glance.
template <class V>
void member(json::Writer& w, std::string_view key, const V& value) {
    w.key(key);
    // The value's type picks the overload, and its namespace is searched too, so `SacState` is
    // found although its overload is defined further down. That overload must write exactly one
    // value, as the key is already out.
    write_json(w, value);
}

}  // namespace

// Takes the full 64-bit number without narrowing it, so 3 or a huge value becomes `unknown`
// instead of wrapping onto a named state.
SacState sac_state_from_number(std::uint64_t state) {
    switch (state) {
        case 0: return SacState::off;
        case 1: return SacState::on;
        case 2: return SacState::evaluation;
        default: return SacState::unknown;
    }
}

std::string_view sac_state_text(SacState state) {
    switch (state) {
        case SacState::off: return "off";
        case SacState::on: return "on";
        case SacState::evaluation: return "evaluation";
        case SacState::unknown: break;
    }
    // Reached for `unknown` and for a value outside the enumerators. Without a default label
    // above, a compiler that checks switches can point out a new state that has no text.
    return "unknown";
}

// Goes out as text rather than a number, so reordering the enumerators doesn't change the output.
void write_json(json::Writer& w, SacState s) { w.string(sac_state_text(s)); }

void write_json(json::Writer& w, const PlayResult& r) {
    w.begin_object();
    member(w, "launched", r.launched);
    member(w, "bad", r.bad);
    member(w, "unlinked_accounts", r.unlinked_accounts);
    member(w, "rejected_saved", r.rejected_saved);
    member(w, "signed_out", r.signed_out);
    member(w, "pass_fallback", r.pass_fallback);
    member(w, "update_available", r.update_available);
    w.end_object();
}

void write_json(json::Writer& w, const CheckUpdateResult& r) {
    w.begin_object()
        .field("version", r.version)
        .field("needs_update", r.needs_update)
        .field("missing", r.missing)
        .field("mismatched", r.mismatched)
        .field("bytes_to_download", r.bytes_to_download)
        .field("files_total", r.files_total)
        .end_object();
}

void write_json(json::Writer& w, const VerifyResult& r) {
    w.begin_object()
        .field("ok", r.ok)
        .field("missing", r.missing)
        .field("mismatched", r.mismatched)
        .field("bytes_to_download", r.bytes_to_download)
        .field("checked", r.checked)
        .field("cancelled", r.cancelled)
        .field("update_available", r.update_available)
        .end_object();
}

void write_json(json::Writer& w, const SelfUpdateInfo& r) {
    w.begin_object().field("version", r.version).field("current", r.current).end_object();
}

void write_json(json::Writer& w, const DiskSpace& r) {
    w.begin_object().field("free_bytes", r.free_bytes).field("total_bytes", r.total_bytes).end_object();
}

void write_json(json::Writer& w, const SavedAccount& r) {
    w.begin_object().field("login", r.login).field("kept", r.kept).end_object();
}

void write_json(json::Writer& w, const GameWindows& r) {
    w.begin_object().field("running", r.running).field("max", r.max).end_object();
}

void write_json(json::Writer& w, const ClientSettings& r) {
    w.begin_object()
        .field("performance", r.performance)
        .field("language", r.language)
        .field("reshade", r.reshade)
        .field("sharpen", r.sharpen)
        .end_object();
}

void write_json(json::Writer& w, const AppInfo& r) {
    w.begin_object();
    member(w, "channel", r.channel);
    member(w, "local_client", r.local_client);
    member(w, "version", r.version);
    member(w, "client", r.client);
    member(w, "clients", r.clients);
    member(w, "platform", r.platform);
    member(w, "desktop", r.desktop);
    w.end_object();
}

void write_json(json::Writer& w, const Diagnostics& r) {
    w.begin_object();
    member(w, "launcher_version", r.launcher_version);
    member(w, "client_version", r.client_version);
    member(w, "manifest_signature_ok", r.manifest_signature_ok);
    member(w, "exe_present", r.exe_present);
    member(w, "sac", r.sac);
    member(w, "defender_excluded", r.defender_excluded);
    member(w, "install_dir", r.install_dir);
    w.end_object();
}

void write_json(json::Writer& w, const DeviceStatus& r) {
    w.begin_object();
    // "class" is a reserved word in C++, so the field can't share its key's name.
    member(w, "class", r.key_class);
    member(w, "platform", r.platform);
    member(w, "bound", r.bound);
    member(w, "hw_class", r.hw_class);
    member(w, "ek_vendor", r.ek_vendor);
    member(w, "session_kept", r.session_kept);
    w.end_object();
}

void write_json(json::Writer& w, const MeOverview& r) {
    w.begin_object();
    member(w, "name", r.name);
    member(w, "email", r.email);
    member(w, "accounts", r.accounts);
    w.field("open_tickets", r.open_tickets);
    w.end_object();
}

void write_json(json::Writer& w, const SiteResponse& r) {
    // The chain ends with the key still waiting for its value, which the next call supplies;
    // nothing may be written between the two.
    w.begin_object().field("status", r.status).field("ok", r.ok).key("data");
    write_json_value(w, r.data);
    member(w, "error", r.error);
    member(w, "code", r.code);
    w.end_object();
}

void write_json(json::Writer& w, const EnvStatus& r) {
    w.begin_object()
        .field("supported", r.supported)
        .field("ready", r.ready)
        .field("rosetta_needed", r.rosetta_needed)
        .field("rosetta_ok", r.rosetta_ok)
        .field("runtime_ok", r.runtime_ok)
        .field("prefix_ok", r.prefix_ok)
        .field("version", r.version)
        .field("dir", r.dir)
        .end_object();
}

void write_json(json::Writer& w, const StartData& r) {
    w.begin_object()
        .field("code", r.code)
        .field("secret", r.secret)
        .field("verify_url", r.verify_url)
        .field("expires_in", r.expires_in)
        .end_object();
}

void write_json(json::Writer& w, const PollData& r) {
    w.begin_object();
    member(w, "status", r.status);
    member(w, "token", r.token);
    w.end_object();
}

void write_json(json::Writer& w, const AttestDone& r) {
    w.begin_object();
    member(w, "hw_class", r.hw_class);
    member(w, "ek_vendor", r.ek_vendor);
    w.end_object();
}

void write_json(json::Writer& w, const Me& r) {
    w.begin_object();
    member(w, "id", r.id);
    member(w, "name", r.name);
    member(w, "email", r.email);
    member(w, "image", r.image);
    w.end_object();
}

void write_json(json::Writer& w, const GameAccount& r) { w.begin_object().field("login", r.login).end_object(); }

void write_json(json::Writer& w, const ReportData& r) {
    w.begin_object()
        .field("ticket_id", r.ticket_id)
        .field("attached", r.attached)
        .field("rejected", r.rejected)
        .end_object();
}

// Walks the value depth first: scalars are written directly, while arrays and objects call this
// again for each element. For {"a":[1,null]} it writes the key a, opens the array, writes 1 and
// null, then closes the array and the object.
void write_json_value(json::Writer& w, const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::boolean: w.boolean(value.get<bool>()); return;
        // Unsigned and signed are kept apart because neither range covers the other:
        // 18446744073709551615 read as a signed 64-bit number would turn into -1.
        case T::number_unsigned: w.number(value.get<std::uint64_t>()); return;
        case T::number_integer: w.number(value.get<std::int64_t>()); return;
        case T::number_float: w.number(value.get<double>()); return;
        case T::string: w.string(value.get_ref<const std::string&>()); return;
        case T::array:
            w.begin_array();
            for (const nlohmann::json& item : value) write_json_value(w, item);
            w.end_array();
            return;
        case T::object:
            w.begin_object();
            // The library's default object type keeps its keys sorted, so {"b":1,"a":2} goes out
            // with a first, whatever the order in the source text.
            for (auto it = value.begin(); it != value.end(); ++it) {
                w.key(it.key());
                write_json_value(w, it.value());
            }
            w.end_object();
            return;
        case T::null:
        case T::discarded:
        case T::binary: break;
    }
    // Binary and discarded values have no JSON form and become null as well. Something must be
    // written, since the caller may already have put out the key.
    w.null();
}

}  // namespace vy
