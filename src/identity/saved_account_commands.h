#pragma once
// The page's commands over the game passwords kept on this PC.

#include "src/app/dispatch.h"

namespace vy {

Result<std::vector<std::string>> saved_accounts_list_command(CommandContext& ctx);  // list of logins
Result<void> saved_account_remove_command(CommandContext& ctx, const LoginArgs& args);
Result<std::string> saved_account_save_command(CommandContext& ctx, const LoginPasswordArgs& args);  // the stored login

}  // namespace vy
