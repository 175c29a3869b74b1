#include "src/identity/saved_account_commands.h"

#include "src/identity/saved_accounts.h"

namespace vy {

Result<std::vector<std::string>> saved_accounts_list_command(const Services& services) {
    return saved_accounts_list(*services.credentials);
}

Result<void> saved_account_remove_command(const Services& services, const LoginArgs& args) {
    if (auto removed = saved_account_remove(*services.credentials, args.login); !removed) {
        return std::move(removed).error();
    }
    return ok();
}

Result<std::string> saved_account_save_command(const Services& services, const LoginPasswordArgs& args) {
    auto saved = saved_account_save(*services.credentials, args.login, args.password);
    if (!saved) return std::move(saved).error();
    return std::move(*saved);
}

}  // namespace vy
