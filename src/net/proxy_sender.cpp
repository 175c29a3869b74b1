#include "src/net/proxy_sender.h"

#include "src/core/log.h"
#include "src/net/failure_mark.h"
#include "src/net/reply_budget.h"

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

SiteResponse site_response_from(std::uint16_t status, std::optional<nlohmann::json> body) {
    SiteResponse response;
    response.status = status;
    if (!body || !body->is_object()) return response;
    const auto ok = body->find("ok");
    response.ok = ok != body->end() && ok->is_boolean() && ok->get<bool>() && status < 400;
    // Moved, not copied: a large reply's values would otherwise be held twice.
    if (const auto data = body->find("data"); data != body->end()) response.data = std::move(*data);
    response.error = text_member(*body, "error");
    response.code = text_member(*body, "code");
    return response;
}

Result<SiteResponse> send_proxy_request(const SiteLink& site, HttpRequest request) {
    request.total_timeout(proxy_timeout);
    auto reply = send_site_request(site, request);
    if (!reply) return std::move(reply).error();
    const auto status = static_cast<std::uint16_t>(reply->status);
    // A body that cannot be had counts as none, yet the page is told so by the mark: it shows `error` whenever
    // `ok` is false, and a reply cut off at its cap would otherwise read as a bare failure. Why goes to the log.
    if (reply->body_error) {
        log_line("site reply unread: " + reply->body_error->chain());
        const bool no_reply = reply->body_error->kind() == ErrorKind::no_reply;
        return unread_body_response(status, std::string(no_reply ? no_reply_mark : reply_unread_mark));
    }
    // Read into values within the budget of replies held at once: the tree costs several times the bytes.
    return reply->read_body([status](std::string_view bytes) {
        auto body = parse_any_json(bytes);
        if (!body) {
            // Text that is not JSON at all is the site's own affair; the page sees it as no body.
            if (body.error().kind() == ErrorKind::not_json) return site_response_from(status, std::nullopt);
            return unread_body_response(status, body.error().display());
        }
        return site_response_from(status, std::move(*body));
    });
}

}  // namespace vy
