/*
 * Supplies the parts of the envelope rules that do not depend on the payload type: the failure
 * texts, the sorting of status codes into kinds, the depth check and the reader for untyped
 * payloads. The templates in the header call these once a reply has arrived. For an untyped
 * payload the depth check runs before the value is read.
 */
#include "records/site_envelope.h"

#include "records/http_status.h"
#include "records/unicode_text.h"

#include <algorithm>

namespace vy {

std::string SiteError::display() const {
    switch (kind) {
        case Kind::unauthorised: return "не авторизован: " + text;
        case Kind::unavailable: return "сайт недоступен: " + text;
        case Kind::other: break;
    }
    return text;
}

Error SiteError::as_error() const { return Error(display()).with_kind(cause); }

// A 404 ends as `other`, so display() shows its text without a prefix, while a 503 gets the prefix
// for an unavailable site.
SiteError::Kind site_error_kind(std::uint16_t status) {
    if (status == 401) return SiteError::Kind::unauthorised;
    if (status == 408 || status == 425 || status == 429) return SiteError::Kind::unavailable;
    if (status >= 500 && status <= 599) return SiteError::Kind::unavailable;
    return SiteError::Kind::other;
}

std::string server_reply_error(std::string_view client_text) { return "ответ сервера: " + std::string(client_text); }

std::string server_status_error(std::uint16_t status) {
    return "ошибка сервера (HTTP " + status_with_reason(status) + ")";
}

std::string unparsed_reply_error(std::uint16_t status) {
    return "ответ сервера не разобран (HTTP " + std::to_string(status) + ")";
}

std::string reply_text(std::string_view body) { return text::from_utf8_lossy(body); }

namespace {

// Container levels of a value: 0 for a scalar, 1 for [] or {}.
std::size_t nesting_levels(const json::Node& n) {
    if (n.kind != json::Node::Kind::array && n.kind != json::Node::Kind::object) return 0;
    std::size_t deepest = 0;
    // [[1], 2] gives 2: the inner array counts 1, the scalar 0, and the outer array adds one to
    // the deeper of them.
    for (const json::Node& item : n.items) deepest = std::max(deepest, nesting_levels(item));
    return deepest + 1;
}

// With the envelope as the first level, 128 levels are refused.
constexpr std::size_t any_payload_levels_limit = 127;

}  // namespace

namespace detail {
json::Failure check_any_payload_depth(const json::Document& doc, const json::Node& n) {
    // A payload of 126 levels passes, as the envelope makes it 127; one of 127 would make 128 and
    // is refused.
    if (nesting_levels(n) >= any_payload_levels_limit) return "recursion limit exceeded" + doc.at(n.end);
    return std::nullopt;
}
}  // namespace detail

namespace json {

// The tree grows in a local value and is moved to `out` at the very end, so a failure at any depth
// leaves the caller's value as it was. A null node needs no assignment, since a fresh
// nlohmann::json is already null.
Failure read_value(const Document& doc, const Node& n, nlohmann::json& out) {
    nlohmann::json value;
    switch (n.kind) {
        case Node::Kind::null: break;
        case Node::Kind::boolean: value = n.boolean; break;
        case Node::Kind::unsigned_int: value = n.unsigned_value; break;
        case Node::Kind::negative_int: value = n.negative_value; break;
        case Node::Kind::floating: value = n.float_value; break;
        case Node::Kind::string: value = n.text; break;
        case Node::Kind::array:
            value = nlohmann::json::array();
            for (const Node& item : n.items) {
                nlohmann::json element;
                if (Failure f = read_value(doc, item, element)) return f;
                value.push_back(std::move(element));
            }
            break;
        case Node::Kind::object:
            value = nlohmann::json::object();
            for (std::size_t i = 0; i < n.keys.size(); ++i) {
                // There can be more keys than items when the input ends after a key; this keeps
                // the index within `items`.
                if (i >= n.items.size()) return detail::broken_off(doc);
                nlohmann::json member;
                if (Failure f = read_value(doc, n.items[i], member)) return f;
                // Assignment through [] overwrites: {"a":1,"a":2} ends with 2. The earlier value
                // is still read, so an error in it fails the whole read.
                value[n.keys[i]] = std::move(member);
            }
            break;
    }
    // Tested after the children, so a failure inside a nested value is reported before that of its
    // container.
    if (!n.complete) return detail::broken_off(doc);
    out = std::move(value);
    return std::nullopt;
}

}  // namespace json
}  // namespace vy
