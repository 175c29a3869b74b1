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

Result<PasswordPlace> store_saved_account(platform::CredentialStore& store, const std::filesystem::path& folder,
                                          std::string login, std::string password) {
    const auto file = saved_password_file(folder, login);
    // The player asked for this write: a keyring without a default collection may make one now.
    Result<PasswordPlace> kept = PasswordPlace::keyring;
    if (auto r = cred_write(store, saved_account_target(login), login, password, platform::MissingCollection::create);
        r && file) {
        // A password saved while the keyring was away would be read before this one.
        if (auto removed = platform::remove_file(*file); !removed) {
            kept = file_error("пароль сохранён, но прежний остался в файле", std::move(removed).error());
        }
    } else if (!r && file && platform::credential_status_of(r.error()) == platform::CredentialStatus::unavailable) {
        if (auto written = platform::write_protected_file(*file, password); written) {
            kept = PasswordPlace::owner_file;
        } else {
            kept = file_error("служба паролей не отвечает, а файл пароля не записан", std::move(written).error());
        }
    } else if (!r) {
        kept = std::move(r).error();
    }
    if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
    return kept;
}

Result<void> delete_saved_account(platform::CredentialStore& store, const std::filesystem::path& folder,
                                  std::string login) {
    bool file_removed = false;
    if (const auto file = saved_password_file(folder, login); file && !platform::is_missing(*file)) {
        if (auto removed = platform::remove_file(*file); !removed) {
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
    return SavedAccount{std::move(*saved), *kept == PasswordPlace::owner_file ? "file" : "keyring"};
}

std::vector<std::string> saved_accounts_list(platform::CredentialStore& store, const std::filesystem::path& folder) {
    return saved_account_logins(store, folder);
}

Result<void> saved_account_remove(platform::CredentialStore& store, const std::filesystem::path& folder,
                                  std::string_view login) {
    return delete_saved_account(store, folder, std::string(login));
}

}  // namespace vy
