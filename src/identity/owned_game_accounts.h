#pragma once
// The game accounts the site lists for the signed-in profile, read by the page's account commands and by
// the launch when it checks which saved logins are the player's own.

#include "records/error.h"
#include "records/site_payloads.h"
#include "src/net/site_request.h"

#include <string_view>
#include <vector>

namespace vy {

// The profile's game accounts in the site's order; the caller gives the base and the token.
Result<std::vector<GameAccount>> fetch_game_accounts(const SiteLink& site, std::string_view access_token);

}  // namespace vy
