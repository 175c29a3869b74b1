/*
 * Turns a command from the page into one HTTP request to the site and returns what
 * send_proxy_request makes of it. Both GET commands run through proxy_get and differ in the allow
 * list they pass and in whether a token is attached; the POST command takes the same steps itself,
 * with a JSON body. A refusal returns before the token is looked up or a request is built, so keep
 * the checks first.
 */
#include "src/site/site_proxy.h"

#include "src/identity/access_token.h"
#include "src/net/proxy_sender.h"
#include "src/site/site_allow_list.h"

namespace vy {
namespace {

// The GET commands: the list and the query rule first, then the token when the list needs one.
Result<SiteResponse> proxy_get(SessionParts parts, const SiteGetArgs& args, bool (*allowed)(std::string_view),
                               bool signed_in) {
    const std::string& path = args.path;
    // A null query becomes an empty list, so the check and the request need no separate case for
    // it.
    const TextPairs query = args.query.value_or(TextPairs{});
    // A refused query gives the same error as a refused path, and the text names only the path.
    if (!allowed(path) || !check_site_query(query)) return Error(refused_request_error(path));
    std::optional<std::string> token;
    if (signed_in) {
        auto current = current_access_token(parts, sign_in_needed_text);
        if (!current) return std::move(current).error();
        token = std::move(*current);
    }
    const SiteLink site = site_link(parts.services, parts.configuration);
    HttpRequest request = HttpRequest::get(site.api_url(path));
    request.query_pairs(query).max_body(site_reply_limit);
    // Empty for site_get, whose request therefore carries no token.
    if (token) request.bearer(*token);
    return send_proxy_request(site, std::move(request));
}

}  // namespace

std::string refused_request_error(std::string_view path) { return "запрос не разрешён: " + excerpt(path); }

Result<SiteResponse> site_get(SessionParts parts, const SiteGetArgs& args) {
    return proxy_get(parts, args, is_allowed_public_path, false);
}

Result<SiteResponse> site_auth_get(SessionParts parts, const SiteGetArgs& args) {
    return proxy_get(parts, args, is_allowed_auth_get_path, true);
}

Result<SiteResponse> site_auth_post(SessionParts parts, const SitePostArgs& args) {
    const std::string& path = args.path;
    if (!is_allowed_auth_post_path(path)) return Error(refused_request_error(path));
    auto token = current_access_token(parts, sign_in_needed_text);
    if (!token) return std::move(token).error();
    const SiteLink site = site_link(parts.services, parts.configuration);
    json::Writer body;
    write_json_value(body, args.body);
    HttpRequest request = HttpRequest::post(site.api_url(path));
    request.bearer(*token).json_body(body.take()).max_body(site_reply_limit);
    return send_proxy_request(site, std::move(request));
}

}  // namespace vy
