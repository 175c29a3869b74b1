#pragma once
// The payloads that the site's launcher endpoints answer with, and the account-sync state file.
// The readers judge form only: what a ticket, pass or token must look like is checked by its consumer.
// Keys are compared byte for byte, case significant; every record also reads from its array form.

#include "records/error.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// auth/start; also the answer of auth_begin.
struct StartData {
    std::string code;
    std::string secret;
    std::string verify_url;
    std::uint64_t expires_in = 0;

    bool operator==(const StartData&) const = default;
};

// auth/poll; also the answer of auth_poll.
struct PollData {
    std::string status;
    std::optional<std::string> token;

    bool operator==(const PollData&) const = default;
};

// session/refresh.
struct RefreshData {
    std::string access;
    std::uint64_t expires_in = 0;

    bool operator==(const RefreshData&) const = default;
};

// device/attest.
struct AttestStart {
    std::string nonce;
    std::string activation;  // base64

    bool operator==(const AttestStart&) const = default;
};

// device/attest/finish; also the answer of device_attest.
struct AttestDone {
    std::string hw_class;
    std::optional<std::string> ek_vendor;

    bool operator==(const AttestDone&) const = default;
};

// launch-pass and launch-pass/anon.
struct LaunchPassData {
    std::string pass;

    bool operator==(const LaunchPassData&) const = default;
};

// locale.
struct LocaleData {
    std::optional<std::string> locale;

    bool operator==(const LocaleData&) const = default;
};

// The bare body of challenge (no envelope).
struct NonceData {
    std::string nonce;

    bool operator==(const NonceData&) const = default;
};

// login-tickets.
struct LoginTicketsData {
    std::map<std::string, std::string> tickets;  // game login -> ticket; a repeated login keeps the later one
    std::vector<std::string> rejected;
    std::map<std::string, std::int64_t> times;

    bool operator==(const LoginTicketsData&) const = default;
};

// device.
struct RemoteDevice {
    std::string key_class;
    std::optional<std::string> hw_class;
    std::optional<std::string> ek_vendor;
    std::optional<std::string> attested_at;

    bool operator==(const RemoteDevice&) const = default;
};

// me; also the answer of auth_me.
struct Me {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> image;

    bool operator==(const Me&) const = default;
};

struct GameAccount {
    std::string login;

    bool operator==(const GameAccount&) const = default;
};

// GET game-accounts.
struct AccountsData {
    std::vector<GameAccount> accounts;

    bool operator==(const AccountsData&) const = default;
};

// POST game-accounts.
struct Created {
    std::string login;

    bool operator==(const Created&) const = default;
};

// game-accounts/claim.
struct Claimed {
    std::string login;

    bool operator==(const Claimed&) const = default;
};

// generate-token.
struct TokenData {
    std::string token;

    bool operator==(const TokenData&) const = default;
};

// report. The site sends the first field as "ticketId"; the page gets it back as "ticket_id".
struct ReportData {
    std::int64_t ticket_id = 0;
    std::uint32_t attached = 0;
    std::uint32_t rejected = 0;

    bool operator==(const ReportData&) const = default;
};

// The bare body of limits (no envelope).
struct Limits {
    std::size_t max_clients = 0;

    bool operator==(const Limits&) const = default;
};

// account-sync.json in the game folder's "_launcher".
struct State {
    std::set<std::string> added;
    std::set<std::string> offered;

    bool operator==(const State&) const = default;
};

// The complete bodies of the two bare replies and the content of account-sync.json.
Result<Limits> deserialize_limits(std::string_view bytes);
Result<NonceData> deserialize_nonce_data(std::string_view bytes);
Result<State> deserialize_state(std::string_view bytes);

// account-sync.json as written: two-blank indent, "added" then "offered", no line break at the end.
std::string serialize_state(const State& state);

namespace json {
class Document;
struct Node;
}
// The field-list readers; the envelope reads its `data` with these.
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, StartData& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, PollData& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, RefreshData& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, AttestStart& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, AttestDone& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LaunchPassData& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LocaleData& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, NonceData& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LoginTicketsData& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, RemoteDevice& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, Me& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, GameAccount& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, AccountsData& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, Created& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, Claimed& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, TokenData& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, ReportData& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, Limits& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, State& out);

}  // namespace vy
