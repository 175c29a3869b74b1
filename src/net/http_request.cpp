/*
 * Builds a request as a plain value: a factory fixes method and address, then chained steps set
 * fields on that same object. Header steps add to the list, while the other steps overwrite what
 * an earlier call set. The steps check nothing; malformed headers are refused when the transfer
 * starts, which is also when has_secret is asked, once for all hops.
 */
#include "src/net/http_request.h"

#include "records/unicode_text.h"
#include "src/net/http_rules.h"

namespace vy {

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& h : headers)
        if (text::ascii_iequals(h.name, name)) return h.value;
    return std::nullopt;
}

HttpRequest HttpRequest::get(std::string url) {
    HttpRequest r;
    r.method = HttpMethod::get;
    r.url = std::move(url);
    return r;
}

HttpRequest HttpRequest::head(std::string url) {
    HttpRequest r;
    r.method = HttpMethod::head;
    r.url = std::move(url);
    return r;
}

HttpRequest HttpRequest::post(std::string url) {
    HttpRequest r;
    r.method = HttpMethod::post;
    r.url = std::move(url);
    return r;
}

// A name already present is not replaced: both lines are sent, and find_header reports the earlier
// one.
HttpRequest& HttpRequest::header(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value), false});
    return *this;
}

HttpRequest& HttpRequest::bearer(std::string_view token) {
    headers.push_back({"Authorization", "Bearer " + std::string(token), true});
    return *this;
}

// The body steps share one variant, so the last call wins; only a POST sends it.
HttpRequest& HttpRequest::json_body(std::string json_text) {
    body = Bytes{std::move(json_text), "application/json"};
    return *this;
}

HttpRequest& HttpRequest::bytes_body(std::string data, std::string content_type) {
    body = Bytes{std::move(data), std::move(content_type)};
    return *this;
}

HttpRequest& HttpRequest::multipart(std::vector<MultipartPart> parts) {
    body = std::move(parts);
    return *this;
}

HttpRequest& HttpRequest::query_pairs(std::vector<std::pair<std::string, std::string>> pairs) {
    query = std::move(pairs);
    return *this;
}

// Zero is a limit already used up: the request fails before it is sent.
HttpRequest& HttpRequest::total_timeout(HttpDuration limit) {
    timeout = limit;
    return *this;
}

HttpRequest& HttpRequest::connect_limit(HttpDuration limit) {
    connect_timeout = limit;
    return *this;
}

HttpRequest& HttpRequest::idle_read_timeout(HttpDuration limit) {
    read_timeout = limit;
    return *this;
}

HttpRequest& HttpRequest::from_offset(std::uint64_t offset) {
    range_from = offset;
    return *this;
}

HttpRequest& HttpRequest::max_body(std::uint64_t bytes) {
    body_limit = bytes;
    return *this;
}

HttpRequest& HttpRequest::secret() {
    carries_secret = true;
    return *this;
}

HttpRequest& HttpRequest::no_redirects() {
    follow_redirects = false;
    return *this;
}

HttpRequest& HttpRequest::redirects_only_where(std::function<bool(std::string_view url)> rule) {
    redirect_rule = std::move(rule);
    return *this;
}

// Headers added through header() are unmarked, so these names are caught by spelling. A secret in
// the address, query or body counts only after secret().
bool HttpRequest::has_secret() const {
    if (carries_secret) return true;
    for (const auto& h : headers) {
        if (h.sensitive || text::ascii_iequals(h.name, "authorization") ||
            text::ascii_iequals(h.name, "proxy-authorization") || text::ascii_iequals(h.name, "cookie"))
            return true;
    }
    return false;
}

}  // namespace vy
