#pragma once
// The arguments of the page's commands, one record per command form, each with its declared field list:
// the keys the page sends, whether a key may be left out, the value's type, and how it is read.

#include "records/launcher_config.h"
#include "records/strict_json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vy {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

namespace json {
// "[a, b]": exactly two texts; "a tuple of size 2".
Failure read_value(const Document& doc, const Node& n, std::pair<std::string, std::string>& out);
}  // namespace json

// One argument of a command's record. An optional one reads as absent when its key is missing or null;
// `type` is the value's name in the page contract.
template <class A>
struct ArgField {
    std::string_view key;
    bool optional;
    std::string_view type;
    json::Failure (*read)(const nlohmann::json& value, A& out);
};

namespace detail {

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using record = R;
    using type = T;
};

template <class T>
struct Unoptional {
    using type = T;
    static constexpr bool optional = false;
};
template <class T>
struct Unoptional<std::optional<T>> {
    using type = T;
    static constexpr bool optional = true;
};

template <class T>
constexpr std::string_view arg_type_name() {
    if constexpr (std::is_same_v<T, std::string>)
        return "string";
    else if constexpr (std::is_same_v<T, bool>)
        return "boolean";
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return "integer";
    else if constexpr (std::is_same_v<T, float>)
        return "number";
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return "string[]";
    else if constexpr (std::is_same_v<T, TextPairs>)
        return "[string, string][]";
    else if constexpr (std::is_same_v<T, nlohmann::json>)
        return "json";
    else if constexpr (std::is_same_v<T, LauncherConfig>)
        return "LauncherConfig";
    else
        static_assert(!sizeof(T), "an argument type without a contract name");
}

// Any JSON value is taken as it came; everything else goes through the strict value readers.
template <auto Member, class A>
json::Failure read_arg(const nlohmann::json& value, A& out) {
    using T = typename MemberOf<decltype(Member)>::type;
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        out.*Member = value;
        return std::nullopt;
    } else {
        const json::Document doc = json::Document::from_value(value);
        if (doc.syntax_error()) return doc.syntax_error();
        return read_value(doc, *doc.root(), out.*Member);
    }
}

}  // namespace detail

// The field of `Member` under `key`; optional exactly when the member is a std::optional.
template <auto Member>
constexpr ArgField<typename detail::MemberOf<decltype(Member)>::record> arg(std::string_view key) {
    using Value = detail::Unoptional<typename detail::MemberOf<decltype(Member)>::type>;
    return {key, Value::optional, detail::arg_type_name<typename Value::type>(), &detail::read_arg<Member>};
}

// A command without arguments; whatever the page sends is ignored.
struct NoArgs {
    static constexpr std::array<ArgField<NoArgs>, 0> fields() { return {}; }
};

// save_config. With `fields` only the named fields of `config` are stored, on top of the configuration the
// back end holds then; without it `config` replaces the whole configuration.
struct SaveConfigArgs {
    LauncherConfig config;
    std::optional<std::vector<std::string>> changed;
    static constexpr auto fields() {
        return std::array{arg<&SaveConfigArgs::config>("config"), arg<&SaveConfigArgs::changed>("fields")};
    }
};

// set_local_client, set_performance_mode, set_reshade.
struct EnabledArgs {
    bool enabled = false;
    static constexpr auto fields() { return std::array{arg<&EnabledArgs::enabled>("enabled")}; }
};

// set_client.
struct ClientArgs {
    std::string client;
    static constexpr auto fields() { return std::array{arg<&ClientArgs::client>("client")}; }
};

// saved_account_remove.
struct LoginArgs {
    std::string login;
    static constexpr auto fields() { return std::array{arg<&LoginArgs::login>("login")}; }
};

// saved_account_save and the game-account commands.
struct LoginPasswordArgs {
    std::string login;
    std::string password;
    static constexpr auto fields() {
        return std::array{arg<&LoginPasswordArgs::login>("login"), arg<&LoginPasswordArgs::password>("password")};
    }
};

// auth_poll.
struct AuthPollArgs {
    std::string secret;
    static constexpr auto fields() { return std::array{arg<&AuthPollArgs::secret>("secret")}; }
};

// check_update.
struct CheckUpdateArgs {
    std::optional<bool> readonly;
    static constexpr auto fields() { return std::array{arg<&CheckUpdateArgs::readonly>("readonly")}; }
};

// play.
struct PlayArgs {
    std::optional<std::string> account;
    static constexpr auto fields() { return std::array{arg<&PlayArgs::account>("account")}; }
};

// set_client_language.
struct LanguageArgs {
    std::string lang;
    static constexpr auto fields() { return std::array{arg<&LanguageArgs::lang>("lang")}; }
};

// patch_notes.
struct PatchNotesArgs {
    std::optional<std::string> lang;
    static constexpr auto fields() { return std::array{arg<&PatchNotesArgs::lang>("lang")}; }
};

// set_sharpen.
struct SharpenArgs {
    float value = 0;
    static constexpr auto fields() { return std::array{arg<&SharpenArgs::value>("value")}; }
};

// site_get and site_auth_get.
struct SiteGetArgs {
    std::string path;
    std::optional<TextPairs> query;
    static constexpr auto fields() {
        return std::array{arg<&SiteGetArgs::path>("path"), arg<&SiteGetArgs::query>("query")};
    }
};

// site_auth_post; `body` is any JSON value, sent on as it came.
struct SitePostArgs {
    std::string path;
    nlohmann::json body;
    static constexpr auto fields() {
        return std::array{arg<&SitePostArgs::path>("path"), arg<&SitePostArgs::body>("body")};
    }
};

// submit_bug_report; `files` are paths the player picked.
struct BugReportArgs {
    std::string category;
    std::string subcategory;
    std::string title;
    std::string description;
    std::vector<std::string> files;
    static constexpr auto fields() {
        return std::array{arg<&BugReportArgs::category>("category"), arg<&BugReportArgs::subcategory>("subcategory"),
                          arg<&BugReportArgs::title>("title"), arg<&BugReportArgs::description>("description"),
                          arg<&BugReportArgs::files>("files")};
    }
};

// presence_set; `buttons` are [label, url] pairs.
struct PresenceArgs {
    std::string app_id;
    std::string details;
    std::string state_text;
    std::int64_t start = 0;
    TextPairs buttons;
    static constexpr auto fields() {
        return std::array{arg<&PresenceArgs::app_id>("appId"), arg<&PresenceArgs::details>("details"),
                          arg<&PresenceArgs::state_text>("stateText"), arg<&PresenceArgs::start>("start"),
                          arg<&PresenceArgs::buttons>("buttons")};
    }
};

// send_native_notification.
struct NotificationArgs {
    std::string title;
    std::string body;
    static constexpr auto fields() {
        return std::array{arg<&NotificationArgs::title>("title"), arg<&NotificationArgs::body>("body")};
    }
};

}  // namespace vy
