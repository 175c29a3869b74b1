/*
 * Holds the stateless helpers of a transfer: form encoding, header text checks, error texts, and
 * address handling through libcurl's URL parser. As a reply head arrives, trim cuts its lines;
 * once it is complete, is_redirect, resolve_location and origin_of help decide whether a redirect
 * is followed. An address or length that cannot be read gives none.
 */
#include "src/net/http_rules.h"

#include "records/unicode_text.h"

#include <curl/curl.h>

#include <algorithm>

namespace vy {
namespace http {
namespace {

// Escapes byte by byte, so a UTF-8 letter becomes several escapes. The loop variable must be
// unsigned, or bytes from 0x80 up could index kHex negatively: 0xD0 gives 13 and 0, hence "%D0".
void append_form_component(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
}

// A larger unit is used only when it divides evenly, so nothing is rounded: 1572864 gives 1536
// КиБ, 1500 stays in bytes.
std::string byte_amount(std::uint64_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " МиБ";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " КиБ";
    return std::to_string(bytes) + " байт";
}

struct UrlHandle {
    CURLU* u = curl_url();
    ~UrlHandle() { curl_url_cleanup(u); }
    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
        char* text = nullptr;
        if (curl_url_get(u, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    }
};

}  // namespace

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A bare "\r\n" trims to empty, which is how the transfer recognises the end of a head.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

Error send_error(const std::string& url, std::string cause) {
    return Error("error sending request for url (" + url + ")", Error(std::move(cause))).with_kind(ErrorKind::no_reply);
}

Error body_error(const std::string& url, std::string cause) {
    return Error("error reading response body for url (" + url + ")", Error(std::move(cause)))
        .with_kind(ErrorKind::reply_unread);
}

std::string body_too_large(std::uint64_t limit) { return "ответ сервера больше допустимых " + byte_amount(limit); }

std::optional<std::uint64_t> declared_length(const HttpResponseHead& head) {
    const auto length = head.header("content-length");
    if (!length || length->empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : *length) {
        if (c < '0' || c > '9') return std::nullopt;
        // Checked before multiplying: up to this bound, value * 10 plus any digit still fits, so
        // the length cannot wrap to a small one.
        if (value > (UINT64_MAX - 9) / 10) return UINT64_MAX;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<Origin> origin_of(const std::string& url) {
    UrlHandle h;
    if (h.u == nullptr || curl_url_set(h.u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = h.part(CURLUPART_SCHEME);
    auto host = h.part(CURLUPART_HOST);
    // The scheme's default port is filled in, so an https address without a port equals the same
    // one with :443.
    auto port = h.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return Origin{text::ascii_lower(*scheme), text::ascii_lower(*host), *port};
}

// `location` resolved against `base`, or none when it does not parse.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
    UrlHandle h;
    if (h.u == nullptr || curl_url_set(h.u, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // The handle must already hold base: libcurl then resolves a relative location against it.
    if (curl_url_set(h.u, CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
    return h.part(CURLUPART_URL);
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace http

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        // Even an empty pair writes "=", so non-empty out means a pair came before: {"a b",
        // "c&d"}, {"x", ""} give a+b=c%26d&x=.
        if (!out.empty()) out += '&';
        http::append_form_component(out, key);
        out += '=';
        http::append_form_component(out, value);
    }
    return out;
}

}  // namespace vy
