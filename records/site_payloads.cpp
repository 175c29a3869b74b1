/*
 * Turns the site's reply payloads and the account-sync state file from parsed JSON into plain
 * records, and writes that state back as text. For each record a constant table gives the keys in
 * array-form order, whether the object form must carry them, and the reader that fills the member.
 * A read_value overload passes its table and its error wording to json::read_record and returns
 * nothing on success or the error text. The deserialize functions parse a bare body and read its
 * root through the same kind of overload, while enveloped payloads enter at read_value directly.
 * The tables are constexpr, so calls share no changing state.
 */
#include "records/site_payloads.h"

#include "records/json_writer.h"
#include "records/strict_json.h"

#include <array>

namespace vy {
namespace {

using json::FieldSpec;
using json::read_member;

// An optional text without a default: its key may be left out of the object form, but the array form
// must still give its position (as null or a text).
template <auto Member, class R>
constexpr FieldSpec<R> optional_position(std::string_view name) {
    // The false lets an object omit the key; the closing true makes an array supply the position.
    // So {"status":"x"} reads as a PollData without a token, while ["x"] is too short and has to
    // be ["x",null].
    return {name, false, read_member<Member, R>, true};
}

// The order of entries is part of the format: ["c","s","v",600] has no keys and fills code,
// secret, verify_url and expires_in by position. Swapping two text entries would still compile and
// would swap their values in that form. A new field needs the array count here and the "with 4
// elements" text in the matching read_value changed too.
constexpr std::array<FieldSpec<StartData>, 4> start_fields{{
    {"code", true, read_member<&StartData::code>},
    {"secret", true, read_member<&StartData::secret>},
    {"verify_url", true, read_member<&StartData::verify_url>},
    {"expires_in", true, read_member<&StartData::expires_in>},
}};

constexpr std::array<FieldSpec<PollData>, 2> poll_fields{{
    {"status", true, read_member<&PollData::status>},
    optional_position<&PollData::token, PollData>("token"),
}};

constexpr std::array<FieldSpec<RefreshData>, 2> refresh_fields{{
    {"access", true, read_member<&RefreshData::access>},
    {"expires_in", true, read_member<&RefreshData::expires_in>},
}};

constexpr std::array<FieldSpec<AttestStart>, 2> attest_start_fields{{
    {"nonce", true, read_member<&AttestStart::nonce>},
    {"activation", true, read_member<&AttestStart::activation>},
}};

constexpr std::array<FieldSpec<AttestDone>, 2> attest_done_fields{{
    {"hw_class", true, read_member<&AttestDone::hw_class>},
    optional_position<&AttestDone::ek_vendor, AttestDone>("ek_vendor"),
}};

constexpr std::array<FieldSpec<LaunchPassData>, 1> launch_pass_fields{{
    {"pass", true, read_member<&LaunchPassData::pass>},
}};

constexpr std::array<FieldSpec<LocaleData>, 1> locale_fields{{
    optional_position<&LocaleData::locale, LocaleData>("locale"),
}};

constexpr std::array<FieldSpec<NonceData>, 1> nonce_fields{{
    {"nonce", true, read_member<&NonceData::nonce>},
}};

// Only tickets has to be present. The other two are optional without the position flag, so an
// object may omit them and an array may stop after tickets; they then keep the empty containers a
// fresh record starts with.
constexpr std::array<FieldSpec<LoginTicketsData>, 3> login_tickets_fields{{
    {"tickets", true, read_member<&LoginTicketsData::tickets>},
    {"rejected", false, read_member<&LoginTicketsData::rejected>},
    {"times", false, read_member<&LoginTicketsData::times>},
}};

// An object with key_class alone is enough, but the array form must spell out the unknown values,
// as in ["k",null,null,null].
constexpr std::array<FieldSpec<RemoteDevice>, 4> remote_device_fields{{
    {"key_class", true, read_member<&RemoteDevice::key_class>},
    optional_position<&RemoteDevice::hw_class, RemoteDevice>("hw_class"),
    optional_position<&RemoteDevice::ek_vendor, RemoteDevice>("ek_vendor"),
    optional_position<&RemoteDevice::attested_at, RemoteDevice>("attested_at"),
}};

constexpr std::array<FieldSpec<Me>, 4> me_fields{{
    {"id", true, read_member<&Me::id>},
    optional_position<&Me::name, Me>("name"),
    optional_position<&Me::email, Me>("email"),
    optional_position<&Me::image, Me>("image"),
}};

constexpr std::array<FieldSpec<GameAccount>, 1> game_account_fields{{
    {"login", true, read_member<&GameAccount::login>},
}};

// The list elements are records, not plain texts: {"accounts":[{"login":"x"}]} reads,
// {"accounts":["x"]} does not.
constexpr std::array<FieldSpec<AccountsData>, 1> accounts_fields{{
    {"accounts", true, read_member<&AccountsData::accounts>},
}};

constexpr std::array<FieldSpec<Created>, 1> created_fields{{
    {"login", true, read_member<&Created::login>},
}};

constexpr std::array<FieldSpec<Claimed>, 1> claimed_fields{{
    {"login", true, read_member<&Claimed::login>},
}};

constexpr std::array<FieldSpec<TokenData>, 1> token_fields{{
    {"token", true, read_member<&TokenData::token>},
}};

// The first key must stay in camelCase, because "ticket_id" would not match it. The two counts are
// 32-bit, so 4294967296 is refused instead of wrapping to 0.
constexpr std::array<FieldSpec<ReportData>, 3> report_fields{{
    {"ticketId", true, read_member<&ReportData::ticket_id>},
    {"attached", true, read_member<&ReportData::attached>},
    {"rejected", true, read_member<&ReportData::rejected>},
}};

// A negative number is refused, but 0 passes, since only the form is judged here; the consumer has
// to decide what a limit of 0 means.
constexpr std::array<FieldSpec<Limits>, 1> limits_fields{{
    {"max_clients", true, read_member<&Limits::max_clients>},
}};

// Neither key is required, so {} is a valid state with both sets empty, and a file that has only
// "added" still reads.
constexpr std::array<FieldSpec<State>, 2> state_fields{{
    {"added", false, read_member<&State::added>},
    {"offered", false, read_member<&State::offered>},
}};

}  // namespace

// These overloads stay in namespace vy beside the records, so that templates in vy::json can find
// them through the argument types. The first text names the record when the value has the wrong
// type; the second serves arrays of the wrong length, as in "invalid length 1, expected struct
// StartData with 4 elements".
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, StartData& out) {
    return json::read_record<StartData>(doc, n, out, start_fields, {"struct StartData", "struct StartData with 4 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, PollData& out) {
    return json::read_record<PollData>(doc, n, out, poll_fields, {"struct PollData", "struct PollData with 2 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, RefreshData& out) {
    return json::read_record<RefreshData>(doc, n, out, refresh_fields,
                                          {"struct RefreshData", "struct RefreshData with 2 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, AttestStart& out) {
    return json::read_record<AttestStart>(doc, n, out, attest_start_fields,
                                          {"struct AttestStart", "struct AttestStart with 2 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, AttestDone& out) {
    return json::read_record<AttestDone>(doc, n, out, attest_done_fields,
                                         {"struct AttestDone", "struct AttestDone with 2 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LaunchPassData& out) {
    return json::read_record<LaunchPassData>(doc, n, out, launch_pass_fields,
                                             {"struct LaunchPassData", "struct LaunchPassData with 1 element"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LocaleData& out) {
    return json::read_record<LocaleData>(doc, n, out, locale_fields,
                                         {"struct LocaleData", "struct LocaleData with 1 element"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, NonceData& out) {
    return json::read_record<NonceData>(doc, n, out, nonce_fields, {"struct NonceData", "struct NonceData with 1 element"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LoginTicketsData& out) {
    return json::read_record<LoginTicketsData>(doc, n, out, login_tickets_fields,
                                               {"struct LoginTicketsData", "struct LoginTicketsData with 3 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, RemoteDevice& out) {
    return json::read_record<RemoteDevice>(doc, n, out, remote_device_fields,
                                           {"struct RemoteDevice", "struct RemoteDevice with 4 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, Me& out) {
    return json::read_record<Me>(doc, n, out, me_fields, {"struct Me", "struct Me with 4 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, GameAccount& out) {
    return json::read_record<GameAccount>(doc, n, out, game_account_fields,
                                          {"struct GameAccount", "struct GameAccount with 1 element"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, AccountsData& out) {
    return json::read_record<AccountsData>(doc, n, out, accounts_fields,
                                           {"struct AccountsData", "struct AccountsData with 1 element"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, Created& out) {
    return json::read_record<Created>(doc, n, out, created_fields, {"struct Created", "struct Created with 1 element"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, Claimed& out) {
    return json::read_record<Claimed>(doc, n, out, claimed_fields, {"struct Claimed", "struct Claimed with 1 element"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, TokenData& out) {
    return json::read_record<TokenData>(doc, n, out, token_fields, {"struct TokenData", "struct TokenData with 1 element"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, ReportData& out) {
    return json::read_record<ReportData>(doc, n, out, report_fields,
                                         {"struct ReportData", "struct ReportData with 3 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, Limits& out) {
    return json::read_record<Limits>(doc, n, out, limits_fields, {"struct Limits", "struct Limits with 1 element"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, State& out) {
    return json::read_record<State>(doc, n, out, state_fields, {"struct State", "struct State with 2 elements"});
}

// The root of the bytes is the record itself. The temporary Document lives until read_root has
// returned, and the readers copy values out of it, so the result does not depend on it.
Result<Limits> deserialize_limits(std::string_view bytes) { return json::read_root<Limits>(json::Document::parse(bytes)); }

Result<NonceData> deserialize_nonce_data(std::string_view bytes) {
    return json::read_root<NonceData>(json::Document::parse(bytes));
}

// A byte-order mark counts as a syntax error in the parser, so a state file saved with one is
// refused, not taken for an empty state.
Result<State> deserialize_state(std::string_view bytes) { return json::read_root<State>(json::Document::parse(bytes)); }

// Both keys are written even when their sets are empty. The sets iterate in sorted order, so equal
// states give identical text whatever order the entries were added in.
std::string serialize_state(const State& state) {
    json::Writer w(true);
    w.begin_object();
    // key is chained with begin_array so that the array becomes that key's value; it must be
    // closed before the next key is written.
    w.key("added").begin_array();
    for (const std::string& s : state.added) w.string(s);
    w.end_array();
    w.key("offered").begin_array();
    for (const std::string& s : state.offered) w.string(s);
    w.end_array();
    w.end_object();
    // Taken last, because the text is complete only after both arrays and the object are closed.
    return w.take();
}

}  // namespace vy
