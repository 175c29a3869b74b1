#pragma once
// The reply envelope of the site's launcher endpoints, {ok, data, error}, and the two rules that turn a
// received reply into its payload or a failure. These are pure: the HTTP side sends the request, reads the
// body and hands status and body here; failures to send or to read the body are its own to report
// (as `server_reply_error(client text)` for the first rule, a `SiteError` of kind unavailable for the second).
//
// The reader's own error texts never leave this module's rules: the page and the log see only the texts
// below, so a hostile body cannot put words in front of the player.

#include "records/error.h"
#include "records/strict_json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vy {

// One reply of a launcher endpoint, over one payload type. A JSON null for `data` or `error` is absent.
// nlohmann::json as T stands for "any JSON value" (the password change).
template <class T>
struct Envelope {
    bool ok = false;
    std::optional<T> data;
    std::optional<std::string> error;

    bool operator==(const Envelope&) const = default;
};

// The failure of the rule that callers act on by kind.
struct SiteError {
    enum class Kind { unauthorised, unavailable, other };
    Kind kind = Kind::other;
    std::string text;
    // The kind of the failure the text came from: a network failure's kind rides along, so that the page is
    // told that failure's mark and never the client's text.
    ErrorKind cause = ErrorKind::unspecified;

    // "не авторизован: {}", "сайт недоступен: {}", or the text alone.
    std::string display() const;
    // display() as an error of the cause's kind, for the commands that answer with it.
    Error as_error() const;

    bool operator==(const SiteError&) const = default;
};

// 401 unauthorised; 408, 425, 429 and 500..599 unavailable; every other code other.
SiteError::Kind site_error_kind(std::uint16_t status);

// A payload or a SiteError.
template <class T>
using SiteResult = Result<T, SiteError>;

// The HTTP client's text for a body that is not the expected JSON.
inline constexpr std::string_view decode_body_text = "error decoding response body";
inline constexpr std::string_view empty_reply_text = "пустой ответ сервера";
// "ответ сервера: {}" around the HTTP client's text.
std::string server_reply_error(std::string_view client_text);
// "ошибка сервера (HTTP 503 Service Unavailable)".
std::string server_status_error(std::uint16_t status);
// "ответ сервера не разобран (HTTP 200)".
std::string unparsed_reply_error(std::uint16_t status);

namespace json {
// Any JSON value, as the untyped tree; a repeated key keeps its later value.
Failure read_value(const Document& doc, const Node& n, nlohmann::json& out);
}

namespace detail {
// An any-value payload nesting so deep that, with the envelope as the first level, it reaches 128 levels.
json::Failure check_any_payload_depth(const json::Document& doc, const json::Node& n);

template <class T>
json::Failure read_envelope_data(const json::Document& doc, const json::Node& n, Envelope<T>& out) {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        if (json::Failure f = check_any_payload_depth(doc, n)) return f;
    }
    return json::read_value(doc, n, out.data);
}
}  // namespace detail

// The field-list reader: object form in any key order, or the array form [ok, data, error].
template <class T>
json::Failure read_value(const json::Document& doc, const json::Node& n, Envelope<T>& out) {
    static constexpr std::array<json::FieldSpec<Envelope<T>>, 3> fields{{
        {"ok", true, json::read_member<&Envelope<T>::ok>},
        {"data", false, detail::read_envelope_data<T>, true},
        {"error", false, json::read_member<&Envelope<T>::error>, true},
    }};
    return json::read_record<Envelope<T>>(doc, n, out, fields, {"struct Envelope", "struct Envelope with 3 elements"});
}

// The complete body of a reply. The same call reads the bytes of a body and the text decoded from them;
// the bytes fail where a key or text is not valid UTF-8.
template <class T>
Result<Envelope<T>> deserialize_envelope(std::string_view body) {
    return json::read_root<Envelope<T>>(json::Document::parse(body));
}

// The rule of most site calls, on a reply that arrived: its status and its whole body as bytes.
// The status does not decide success; only the envelope does.
template <class T>
Result<T> read_envelope_reply(std::uint16_t status, std::string_view body) {
    const json::Document doc = json::Document::parse(body);
    Result<Envelope<T>> read = json::read_root<Envelope<T>>(doc);
    if (!read)
        return Error(server_reply_error(doc.too_many_values() ? json::too_many_values_text() : decode_body_text));
    Envelope<T>& envelope = *read;
    if (envelope.ok) {
        if (envelope.data) return std::move(*envelope.data);
        return Error(std::string(empty_reply_text));
    }
    if (envelope.error) return Error(std::move(*envelope.error));
    return Error(server_status_error(status));
}

// Bytes of a reply body as text: every invalid UTF-8 sequence becomes U+FFFD.
std::string reply_text(std::string_view body);

// The rule of the profile request and of the PC pass asked with a session, on a reply that arrived:
// its status and its whole body as bytes, which are read as text first (`reply_text`).
template <class T>
SiteResult<T> fetch_envelope_reply(std::uint16_t status, std::string_view body) {
    Result<Envelope<T>> read = deserialize_envelope<T>(reply_text(body));
    if (!read) {
        if (status >= 200 && status <= 299) return SiteError{SiteError::Kind::unavailable, unparsed_reply_error(status)};
        return SiteError{site_error_kind(status), "HTTP " + std::to_string(status)};
    }
    Envelope<T>& envelope = *read;
    if (envelope.ok) {
        if (envelope.data) return std::move(*envelope.data);
        return SiteError{SiteError::Kind::unavailable, std::string(empty_reply_text)};
    }
    return SiteError{site_error_kind(status),
                     envelope.error ? std::move(*envelope.error) : "HTTP " + std::to_string(status)};
}

}  // namespace vy
