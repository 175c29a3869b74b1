#pragma once
// The request side of the site's launcher endpoints, shared by every command that talks to the site:
// the address (the configured base without trailing "/", then "/api/launcher" and the path), the 15 s limit,
// the bearer header, the trust rule for requests that carry a secret, and the two envelope rules over a
// reply that arrived (records/site_envelope.h).
//
// A request carrying a secret (a bearer token, a session token, a password) goes only to a trusted base:
// an untrusted one, say from a hand-edited config.json, is refused before anything is sent.

#include "records/error.h"
#include "records/site_envelope.h"
#include "src/core/configuration.h"
#include "src/core/endpoints.h"
#include "src/net/http_client.h"
#include "src/net/reply_budget.h"
#include "src/net/services.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vy {

inline constexpr std::chrono::seconds site_timeout{15};
// Most bytes kept of one site reply (JSON of the launcher endpoints and of the proxied paths).
inline constexpr std::uint64_t site_reply_limit = 4 * 1024 * 1024;

// The configured base with every trailing "/" removed.
std::string trim_site_base(std::string_view api_base);

// "недоверенный api_base: {}"
std::string untrusted_base_error(std::string_view base);

// One way to the site: the shared client, the trusted hosts and the trimmed base.
struct SiteLink {
    const HttpClient* http = nullptr;
    const Endpoints* endpoints = nullptr;
    std::string base;

    // base + "/api/launcher" + path (path begins with "/").
    std::string url(std::string_view path) const;
    // base + path, for any path of the site's API (path begins with "/").
    std::string api_url(std::string_view path) const;
    // A request to `path` with the 15 s limit.
    HttpRequest get(std::string_view path) const;
    HttpRequest post(std::string_view path) const;
    bool trusted() const;
};

SiteLink site_link(const HttpClient& http, const Endpoints& endpoints, std::string_view api_base);
// Reads api_base under the configuration lock, released at once.
SiteLink site_link(const Services& services, Configuration& configuration);

// A reply of the site: its status and head, and its body, which nothing reaches but read_body. Every site
// reply is received and read into values within the site's budget of replies held at once
// (reply_budget.h): its share was taken before its body was received, and a large one gives its memory
// back once read, whatever its reader keeps of it.
class SiteReply : public HttpResponseHead {
public:
    SiteReply(HttpResponse response, std::optional<ReplyBudget::Hold> share)
        : HttpResponseHead(std::move(static_cast<HttpResponseHead&>(response))),
          body_error(std::move(response.body_error)),
          body_(std::move(response.body)),
          share_(std::move(share)) {
        // A body that brought less than its share might have (no declared length) holds only its bytes.
        if (share_) share_->keep_only(body_.size());
    }

    // Set when the status arrived but the body could not be read whole; the body is then empty.
    std::optional<Error> body_error;

    // What `read` (a function of the bytes) makes of the body, read while the reply's share is held. The
    // body and whatever `read` made on the way are let go before the share is given back, so a large
    // reply's memory goes back to the system with it; only the result stays. The body is read once: a
    // second read sees none.
    template <class Read>
    auto read_body(Read&& read) {
        std::string body = std::move(body_);
        std::string().swap(body_);
        const ReplyBudget::Hold share =
            share_ ? std::move(*share_) : *site_reply_budget().take(body.size(), body.size());
        share_.reset();
        auto result = std::forward<Read>(read)(std::string_view(body));
        std::string().swap(body);
        return result;
    }

private:
    std::string body_;
    std::optional<ReplyBudget::Hold> share_;
};

// Sends as it is; the HTTP client's text on failure. A request that carries a secret (see
// HttpRequest::has_secret) is refused with untrusted_base_error when the base is not trusted. The reply's
// body is received only once its share of the site's budget is held.
Result<SiteReply> send_site_request(const SiteLink& site, const HttpRequest& request);

// "ответ сервера: {}" around the client's text of a body that could not be had, of that failure's kind.
Error unread_reply_error(const Error& body_error);
// A site that could not be heard (nothing arrived, or the body broke off): unavailable, with the client's
// text and the failure's kind.
SiteError site_unavailable(const Error& failure);

// The rule of most site calls: the HTTP client's text when nothing arrived, unread_reply_error when the body
// broke off, otherwise read_envelope_reply.
template <class T>
Result<T> read_envelope(const SiteLink& site, const HttpRequest& request) {
    auto reply = send_site_request(site, request);
    if (!reply) return std::move(reply).error();
    if (reply->body_error) return unread_reply_error(*reply->body_error);
    const auto status = static_cast<std::uint16_t>(reply->status);
    return reply->read_body([status](std::string_view body) { return read_envelope_reply<T>(status, body); });
}

// The rule of the profile and of the PC pass with a session: nothing arrived or the body broke off is
// unavailable; a refused base is other; otherwise fetch_envelope_reply.
template <class T>
SiteResult<T> fetch_envelope(const SiteLink& site, const HttpRequest& request) {
    if (request.has_secret() && !site.trusted())
        return SiteError{SiteError::Kind::other, untrusted_base_error(site.base)};
    auto reply = send_site_request(site, request);
    if (!reply) return site_unavailable(reply.error());
    if (reply->body_error) return site_unavailable(*reply->body_error);
    const auto status = static_cast<std::uint16_t>(reply->status);
    return reply->read_body([status](std::string_view body) { return fetch_envelope_reply<T>(status, body); });
}

// Any JSON value making up a whole body (at most 128 levels deep and max_value_count values, only white
// space around it). The client's decoding text for a body that is empty or not JSON; "ответ сервера: {}"
// around the reader's text for one holding more values than the reader takes.
Result<nlohmann::json> parse_any_json(std::string_view body);

// The checks of the site's untyped replies before their body is read: the HTTP client's text when nothing
// arrived or the body broke off; "{what} HTTP {status}" with the reason phrase for a status outside 200..299.
Result<SiteReply> plain_json_reply(const SiteLink& site, const HttpRequest& request, std::string_view what);

// The rule of the site's untyped replies: plain_json_reply's texts; the client's decoding text for a body that
// is not JSON; otherwise what `read` makes of the body's value (a Result<T>), which lasts only while it reads.
template <class Read>
auto read_plain_json(const SiteLink& site, const HttpRequest& request, std::string_view what, Read&& read)
    -> decltype(read(std::declval<const nlohmann::json&>())) {
    auto reply = plain_json_reply(site, request, what);
    if (!reply) return std::move(reply).error();
    return reply->read_body([&read](std::string_view body) -> decltype(read(std::declval<const nlohmann::json&>())) {
        auto value = parse_any_json(body);
        if (!value) return std::move(value).error();
        return read(*value);
    });
}

// A site text made fit for one log line: CR and LF written as "\r" and "\n", at most 500 bytes (never cut
// inside a UTF-8 sequence).
std::string loggable_site_text(std::string_view text);

}  // namespace vy
