#pragma once
// What one request of the HTTP client is: method, address, query pairs, headers, body and limits, put together
// by builder steps. Nothing here sends; the client (src/net/http_client.h) does.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vy {

using HttpDuration = std::chrono::milliseconds;
// When a request's total time is up; none: it has no limit.
using HttpDeadline = std::optional<std::chrono::steady_clock::time_point>;

enum class HttpMethod { get, head, post };

struct HttpHeader {
    std::string name;
    std::string value;
    // A sensitive header is a secret: it limits redirects to the request's origin.
    bool sensitive = false;
};

using HttpHeaders = std::vector<HttpHeader>;

// The value of the first header named `name` (compared without regard to ASCII case).
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

struct MultipartPart {
    std::string name;
    std::string data;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
};

struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    std::string url;
    // Appended to the address as application/x-www-form-urlencoded pairs, in order.
    std::vector<std::pair<std::string, std::string>> query;
    HttpHeaders headers;
    // The body of a POST: nothing, bytes with their content type, or a multipart form.
    struct Bytes {
        std::string data;
        std::string content_type;
    };
    std::variant<std::monostate, Bytes, std::vector<MultipartPart>> body;
    // Total time from connecting to the last byte of the body; none: no limit.
    std::optional<HttpDuration> timeout;
    // Time allowed for connecting; none: the client's setting.
    std::optional<HttpDuration> connect_timeout;
    // Longest wait for the next bytes of the reply; none: no limit.
    std::optional<HttpDuration> read_timeout;
    // Ask for the bytes from this offset to the end ("Range: bytes={offset}-").
    std::optional<std::uint64_t> range_from;
    // The request carries a secret outside the headers (a password in its body).
    bool carries_secret = false;
    // False: a redirect reply is the final reply, even one within the request's origin.
    bool follow_redirects = true;
    // When set, a redirect is followed only to an address this admits; one it refuses is the final reply.
    std::function<bool(std::string_view url)> redirect_rule;
    // Most bytes of a reply that `send` keeps in memory; a longer reply is refused (a streamed one has none).
    std::uint64_t body_limit = default_body_limit;

    static constexpr std::uint64_t default_body_limit = 4 * 1024 * 1024;

    static HttpRequest get(std::string url);
    static HttpRequest head(std::string url);
    static HttpRequest post(std::string url);

    // Builder steps; each returns the request for chaining.
    HttpRequest& header(std::string name, std::string value);
    // "Authorization: Bearer {token}", marked sensitive.
    HttpRequest& bearer(std::string_view token);
    HttpRequest& json_body(std::string json_text);
    HttpRequest& bytes_body(std::string data, std::string content_type);
    HttpRequest& multipart(std::vector<MultipartPart> parts);
    HttpRequest& query_pairs(std::vector<std::pair<std::string, std::string>> pairs);
    HttpRequest& total_timeout(HttpDuration limit);
    HttpRequest& connect_limit(HttpDuration limit);
    HttpRequest& idle_read_timeout(HttpDuration limit);
    HttpRequest& from_offset(std::uint64_t offset);
    HttpRequest& secret();
    HttpRequest& no_redirects();
    HttpRequest& redirects_only_where(std::function<bool(std::string_view url)> rule);
    HttpRequest& max_body(std::uint64_t bytes);

    // Whether redirects must stay within the request's origin.
    bool has_secret() const;
};

}  // namespace vy
