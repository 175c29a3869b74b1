/*
 * Requests to the site are built, sent and checked here. A link joins the shared client, the
 * trusted endpoints and a trimmed base, and makes requests that already carry the time and size
 * limits. Sending takes a share of the reply budget, which then travels inside the reply until its
 * body has been read. The stricter checks for untyped JSON build on that same send.
 */
#include "src/net/site_request.h"

#include "records/http_status.h"
#include "src/core/config_store.h"

namespace vy {

std::string trim_site_base(std::string_view api_base) {
    while (api_base.ends_with('/')) api_base.remove_suffix(1);
    return std::string(api_base);
}

std::string untrusted_base_error(std::string_view base) { return "недоверенный api_base: " + std::string(base); }

std::string SiteLink::url(std::string_view path) const { return base + "/api/launcher" + std::string(path); }

HttpRequest SiteLink::get(std::string_view path) const {
    HttpRequest request = HttpRequest::get(url(path));
    request.total_timeout(site_timeout).max_body(site_reply_limit);
    return request;
}

HttpRequest SiteLink::post(std::string_view path) const {
    HttpRequest request = HttpRequest::post(url(path));
    request.total_timeout(site_timeout).max_body(site_reply_limit);
    return request;
}

std::string SiteLink::api_url(std::string_view path) const { return base + std::string(path); }

bool SiteLink::trusted() const { return is_trusted_url(base, *endpoints); }

SiteLink site_link(const HttpClient& http, const Endpoints& endpoints, std::string_view api_base) {
    // The link keeps bare pointers to the client and the endpoints, so both must outlive it; only
    // the base is its own copy.
    return SiteLink{&http, &endpoints, trim_site_base(api_base)};
}

SiteLink site_link(const Services& services, Configuration& configuration) {
    // Returns the string by value, so the copy is complete before the lock is released.
    const std::string base = configuration.launcher_config.with([](const LauncherConfig& c) { return c.api_base; });
    return site_link(services.http_client, services.endpoints, base);
}

Result<SiteReply> send_site_request(const SiteLink& site, const HttpRequest& request) {
    if (request.has_secret() && !site.trusted()) return Error(untrusted_base_error(site.base));
    std::optional<ReplyBudget::Hold> share;
    // Can run more than once for one reply, as when a body of undeclared length outgrows its small
    // share. Each call may block in the budget's queue until the deadline, and an empty result
    // means that no room came in time.
    auto reply = site.http->send(request, {}, [&share](std::uint64_t needed, std::uint64_t most, HttpDeadline until) {
        auto room = site_reply_budget().take(needed, most, until);
        if (!room) return std::optional<std::uint64_t>();
        // The room it grew into is held before the smaller one goes back.
        share.reset();
        share.emplace(std::move(*room));
        return std::optional<std::uint64_t>(share->bytes());
    });
    if (!reply) return std::move(reply).error();
    return SiteReply(std::move(*reply), std::move(share));
}

Error unread_reply_error(const Error& body_error) {
    return Error(server_reply_error(body_error.display())).with_kind(body_error.kind());
}

SiteError site_unavailable(const Error& failure) {
    return SiteError{SiteError::Kind::unavailable, failure.display(), failure.kind()};
}

Result<nlohmann::json> parse_any_json(std::string_view body) {
    const json::Document doc = json::Document::parse(body);
    auto value = json::read_root<nlohmann::json>(doc);
    // Must come before the test for a missing value: send_proxy_request treats not_json as no body
    // at all, but shows the page the text of any other error.
    if (doc.too_many_values()) return Error(server_reply_error(json::too_many_values_text()));
    if (!value) return Error(std::string(decode_body_text)).with_kind(ErrorKind::not_json);
    return value;
}

Result<SiteReply> plain_json_reply(const SiteLink& site, const HttpRequest& request, std::string_view what) {
    auto reply = send_site_request(site, request);
    if (!reply) return std::move(reply).error();
    // The status is judged before the body, so a 502 whose body also broke off is reported as the
    // 502.
    if (reply->status < 200 || reply->status > 299) {
        return Error(std::string(what) + " HTTP " + status_with_reason(static_cast<std::uint16_t>(reply->status)));
    }
    if (reply->body_error) return std::move(*reply->body_error);
    return reply;
}

std::string loggable_site_text(std::string_view text) {
    constexpr std::size_t cap = 500;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        if (lead >= 0xF0) {
            len = 4;
        } else if (lead >= 0xE0) {
            len = 3;
        } else if (lead >= 0xC0) {
            len = 2;
        }
        len = std::min(len, text.size() - i);
        std::string_view piece = text.substr(i, len);
        if (piece == "\r") piece = "\\r";
        if (piece == "\n") piece = "\\n";
        // Counts the piece as written, so an escaped line break takes two bytes. With 499 bytes
        // out, a two-byte letter would make 501, so the text ends at 499.
        if (out.size() + piece.size() > cap) break;
        out += piece;
        i += len;
    }
    return out;
}

}  // namespace vy
