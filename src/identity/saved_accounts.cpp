#include "src/identity/saved_accounts.h"

#include "records/unicode_text.h"
#include "src/identity/session.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace vy {

std::optional<std::string> saved_login_form(std::string_view login) {
    std::string saved = text::to_lower_full(text::trim_white_space(login));
    const bool valid = !saved.empty() && saved.size() <= 14 &&
                       std::all_of(saved.begin(), saved.end(), [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
                       });
    if (!valid) return std::nullopt;
    return saved;
}

Result<void> store_saved_account(platform::CredentialStore& store, std::string login, std::string password) {
    // The player asked for this write: a keyring without a default collection may make one now.
    auto r = cred_write(store, saved_account_target(login), login, password, platform::MissingCollection::create);
    if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
    return r;
}

Result<void> delete_saved_account(platform::CredentialStore& store, std::string login) {
    return cred_delete(store, saved_account_target(login));
}

Result<std::string> saved_account_save(platform::CredentialStore& store, std::string_view login,
                                       std::string_view password) {
    auto saved = saved_login_form(login);
    if (!saved) return Error(std::string(saved_login_error));
    if (password.empty() || password.size() > 64) return Error(std::string(saved_password_error));
    if (auto r = store_saved_account(store, *saved, std::string(password)); !r) return std::move(r).error();
    return std::move(*saved);
}

std::vector<std::string> saved_accounts_list(platform::CredentialStore& store) { return saved_account_logins(store); }

Result<void> saved_account_remove(platform::CredentialStore& store, std::string_view login) {
    return delete_saved_account(store, std::string(login));
}

}  // namespace vy
