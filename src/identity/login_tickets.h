#pragma once
// The one-time credentials play asks for before it starts the client: login tickets for the saved game
// accounts, and a game token for the account chosen for the launch. Nothing here stores or logs them.

#include "records/error.h"
#include "records/login_ticket.h"
#include "src/net/site_request.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vy {

inline constexpr std::string_view invalid_game_token_error = "Неверный формат токена входа / Invalid game token format";

using SavedAccounts = std::vector<std::pair<std::string, std::string>>;  // (login, password)

// {"saved":[{"login","password"},...]}, also for no accounts.
std::string login_tickets_body(const SavedAccounts& saved);

Result<LoginTickets> fetch_login_tickets(const SiteLink& site, std::string_view access_token, const SavedAccounts& saved);
Result<std::string> fetch_game_token(const SiteLink& site, std::string_view access_token, std::string_view account);

}  // namespace vy
