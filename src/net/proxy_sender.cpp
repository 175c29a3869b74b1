#include "src/net/proxy_sender.h"

#include <string>

namespace vy {
namespace {

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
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
    std::optional<nlohmann::json> body;
    if (!reply->body_error) body = parse_any_json(reply->body);
    return site_response_from(static_cast<std::uint16_t>(reply->status), body);
}

}  // namespace vy
