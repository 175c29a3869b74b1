/*
 * Reads the account list from the site with the bearer token and hands it on unfiltered, or
 * returns the envelope's error.
 */
#include "src/identity/owned_game_accounts.h"

#include <utility>

namespace vy {

Result<std::vector<GameAccount>> fetch_game_accounts(const SiteLink& site, std::string_view access_token) {
    HttpRequest request = site.get("/game-accounts");
    request.bearer(access_token);
    auto reply = read_envelope<AccountsData>(site, request);
    if (!reply) return std::move(reply).error();
    return std::move(reply->accounts);
}

}  // namespace vy
