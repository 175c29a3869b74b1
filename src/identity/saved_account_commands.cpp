/*
 * Passes the page's commands on to the saved-account functions, giving each the credential store
 * from the services and the password folder from the session.
 */
#include "src/identity/saved_account_commands.h"

#include "src/identity/saved_accounts.h"

namespace vy {

Result<std::vector<SavedAccount>> saved_accounts_list_command(SessionParts parts) {
    return saved_accounts_list(*parts.services.credentials, parts.session.saved_password_folder);
}

Result<void> saved_account_remove_command(SessionParts parts, const LoginArgs& args) {
    // Only the error is carried on; a removal that succeeded has no value to return to the page.
    if (auto removed =
            saved_account_remove(*parts.services.credentials, parts.session.saved_password_folder, args.login);
        !removed) {
        return std::move(removed).error();
    }
    return ok();
}

Result<SavedAccount> saved_account_save_command(SessionParts parts, const LoginPasswordArgs& args) {
    return saved_account_save(*parts.services.credentials, parts.session.saved_password_folder, args.login,
                              args.password);
}

}  // namespace vy
