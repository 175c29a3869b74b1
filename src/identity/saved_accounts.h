#pragma once
// Game-account passwords the player chose to keep on this PC, one credential per login. The page manages
// them by login only; passwords are read back only by the launch (through session.h). Each is kept by the
// one rule of kept_secret.h: in the keyring, or as an owner-only file in `folder` when the keyring refuses it
// or none answers; each save leaves the password in one place only, and the page learns which.
//
// The functions below are the blocking work of the commands `saved_account_save`, `saved_accounts_list` and
// `saved_account_remove`; the dispatcher runs them on the blocking pool and writes their answers.

#include "platform/credentials.h"
#include "records/command_results.h"
#include "records/error.h"
#include "src/identity/kept_secret.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

inline constexpr std::string_view saved_login_error =
    "Логин: 1-14 латинских букв и цифр / Login: 1-14 Latin letters and digits";
inline constexpr std::string_view saved_password_error = "Пароль: 1-64 символа / Password: 1-64 characters";

// The login as it is saved: trimmed of white space and fully lower-cased; nothing unless that is 1 to 14
// bytes of a-z and 0-9.
std::optional<std::string> saved_login_form(std::string_view login);

// Checks the login, then the password (1 to 64 bytes, kept exactly), stores them and gives the saved login
// with where the password is kept.
Result<SavedAccount> saved_account_save(platform::CredentialStore& store, const std::filesystem::path& folder,
                                        std::string_view login, std::string_view password);
// Every saved login, sorted, with where its password is kept: a login with a file is read from the file.
std::vector<SavedAccount> saved_accounts_list(platform::CredentialStore& store, const std::filesystem::path& folder);
// The login may come in any case and with blanks around it; removing a login that is not saved fails.
Result<void> saved_account_remove(platform::CredentialStore& store, const std::filesystem::path& folder,
                                  std::string_view login);

// By keep_secret (kept_secret.h); `login` is in its saved form. A file of an earlier save that stays behind
// a keyring entry would be read first, so it fails the save, which is taken back.
Result<SecretPlace> store_saved_account(platform::CredentialStore& store, const std::filesystem::path& folder,
                                        std::string login, std::string password);
// What follows the keyring's refusal when a removal leaves its entry to be removed later.
inline constexpr std::string_view saved_password_left_text =
    " — пароль убран из лаунчера и больше не используется; запись в связке ключей будет удалена, когда она ответит";
// Out of both places, by forget_secret (kept_secret.h); fails when neither held the login. When the keyring
// refuses, the login is no longer saved all the same, and the failure says that the keyring may still hold
// its entry (the refusal, then saved_password_left_text); it fails for good only when the password may
// still be found.
Result<void> delete_saved_account(platform::CredentialStore& store, const std::filesystem::path& folder,
                                  std::string login);

}  // namespace vy
