#pragma once
// The page's three ways to the site: site_get (public GET), site_auth_get and site_auth_post (with the
// player's access token). A request goes out only when its path is on the command's list and its query
// passes; the token is asked for only after that, and goes only to the listed paths of the configured base.

#include "records/command_results.h"
#include "records/error.h"
#include "records/command_args.h"
#include "src/identity/session_parts.h"

#include <string>
#include <string_view>

namespace vy {

// "запрос не разрешён: {path}"
std::string refused_request_error(std::string_view path);
// The text of a signed-in site command that finds no access token.
inline constexpr std::string_view sign_in_needed_text = "нужен вход в лаунчер";

// site_get: path, query (pairs or null).
Result<SiteResponse> site_get(SessionParts parts, const SiteGetArgs& args);
// site_auth_get: path, query (pairs or null).
Result<SiteResponse> site_auth_get(SessionParts parts, const SiteGetArgs& args);
// site_auth_post: path, body (any JSON value).
Result<SiteResponse> site_auth_post(SessionParts parts, const SitePostArgs& args);

}  // namespace vy
