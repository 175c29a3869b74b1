/*
 * Saves, lists and removes game passwords, translating the outcomes of keep_secret and
 * forget_secret into results and messages for the player. A save first brings the login to one
 * form and checks the password's length, then stores it. A removal takes the login as given, and
 * the list names the place of each password without reading it.
 */
#include "src/identity/saved_accounts.h"

#include "platform/file_ops.h"
#include "platform/protect.h"
#include "records/unicode_text.h"
#include "src/identity/session.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace vy {

std::optional<std::string> saved_login_form(std::string_view login) {
    // Trimming and lower-casing come before the check, so " Player01 " becomes "player01", 8
    // bytes, and is accepted. An empty login, one of 15 bytes or one with a letter outside a-z
    // gives nothing.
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
    const auto home = saved_account_home(folder, login);
    // Each branch below assigns the result instead of returning, so that every outcome passes the
    // wipe of the password at the end.
    Result<SecretPlace> result = SecretPlace::keyring;
    if (!home) {
        result = Error(std::string(saved_login_error));
    } else if (auto kept = keep_secret(store, *home, password); kept) {
        result = *kept;
    } else if (KeepFailure failure = std::move(kept).error(); failure.kind == KeepFailure::Kind::older_left) {
        // The launch reads the file first: it would take the older password (or find it removed).
        result = platform::with_player_cause(
            std::move(failure.error),
            std::string(credential_store_prefix) + "пароль не сохранён, в файле остался прежний: " + home->file.string());
    } else {
        result = file_error("служба паролей не приняла пароль, а файл пароля не записан", std::move(failure.error));
    }
    if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
    return result;
}

Result<void> delete_saved_account(platform::CredentialStore& store, const std::filesystem::path& folder,
                                  std::string login) {
    const auto home = saved_account_home(folder, login);
    // A login no save can have made has no file: only the keyring may hold it.
    if (!home) return cred_delete(store, saved_account_target(login));
    auto forgotten = forget_secret(store, *home);
    if (!forgotten) {
        ForgetFailure failure = std::move(forgotten).error();
        if (failure.kind == ForgetFailure::Kind::file_left) {
            return file_error("файл пароля не удалён", std::move(failure.error));
        }
        // The keyring's refusal is already in the player's words, so it goes out without the
        // prefix that file errors get.
        return std::move(failure.error);
    }
    if (forgotten->keyring_kept) {
        // Gone for the launcher, but the player is to know the keyring may still hold it.
        const Error& refusal = *forgotten->keyring_refusal;
        return Error(refusal.display() + std::string(saved_password_left_text), refusal);
    }
    // When neither place held the secret, the keyring's refusal, such as a missing entry, becomes
    // the answer. If the file did hold it, a missing keyring entry is no failure and the removal
    // succeeds.
    if (!forgotten->held) return std::move(*forgotten->keyring_refusal);
    return ok();
}

Result<SavedAccount> saved_account_save(platform::CredentialStore& store, const std::filesystem::path& folder,
                                        std::string_view login, std::string_view password) {
    auto saved = saved_login_form(login);
    if (!saved) return Error(std::string(saved_login_error));
    // The limit counts bytes, not letters: 33 Cyrillic letters take 66 bytes in UTF-8 and are
    // refused. The password is not trimmed.
    if (password.empty() || password.size() > 64) return Error(std::string(saved_password_error));
    auto kept = store_saved_account(store, folder, *saved, std::string(password));
    if (!kept) return std::move(kept).error();
    return SavedAccount{std::move(*saved), std::string(secret_place_name(*kept))};
}

std::vector<SavedAccount> saved_accounts_list(platform::CredentialStore& store, const std::filesystem::path& folder) {
    std::vector<SavedAccount> accounts;
    for (std::string& login : saved_account_logins(store, folder)) {
        const auto file = saved_password_file(folder, login);
        // A file that is present decides the place even if the keyring has an entry too, matching
        // the order in which a secret is read. A login with no file path counts as kept in the
        // keyring.
        const bool in_file = file && !platform::is_missing(*file);
        // The login is moved away here, so the file lookup that needs it has to come first.
        accounts.push_back({std::move(login),
                            std::string(secret_place_name(in_file ? SecretPlace::owner_file : SecretPlace::keyring))});
    }
    return accounts;
}

// The login is not checked by saved_login_form here, which lets delete_saved_account still reach a
// keyring entry under a name that no save would accept.
Result<void> saved_account_remove(platform::CredentialStore& store, const std::filesystem::path& folder,
                                  std::string_view login) {
    return delete_saved_account(store, folder, std::string(login));
}

}  // namespace vy
