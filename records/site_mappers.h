#pragma once
// The launcher's own records of three untyped site replies (server status list, patch notes, cabinet
// overview), built by tolerant mappers that never fail, and their compact JSON forms for the page.
// The site writes some keys in camelCase; the records and the page use snake_case.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vy {

namespace json {
class Writer;
}

struct MeOverview;

struct ServerStatus {
    std::string id;
    std::string name;
    bool online = false;
    std::uint32_t players = 0;
    std::uint32_t offline = 0;
    std::uint32_t traders = 0;
    std::uint32_t traders_live = 0;
    std::uint32_t traders_offline = 0;
    std::uint32_t max = 0;
    std::uint64_t started_at = 0;

    bool operator==(const ServerStatus&) const = default;
};

struct PatchNote {
    std::string day;
    std::string category;
    std::string title;  // trimmed, never empty
    std::optional<std::string> body;  // trimmed; absent when nothing is left

    bool operator==(const PatchNote&) const = default;
};

struct Character {
    std::string name;
    std::uint32_t level = 0;
    std::string class_name;
    bool online = false;
    bool noble = false;

    bool operator==(const Character&) const = default;
};

struct AccountOverview {
    std::string login;
    std::vector<Character> characters;

    bool operator==(const AccountOverview&) const = default;
};

// The most records of each list handed to the page: a reply under its byte cap could otherwise list a
// million empty servers, and the page shows a few of each. The lists are cut, never refused.
inline constexpr std::size_t servers_shown = 32;
inline constexpr std::size_t patch_notes_shown = 30;
inline constexpr std::size_t accounts_shown = 100;
inline constexpr std::size_t characters_shown = 100;

// One record per value, in order, for the first `servers_shown` values.
std::vector<ServerStatus> read_server_statuses(std::span<const nlohmann::json> values);
// One note per value with a usable title, in order, at most `patch_notes_shown`.
std::vector<PatchNote> read_patch_notes(std::span<const nlohmann::json> values);
// The next note at or after `position`, passing over values without a usable title; `position` moves past
// the note's value. Nothing once the values are used up.
std::optional<PatchNote> next_patch_note(std::span<const nlohmann::json> values, std::size_t& position);
// One record per value, in order, for the first `accounts_shown` values; each with its first
// `characters_shown` characters.
std::vector<AccountOverview> read_account_overviews(std::span<const nlohmann::json> values);

// The cabinet summary from the reply's "data" (any value; null gives the empty summary).
MeOverview read_me_overview(const nlohmann::json& data);

// Each appends one record to `out` as a compact JSON object.
void serialize_server_status(std::string& out, const ServerStatus& status);
void serialize_patch_note(std::string& out, const PatchNote& note);
void serialize_character(std::string& out, const Character& character);
void serialize_account_overview(std::string& out, const AccountOverview& account);

// The same forms into a writer, for records and lists that hold these.
void write_json(json::Writer& w, const ServerStatus& status);
void write_json(json::Writer& w, const PatchNote& note);
void write_json(json::Writer& w, const Character& character);
void write_json(json::Writer& w, const AccountOverview& account);

}  // namespace vy
