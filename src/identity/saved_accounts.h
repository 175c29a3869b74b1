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
// a keyring entry would be read first, so it fails the save.
Result<SecretPlace> store_saved_account(platform::CredentialStore& store, const std::filesystem::path& folder,
                                        std::string login, std::string password);
// Out of both places; fails when neither held the login, or when the keyring refuses for another reason
// than that.
Result<void> delete_saved_account(platform::CredentialStore& store, const std::filesystem::path& folder,
                                  std::string login);

}  // namespace vy
