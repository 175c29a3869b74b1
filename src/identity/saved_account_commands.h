#pragma once
// The page's commands over the game passwords kept on this PC.

#include "records/command_args.h"
#include "records/command_results.h"
#include "records/error.h"
#include "src/identity/session_parts.h"

#include <string>
#include <vector>

namespace vy {

// The saved logins, each with where its password is kept.
Result<std::vector<SavedAccount>> saved_accounts_list_command(SessionParts parts);
Result<void> saved_account_remove_command(SessionParts parts, const LoginArgs& args);
// The stored login and where its password is kept.
Result<SavedAccount> saved_account_save_command(SessionParts parts, const LoginPasswordArgs& args);

}  // namespace vy
