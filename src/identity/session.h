#pragma once
// The credential store (generic credentials in the system's store, named by target) and the session store
// on top of it. The session token and saved game passwords are kept by the one rule of kept_secret.h: in the
// keyring, or in an owner-only file (`session.json` beside the configuration, one file per login in the
// saved passwords' folder) when the keyring refuses them or none answers. Nothing here logs; no secret
// reaches an error text.

#include "platform/credentials.h"
#include "records/error.h"
#include "src/identity/kept_secret.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vy {

inline constexpr std::string_view saved_account_prefix = "Vellmora/account/";

// Credential store. Failures read "Хранилище паролей: " and the store's reason in words; the platform's
// error text is their source.
inline constexpr std::string_view credential_store_prefix = "Хранилище паролей: ";
Result<void> cred_write(platform::CredentialStore& store, std::string_view target, std::string_view user_name,
                        std::string_view secret,
                        platform::MissingCollection missing = platform::MissingCollection::refuse);
// The secret as text; nothing for a missing entry, any failure, or a secret that is not UTF-8.
std::optional<std::string> cred_read(platform::CredentialStore& store, std::string_view target);
// Deleting a missing entry is an error too.
Result<void> cred_delete(platform::CredentialStore& store, std::string_view target);

// Saved game passwords: `folder` holds, one owner-only file per saved login, those the keyring did not take.
// A save into the keyring removes that login's file, so a file is never older than an entry of the same login
// and is read first.
//
// The file of a login in `folder`; nothing for a login that cannot be saved (saved_accounts.h).
std::optional<std::filesystem::path> saved_password_file(const std::filesystem::path& folder, std::string_view login);
// The two places of a login's password, `login` its user name; nothing for a login that cannot be saved.
std::optional<SecretHome> saved_account_home(const std::filesystem::path& folder, std::string_view login);
// The logins of all saved game accounts, in either place, in ascending byte order; empty when none or when
// listing fails. A login removed while the keyring kept its entry is none.
std::vector<std::string> saved_account_logins(platform::CredentialStore& store, const std::filesystem::path& folder);
// "Vellmora/account/" and the login without surrounding white space, fully lower-cased.
std::string saved_account_target(std::string_view login);
std::optional<std::string> saved_account_password(platform::CredentialStore& store, const std::filesystem::path& folder,
                                                  std::string_view login);
// (login unchanged, password) when the password can be read.
std::optional<std::pair<std::string, std::string>> saved_account_with_password(platform::CredentialStore& store,
                                                                               const std::filesystem::path& folder,
                                                                               std::string login);

// Session store; `session_path` is the path of session.json.
// "Vellmora/session/" and the name of the folder that holds the file ("default" when there is none).
std::string session_target(const std::filesystem::path& session_path);
// The session as this PC keeps it: its token, trimmed, and where it is kept.
struct StoredSession {
    std::string token;
    SecretPlace place = SecretPlace::keyring;
};
// The stored session, by find_secret (kept_secret.h): the file's token, moved into the keyring when that
// takes it without asking (nobody at start-up asked for the keyring's window) and the file removed once it
// is; otherwise the keyring's entry, and a file left beside it is removed. After a sign-out the keyring did
// not take, nothing, and the keyring's entry is not read.
std::optional<StoredSession> load_session(platform::CredentialStore& store, const std::filesystem::path& session_path);
// Stores the token as given, by keep_secret: into the keyring, or into the protected file when the keyring
// refuses it or none answers; gives where. Fails when the file cannot be written either: "запись {}" with
// the file, and the cause in the player's words where there is one; and when an older session (or a sign-out)
// stays in the file, which would be read first: the keep is taken back.
Result<SecretPlace> save_session(platform::CredentialStore& store, const std::filesystem::path& session_path,
                                 std::string_view token);
// Removes the token from both places; a missing entry or file is no failure. When the keyring does not take
// the removal, its refusal: the removal mark stands over its entry, so no later start is signed in by it.
// Fails when the session may still be found: the keyring refused and the mark could not be written, or the
// file that holds the token stays.
Result<std::optional<Error>> delete_session(platform::CredentialStore& store,
                                            const std::filesystem::path& session_path);
// What follows the keyring's refusal in the sign-out's log line when the removal mark stands over its entry.
inline constexpr std::string_view session_left_text =
    " — прежний вход больше не используется; запись в связке ключей будет удалена, когда она ответит";
// Where the page reads a signed-out session is kept while the keyring keeps its entry.
inline constexpr std::string_view session_left_place = "left";
// Whether a sign-out's removal is still to be taken by the keyring; tries it again first.
bool session_removal_pending(platform::CredentialStore& store, const std::filesystem::path& session_path);

// The device id ("did") the site bound to the sign-in, read from the token's first part.
std::optional<std::string> session_device_id(std::string_view token);

}  // namespace vy
