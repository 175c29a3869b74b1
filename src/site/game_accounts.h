#pragma once
// The player's game accounts on the site: listing, creating, linking with a password, and changing a
// password. Passwords travel only in request bodies to a trusted base; nothing here logs or stores them.

#include "records/command_args.h"
#include "records/error.h"
#include "records/site_payloads.h"
#include "src/identity/owned_game_accounts.h"
#include "src/identity/session_parts.h"
#include "src/net/site_request.h"

#include <string>
#include <string_view>
#include <vector>

namespace vy {

inline constexpr std::string_view game_accounts_sign_in_text = "Сначала войдите в лаунчер";

// One path segment: every byte but ASCII letters, digits and "-._~" becomes "%XX" (upper-case hex), so a
// login can never add a segment, a query or a fragment.
std::string encode_path_segment(std::string_view text);

Result<std::vector<GameAccount>> list_game_accounts(SessionParts parts);
Result<std::string> create_game_account(SessionParts parts, const LoginPasswordArgs& args);
Result<std::string> claim_game_account(SessionParts parts, const LoginPasswordArgs& args);
Result<void> change_game_account_password(SessionParts parts, const LoginPasswordArgs& args);

}  // namespace vy
