#pragma once
// The records that commands answer the page with, in their compact JSON forms: keys in declaration order,
// every key always written, null for an absent value. Write one with compact_json (records/compact_json.h);
// texts must be valid UTF-8 (producers convert paths and system texts lossily first).

#include "records/compact_json.h"
#include "records/site_mappers.h"
#include "records/site_payloads.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// play.
struct PlayResult {
    bool launched = false;
    std::vector<std::string> bad;
    std::vector<std::string> unlinked_accounts;
    std::vector<std::string> rejected_saved;
    bool signed_out = false;
    bool pass_fallback = false;
    bool update_available = false;

    bool operator==(const PlayResult&) const = default;
};

// check_update.
struct CheckUpdateResult {
    std::string version;
    bool needs_update = false;
    std::uint64_t missing = 0;
    std::uint64_t mismatched = 0;
    std::uint64_t bytes_to_download = 0;
    std::uint64_t files_total = 0;

    bool operator==(const CheckUpdateResult&) const = default;
};

// verify_files and repair; `ok` counts intact files.
struct VerifyResult {
    std::uint64_t ok = 0;
    std::uint64_t missing = 0;
    std::uint64_t mismatched = 0;
    std::uint64_t bytes_to_download = 0;
    std::uint64_t checked = 0;
    bool cancelled = false;
    bool update_available = false;

    bool operator==(const VerifyResult&) const = default;
};

// check_self_update when a newer launcher exists; the command answers null otherwise.
struct SelfUpdateInfo {
    std::string version;
    std::string current;

    bool operator==(const SelfUpdateInfo&) const = default;
};

// get_disk_space.
struct DiskSpace {
    std::uint64_t free_bytes = 0;
    std::uint64_t total_bytes = 0;

    bool operator==(const DiskSpace&) const = default;
};

// saved_account_save, and each entry of saved_accounts_list: the saved login and where its password is kept,
// "keyring" (the system's password service) or "file" (an owner-only file in the launcher's folder, used only
// when that service refuses it or none answers).
struct SavedAccount {
    std::string login;
    std::string kept = "keyring";

    bool operator==(const SavedAccount&) const = default;
};

// game_windows.
struct GameWindows {
    std::uint64_t running = 0;
    std::uint64_t max = 0;

    bool operator==(const GameWindows&) const = default;
};

// get_client_settings.
struct ClientSettings {
    bool performance = false;
    std::string language;
    bool reshade = false;
    float sharpen = 0;  // a non-finite value is written as null

    bool operator==(const ClientSettings&) const = default;
};

// app_info.
struct AppInfo {
    std::string channel;
    bool local_client = false;
    std::string version;
    std::string client;
    std::vector<std::string> clients;
    std::string platform;
    // Whose desktop services lie under the launcher ("windows", "linux"): the page words what they offer.
    std::string desktop;

    bool operator==(const AppInfo&) const = default;
};

// The Smart App Control state; written as a bare JSON string.
enum class SacState { off, on, evaluation, unknown };
// 0 off, 1 on, 2 evaluation, 3 and above unknown.
SacState sac_state_from_number(std::uint64_t state);
std::string_view sac_state_text(SacState state);

// diagnostics.
struct Diagnostics {
    std::string launcher_version;
    std::string client_version;
    std::optional<bool> manifest_signature_ok;
    bool exe_present = false;
    SacState sac = SacState::off;
    bool defender_excluded = false;
    std::string install_dir;

    bool operator==(const Diagnostics&) const = default;
};

// device_status. `key_class` is written under the key "class". `session_kept` says where the stored session
// is now, in the words of SavedAccount's `kept`; absent while there is none, "left" while signed out with the
// old session still in the keyring, which no start takes.
struct DeviceStatus {
    std::string key_class;
    std::string platform;
    bool bound = false;
    std::optional<std::string> hw_class;
    std::optional<std::string> ek_vendor;
    std::optional<std::string> session_kept;

    bool operator==(const DeviceStatus&) const = default;
};

// me_overview.
struct MeOverview {
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::vector<AccountOverview> accounts;
    std::uint32_t open_tickets = 0;

    bool operator==(const MeOverview&) const = default;
};

// site_get, site_auth_get, site_auth_post: the site's reply handed on as it came.
struct SiteResponse {
    std::uint16_t status = 0;
    bool ok = false;
    nlohmann::json data;  // null when there is none
    std::optional<std::string> error;
    std::optional<std::string> code;

    bool operator==(const SiteResponse&) const = default;
};

// env_status.
struct EnvStatus {
    bool supported = false;
    bool ready = false;
    bool rosetta_needed = false;
    bool rosetta_ok = false;
    bool runtime_ok = false;
    bool prefix_ok = false;
    std::string version;
    std::string dir;

    bool operator==(const EnvStatus&) const = default;
};

void write_json(json::Writer& w, const PlayResult& r);
void write_json(json::Writer& w, const CheckUpdateResult& r);
void write_json(json::Writer& w, const VerifyResult& r);
void write_json(json::Writer& w, const SelfUpdateInfo& r);
void write_json(json::Writer& w, const DiskSpace& r);
void write_json(json::Writer& w, const SavedAccount& r);
void write_json(json::Writer& w, const GameWindows& r);
void write_json(json::Writer& w, const ClientSettings& r);
void write_json(json::Writer& w, const AppInfo& r);
void write_json(json::Writer& w, SacState s);
void write_json(json::Writer& w, const Diagnostics& r);
void write_json(json::Writer& w, const DeviceStatus& r);
void write_json(json::Writer& w, const MeOverview& r);
void write_json(json::Writer& w, const SiteResponse& r);
void write_json(json::Writer& w, const EnvStatus& r);

// Site payloads that are also answers: auth_begin, auth_poll, device_attest, auth_me,
// list_game_accounts (a list of GameAccount) and submit_bug_report ("ticket_id", not the site's "ticketId").
void write_json(json::Writer& w, const StartData& r);
void write_json(json::Writer& w, const PollData& r);
void write_json(json::Writer& w, const AttestDone& r);
void write_json(json::Writer& w, const Me& r);
void write_json(json::Writer& w, const GameAccount& r);
void write_json(json::Writer& w, const ReportData& r);

// Any JSON value as held; object members in the tree's order.
void write_json_value(json::Writer& w, const nlohmann::json& value);

}  // namespace vy
