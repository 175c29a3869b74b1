#include "src/net/proxy_sender.h"

#include <string>

namespace vy {
namespace {

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

SiteResponse unread_body_response(std::uint16_t status, std::string reason) {
    SiteResponse response = site_response_from(status, std::nullopt);
    response.error = std::move(reason);
    return response;
}

}  // namespace

SiteResponse site_response_from(std::uint16_t status, const std::optional<nlohmann::json>& body) {
    SiteResponse response;
    response.status = status;
    if (!body || !body->is_object()) return response;
    const auto ok = body->find("ok");
    response.ok = ok != body->end() && ok->is_boolean() && ok->get<bool>() && status < 400;
    if (const auto data = body->find("data"); data != body->end()) response.data = *data;
    response.error = text_member(*body, "error");
    response.code = text_member(*body, "code");
    return response;
}

Result<SiteResponse> send_proxy_request(const SiteLink& site, HttpRequest request) {
    request.total_timeout(proxy_timeout);
    auto reply = send_site_request(site, request);
    if (!reply) return std::move(reply).error();
    const auto status = static_cast<std::uint16_t>(reply->status);
    // A body that cannot be had counts as none, yet the page is told why: it shows `error` whenever `ok` is
    // false, and a reply cut off at its cap or refused for its size would otherwise read as a bare failure.
    if (reply->body_error) return unread_body_response(status, reply->body_error->chain());
    auto body = parse_any_json(reply->body);
    if (!body) {
        // Text that is not JSON at all is the site's own affair; the page sees it as no body.
        if (body.error().display() == decode_body_text) return site_response_from(status, std::nullopt);
        return unread_body_response(status, body.error().display());
    }
    return site_response_from(status, std::move(*body));
}

}  // namespace vy
