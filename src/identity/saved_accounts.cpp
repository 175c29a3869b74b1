#include "src/identity/saved_accounts.h"

#include "platform/file_ops.h"
#include "platform/protect.h"
#include "records/unicode_text.h"
#include "src/identity/session.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace vy {

std::optional<std::string> saved_login_form(std::string_view login) {
    std::string saved = text::to_lower_full(text::trim_white_space(login));
    const bool valid = !saved.empty() && saved.size() <= 14 && std::all_of(saved.begin(), saved.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    });
    if (!valid) return std::nullopt;
    return saved;
}

namespace {

Error file_error(std::string_view what, Error system_error) {
    return Error(std::string(credential_store_prefix) + std::string(what), std::move(system_error));
}

}  // namespace

Result<SecretPlace> store_saved_account(platform::CredentialStore& store, const std::filesystem::path& folder,
                                        std::string login, std::string password) {
    const auto file = saved_password_file(folder, login);
    Result<SecretPlace> result = SecretPlace::keyring;
    if (!file) {
        result = Error(std::string(saved_login_error));
    } else if (auto kept = keep_secret(store, SecretHome{saved_account_target(login), login, *file}, password); !kept) {
        result = file_error("служба паролей не приняла пароль, а файл пароля не записан", std::move(kept).error());
    } else if (kept->file_left) {
        result = file_error("пароль сохранён, но прежний остался в файле", std::move(*kept->file_left));
    } else {
        result = kept->place;
    }
    if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
    return result;
}

Result<void> delete_saved_account(platform::CredentialStore& store, const std::filesystem::path& folder,
                                  std::string login) {
    bool file_removed = false;
    if (const auto file = saved_password_file(folder, login); file && !platform::is_missing(*file)) {
        if (auto removed = platform::remove_secret_file(*file); !removed) {
            return file_error("файл пароля не удалён", std::move(removed).error());
        }
        file_removed = true;
    }
    auto r = cred_delete(store, saved_account_target(login));
    if (!r && file_removed) {
        // The file was the login's one place, or the keyring is not there to hold another.
        const auto status = platform::credential_status_of(r.error());
        if (status == platform::CredentialStatus::not_found || status == platform::CredentialStatus::unavailable) {
            return ok();
        }
    }
    return r;
}

Result<SavedAccount> saved_account_save(platform::CredentialStore& store, const std::filesystem::path& folder,
                                        std::string_view login, std::string_view password) {
    auto saved = saved_login_form(login);
    if (!saved) return Error(std::string(saved_login_error));
    if (password.empty() || password.size() > 64) return Error(std::string(saved_password_error));
    auto kept = store_saved_account(store, folder, *saved, std::string(password));
    if (!kept) return std::move(kept).error();
    return SavedAccount{std::move(*saved), std::string(secret_place_name(*kept))};
}

std::vector<SavedAccount> saved_accounts_list(platform::CredentialStore& store, const std::filesystem::path& folder) {
    std::vector<SavedAccount> accounts;
    for (std::string& login : saved_account_logins(store, folder)) {
        const auto file = saved_password_file(folder, login);
        const bool in_file = file && !platform::is_missing(*file);
        accounts.push_back({std::move(login),
                            std::string(secret_place_name(in_file ? SecretPlace::owner_file : SecretPlace::keyring))});
    }
    return accounts;
}

Result<void> saved_account_remove(platform::CredentialStore& store, const std::filesystem::path& folder,
                                  std::string_view login) {
    return delete_saved_account(store, folder, std::string(login));
}

}  // namespace vy
