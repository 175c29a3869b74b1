/*
 * Builds a JSON description of the page's commands and of the records in their answers, and checks
 * the records against their real writers while doing so. page_contract takes each command's entry
 * from the command table, then records_of runs checked_fields for every record type it is given.
 * That function holds the hand-kept list from fields_of against a default record written by
 * answer_json, and throws at the first disagreement. The forms come from the member types through
 * contract_form, so a changed type needs no edit here, while a new, renamed or moved key does.
 */
#include "src/app/page_contract.h"

#include "src/app/dispatch.h"

#include <stdexcept>
#include <string>

namespace vy {
namespace {

using Json = nlohmann::json;

// One key of a record as its writer writes it, with the form of the member behind it.
template <auto Member>
Json field(std::string_view key) {
    // The member is a template argument, so its type is known at compile time. Key and member are
    // paired by hand, since they may differ in name. Two pairs that each begin with a string
    // become one JSON object, and the braces in fields_of gather such objects into an array.
    return {{"key", key}, {"form", contract_form<typename detail::MemberOf<decltype(Member)>::type>()}};
}

// Each record's fields in the order its writer writes them; the forms follow the members' own types, so a
// member whose type changes changes the contract.
template <class R>
Json fields_of();

// The general template has no body, so a record without its own specialization does not build
// instead of getting an empty list. A new member goes in at the place where the writer puts it,
// not simply at the end.
template <>
Json fields_of<PlayResult>() {
    return {field<&PlayResult::launched>("launched"),
            field<&PlayResult::bad>("bad"),
            field<&PlayResult::unlinked_accounts>("unlinked_accounts"),
            field<&PlayResult::rejected_saved>("rejected_saved"),
            field<&PlayResult::signed_out>("signed_out"),
            field<&PlayResult::pass_fallback>("pass_fallback"),
            field<&PlayResult::update_available>("update_available")};
}
template <>
Json fields_of<CheckUpdateResult>() {
    return {field<&CheckUpdateResult::version>("version"),
            field<&CheckUpdateResult::needs_update>("needs_update"),
            field<&CheckUpdateResult::missing>("missing"),
            field<&CheckUpdateResult::mismatched>("mismatched"),
            field<&CheckUpdateResult::bytes_to_download>("bytes_to_download"),
            field<&CheckUpdateResult::files_total>("files_total")};
}
template <>
Json fields_of<VerifyResult>() {
    return {field<&VerifyResult::ok>("ok"),
            field<&VerifyResult::missing>("missing"),
            field<&VerifyResult::mismatched>("mismatched"),
            field<&VerifyResult::bytes_to_download>("bytes_to_download"),
            field<&VerifyResult::checked>("checked"),
            field<&VerifyResult::cancelled>("cancelled"),
            field<&VerifyResult::update_available>("update_available")};
}
template <>
Json fields_of<SelfUpdateInfo>() {
    return {field<&SelfUpdateInfo::version>("version"), field<&SelfUpdateInfo::current>("current")};
}
template <>
Json fields_of<SavedAccount>() {
    return {field<&SavedAccount::login>("login"), field<&SavedAccount::kept>("kept")};
}
template <>
Json fields_of<DiskSpace>() {
    return {field<&DiskSpace::free_bytes>("free_bytes"), field<&DiskSpace::total_bytes>("total_bytes")};
}
template <>
Json fields_of<GameWindows>() {
    return {field<&GameWindows::running>("running"), field<&GameWindows::max>("max")};
}
// These four keys also stand in LauncherConfig's list; each list takes the forms from its own
// record, so a change to a shared setting may concern both.
template <>
Json fields_of<ClientSettings>() {
    return {field<&ClientSettings::performance>("performance"), field<&ClientSettings::language>("language"),
            field<&ClientSettings::reshade>("reshade"), field<&ClientSettings::sharpen>("sharpen")};
}
template <>
Json fields_of<AppInfo>() {
    return {field<&AppInfo::channel>("channel"), field<&AppInfo::local_client>("local_client"),
            field<&AppInfo::version>("version"), field<&AppInfo::client>("client"),
            field<&AppInfo::clients>("clients"), field<&AppInfo::platform>("platform"),
            field<&AppInfo::desktop>("desktop")};
}
template <>
Json fields_of<Diagnostics>() {
    return {field<&Diagnostics::launcher_version>("launcher_version"),
            field<&Diagnostics::client_version>("client_version"),
            field<&Diagnostics::manifest_signature_ok>("manifest_signature_ok"),
            field<&Diagnostics::exe_present>("exe_present"),
            field<&Diagnostics::sac>("sac"),
            field<&Diagnostics::defender_excluded>("defender_excluded"),
            field<&Diagnostics::install_dir>("install_dir")};
}
// The first key is "class", a reserved word in C++, so the member behind it bears another name.
// The key must be the written one, because checked_fields compares it with the writer's output.
template <>
Json fields_of<DeviceStatus>() {
    return {field<&DeviceStatus::key_class>("class"),     field<&DeviceStatus::platform>("platform"),
            field<&DeviceStatus::bound>("bound"),         field<&DeviceStatus::hw_class>("hw_class"),
            field<&DeviceStatus::ek_vendor>("ek_vendor"), field<&DeviceStatus::session_kept>("session_kept")};
}
template <>
Json fields_of<MeOverview>() {
    return {field<&MeOverview::name>("name"), field<&MeOverview::email>("email"),
            field<&MeOverview::accounts>("accounts"), field<&MeOverview::open_tickets>("open_tickets")};
}
template <>
Json fields_of<AccountOverview>() {
    return {field<&AccountOverview::login>("login"), field<&AccountOverview::characters>("characters")};
}
// Here the key is "class_name", the same as the member, unlike the "class" of DeviceStatus.
template <>
Json fields_of<Character>() {
    return {field<&Character::name>("name"), field<&Character::level>("level"),
            field<&Character::class_name>("class_name"), field<&Character::online>("online"),
            field<&Character::noble>("noble")};
}
template <>
Json fields_of<SiteResponse>() {
    return {field<&SiteResponse::status>("status"), field<&SiteResponse::ok>("ok"), field<&SiteResponse::data>("data"),
            field<&SiteResponse::error>("error"), field<&SiteResponse::code>("code")};
}
template <>
Json fields_of<EnvStatus>() {
    return {field<&EnvStatus::supported>("supported"),
            field<&EnvStatus::ready>("ready"),
            field<&EnvStatus::rosetta_needed>("rosetta_needed"),
            field<&EnvStatus::rosetta_ok>("rosetta_ok"),
            field<&EnvStatus::runtime_ok>("runtime_ok"),
            field<&EnvStatus::prefix_ok>("prefix_ok"),
            field<&EnvStatus::version>("version"),
            field<&EnvStatus::dir>("dir")};
}
template <>
Json fields_of<StartData>() {
    return {field<&StartData::code>("code"), field<&StartData::secret>("secret"),
            field<&StartData::verify_url>("verify_url"), field<&StartData::expires_in>("expires_in")};
}
template <>
Json fields_of<PollData>() {
    return {field<&PollData::status>("status"), field<&PollData::token>("token")};
}
template <>
Json fields_of<AttestDone>() {
    return {field<&AttestDone::hw_class>("hw_class"), field<&AttestDone::ek_vendor>("ek_vendor")};
}
template <>
Json fields_of<Me>() {
    return {field<&Me::id>("id"), field<&Me::name>("name"), field<&Me::email>("email"), field<&Me::image>("image")};
}
template <>
Json fields_of<GameAccount>() {
    return {field<&GameAccount::login>("login")};
}
template <>
Json fields_of<ReportData>() {
    return {field<&ReportData::ticket_id>("ticket_id"), field<&ReportData::attached>("attached"),
            field<&ReportData::rejected>("rejected")};
}
template <>
Json fields_of<ServerStatus>() {
    return {field<&ServerStatus::id>("id"),
            field<&ServerStatus::name>("name"),
            field<&ServerStatus::online>("online"),
            field<&ServerStatus::players>("players"),
            field<&ServerStatus::offline>("offline"),
            field<&ServerStatus::traders>("traders"),
            field<&ServerStatus::traders_live>("traders_live"),
            field<&ServerStatus::traders_offline>("traders_offline"),
            field<&ServerStatus::max>("max"),
            field<&ServerStatus::started_at>("started_at")};
}
template <>
Json fields_of<PatchNote>() {
    return {field<&PatchNote::day>("day"), field<&PatchNote::category>("category"), field<&PatchNote::title>("title"),
            field<&PatchNote::body>("body")};
}
// answer_json sends this record through serialize_launcher_config, not compact_json, so the order
// to follow here is that of the serializer.
template <>
Json fields_of<LauncherConfig>() {
    return {field<&LauncherConfig::install_dir>("install_dir"),
            field<&LauncherConfig::manifest_url>("manifest_url"),
            field<&LauncherConfig::api_base>("api_base"),
            field<&LauncherConfig::server_host>("server_host"),
            field<&LauncherConfig::server_port>("server_port"),
            field<&LauncherConfig::concurrency>("concurrency"),
            field<&LauncherConfig::performance>("performance"),
            field<&LauncherConfig::language>("language"),
            field<&LauncherConfig::max_clients>("max_clients"),
            field<&LauncherConfig::defender_excluded>("defender_excluded"),
            field<&LauncherConfig::reshade>("reshade"),
            field<&LauncherConfig::sharpen>("sharpen"),
            field<&LauncherConfig::local_client>("local_client"),
            field<&LauncherConfig::zbt_layer_migrated>("zbt_layer_migrated"),
            field<&LauncherConfig::client>("client"),
            field<&LauncherConfig::other_clients>("other_clients")};
}
// Written by its own serializer too, serialize_client_slot, whose keys and order this list must
// match.
template <>
Json fields_of<ClientSlot>() {
    return {field<&ClientSlot::install_dir>("install_dir"), field<&ClientSlot::manifest_url>("manifest_url"),
            field<&ClientSlot::defender_excluded>("defender_excluded")};
}

// Whether a written value can be of `form`. A default record writes an empty list, an empty map, null for
// an absent value, zero for a number: enough to tell a form from every other one.
bool written_as(const Json& value, const Json& form) {
    // "json" stands for a value of any kind, so nothing is refused, null included. The other
    // simple forms are strings as well, while the composed ones are objects with a single key, as
    // contract_form makes them.
    if (form == "json") return true;
    if (form.is_string()) {
        if (form == "string") return value.is_string();
        if (form == "boolean") return value.is_boolean();
        // A zero written as 0 passes both as "integer" and as "number", but 0.0 passes only as
        // "number".
        if (form == "integer") return value.is_number_integer();
        if (form == "number") return value.is_number();
        return false;
    }
    // {"nullable": "string"} accepts null and "x" but refuses 0. An empty optional in a default
    // record is written as null, so the inner form is then not tested.
    if (form.contains("nullable")) return value.is_null() || written_as(value, form["nullable"]);
    // The elements are not looked at: a default list has none, and their form already follows from
    // the member's type.
    if (form.contains("list")) return value.is_array();
    // Maps and records are both written as objects, so only that much is tested here; a nested
    // record's keys are checked when records_of reaches that record itself.
    if (form.contains("map") || form.contains("record")) return value.is_object();
    return false;
}

// The record's fields, held to what its writer writes for a default record: the same keys in the same
// order, and every value of its field's kind.
template <class R>
Json checked_fields() {
    const std::string name(record_name<R>);
    Json fields = fields_of<R>();
    // Needs a record that can be made without arguments. answer_json picks the writer, so the
    // comparison is made with the text a real answer would have.
    auto text = answer_json(R{});
    if (!text) throw std::logic_error(name + ": " + text.error().display());
    // The ordered type keeps the keys as they stand in the text. Plain Json sorts them by name:
    // SelfUpdateInfo, listed as "version" then "current", would come back as "current" then
    // "version" and fail the comparison below.
    const auto written = nlohmann::ordered_json::parse(*text);
    // Compared before the loop, so that each written key has a declared field at the same index.
    // Three written keys against two declared ones end here.
    if (written.size() != fields.size()) throw std::logic_error(name + ": the writer writes other keys");
    std::size_t i = 0;
    for (auto it = written.begin(); it != written.end(); ++it, ++i) {
        const Json& f = fields[i];
        // The key is tested before the value, so a moved field is reported as out of place and not
        // as a value of the wrong kind.
        if (it.key() != f["key"])
            throw std::logic_error(name + ": the writer writes " + it.key() + " in place of " + f["key"].dump());
        // The value comes from an ordered document and is converted to plain Json, the type
        // written_as takes.
        if (!written_as(Json(it.value()), f["form"])) {
            throw std::logic_error(name + "." + it.key() + ": written as " + it.value().dump() + ", declared " +
                                   f["form"].dump());
        }
    }
    return fields;
}

// The fold over the comma runs from left to right, so the first failing record in the list is the
// one reported. The result is a plain Json object sorted by name, so the order of the types does
// not show in the contract.
template <class... R>
Json records_of() {
    Json records = Json::object();
    ((records[std::string(record_name<R>)] = checked_fields<R>()), ...);
    return records;
}

}  // namespace

// Does its checks on every call and lets the std::logic_error of a failed one pass to the caller,
// so no partial contract is ever returned.
nlohmann::json page_contract() {
    nlohmann::json commands = nlohmann::json::array();
    for (const Command& c : command_table()) {
        // The command supplies the part that depends on its argument and answer types; the name
        // and mode are added from its table row.
        nlohmann::json entry = c.contract();
        entry["name"] = c.name;
        // Every mode other than async is described as "short", so a further mode would need its
        // own text here.
        entry["mode"] = c.mode == Mode::async ? "async" : "short";
        commands.push_back(std::move(entry));
    }
    // The list of records is kept by hand: a type that an answer names as {"record": name} has to
    // be added to it, or the page's tests find the name without its keys.
    return {
        {"commands", std::move(commands)},
        {"records", records_of<PlayResult, CheckUpdateResult, VerifyResult, SelfUpdateInfo, DiskSpace, SavedAccount,
                               GameWindows, ClientSettings, AppInfo, Diagnostics, DeviceStatus, MeOverview,
                               AccountOverview, Character, SiteResponse, EnvStatus, StartData, PollData, AttestDone, Me,
                               GameAccount, ReportData, ServerStatus, PatchNote, LauncherConfig, ClientSlot>()}};
}

}  // namespace vy
