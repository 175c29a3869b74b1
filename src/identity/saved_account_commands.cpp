#include "src/identity/saved_account_commands.h"

#include "src/app/app_state.h"
#include "src/identity/saved_accounts.h"

namespace vy {

Result<std::vector<std::string>> saved_accounts_list_command(CommandContext& ctx) {
    return saved_accounts_list(*ctx.state.credentials);
}

Result<void> saved_account_remove_command(CommandContext& ctx, const LoginArgs& args) {
    if (auto removed = saved_account_remove(*ctx.state.credentials, args.login); !removed) {
        return std::move(removed).error();
    }
    return ok();
}

Result<std::string> saved_account_save_command(CommandContext& ctx, const LoginPasswordArgs& args) {
    auto saved = saved_account_save(*ctx.state.credentials, args.login, args.password);
    if (!saved) return std::move(saved).error();
    return std::move(*saved);
}

}  // namespace vy
