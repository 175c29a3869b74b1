#pragma once
// The page contract: every command's name, mode, argument keys and types and the form of its answer, with
// the keys of every record the answers carry, as one JSON document the front end's tests check the page
// bridge against. It is made from the same declarations the dispatcher reads and writes with.

#include "records/command_args.h"
#include "records/command_results.h"
#include "records/compact_json.h"
#include "records/launcher_config.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vy {

// The contract's name of a record the answers carry; empty for a type that is not one.
template <class R>
inline constexpr std::string_view record_name = "";
template <>
inline constexpr std::string_view record_name<PlayResult> = "PlayResult";
template <>
inline constexpr std::string_view record_name<CheckUpdateResult> = "CheckUpdateResult";
template <>
inline constexpr std::string_view record_name<VerifyResult> = "VerifyResult";
template <>
inline constexpr std::string_view record_name<SelfUpdateInfo> = "SelfUpdateInfo";
template <>
inline constexpr std::string_view record_name<DiskSpace> = "DiskSpace";
template <>
inline constexpr std::string_view record_name<SavedAccount> = "SavedAccount";
template <>
inline constexpr std::string_view record_name<GameWindows> = "GameWindows";
template <>
inline constexpr std::string_view record_name<ClientSettings> = "ClientSettings";
template <>
inline constexpr std::string_view record_name<AppInfo> = "AppInfo";
template <>
inline constexpr std::string_view record_name<Diagnostics> = "Diagnostics";
template <>
inline constexpr std::string_view record_name<DeviceStatus> = "DeviceStatus";
template <>
inline constexpr std::string_view record_name<MeOverview> = "MeOverview";
template <>
inline constexpr std::string_view record_name<AccountOverview> = "AccountOverview";
template <>
inline constexpr std::string_view record_name<Character> = "Character";
template <>
inline constexpr std::string_view record_name<SiteResponse> = "SiteResponse";
template <>
inline constexpr std::string_view record_name<EnvStatus> = "EnvStatus";
template <>
inline constexpr std::string_view record_name<StartData> = "StartData";
template <>
inline constexpr std::string_view record_name<PollData> = "PollData";
template <>
inline constexpr std::string_view record_name<AttestDone> = "AttestDone";
template <>
inline constexpr std::string_view record_name<Me> = "Me";
template <>
inline constexpr std::string_view record_name<GameAccount> = "GameAccount";
template <>
inline constexpr std::string_view record_name<ReportData> = "ReportData";
template <>
inline constexpr std::string_view record_name<ServerStatus> = "ServerStatus";
template <>
inline constexpr std::string_view record_name<PatchNote> = "PatchNote";
template <>
inline constexpr std::string_view record_name<LauncherConfig> = "LauncherConfig";
template <>
inline constexpr std::string_view record_name<ClientSlot> = "ClientSlot";

// The JSON text of an answer.
template <class R>
Result<std::string> answer_json(const R& value) {
    if constexpr (std::is_same_v<R, LauncherConfig>) {
        return serialize_launcher_config(value);
    } else if constexpr (std::is_same_v<R, ClientSlot>) {
        return serialize_client_slot(value);
    } else {
        return compact_json(value);
    }
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};

// The contract's form of an answer type or of a value in a record: "null", "boolean", "string", "integer",
// "number", "json", {"nullable": form}, {"list": form}, {"map": form} (an object keyed by texts) or
// {"record": name}.
template <class T>
nlohmann::json contract_form() {
    if constexpr (std::is_void_v<T>)
        return "null";
    else if constexpr (std::is_same_v<T, bool>)
        return "boolean";
    else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, SacState>)
        return "string";
    else if constexpr (std::is_integral_v<T>)
        return "integer";
    else if constexpr (std::is_floating_point_v<T>)
        return "number";
    else if constexpr (std::is_same_v<T, nlohmann::json>)
        return "json";
    else if constexpr (IsOptional<T>::value)
        return {{"nullable", contract_form<typename T::value_type>()}};
    else if constexpr (IsList<T>::value)
        return {{"list", contract_form<typename T::value_type>()}};
    else if constexpr (IsTextMap<T>::value)
        return {{"map", contract_form<typename T::mapped_type>()}};
    else {
        static_assert(!record_name<T>.empty(), "an answer type without a contract name");
        return {{"record", record_name<T>}};
    }
}

// The argument keys of a record, in reading order.
template <class A>
nlohmann::json contract_args() {
    nlohmann::json args = nlohmann::json::array();
    for (const ArgField<A>& field : A::fields()) {
        args.push_back({{"key", field.key}, {"type", field.type}, {"optional", field.optional}});
    }
    return args;
}

// The whole contract: {"commands": [{"name", "mode", "args", "result"}...],
// "records": {name: [{"key", "form"}...]}}, each record's keys in the order its writer writes them. Throws
// std::logic_error when a record's declared fields are not the keys its writer writes, or a default record
// writes a value of another kind than its field's form.
nlohmann::json page_contract();

}  // namespace vy
