/*
 * Keeps two kinds of secret, the session token and the saved game passwords, in the system's
 * credential store or in an owner-only file. The cred_* functions wrap the store and turn its
 * failures into words for the player. The session and account functions describe both places of a
 * secret in one SecretHome and hand it to find_secret, keep_secret, forget_secret or
 * retry_removal. Since a file is read before the keyring, load_session removes it only once the
 * keyring holds the token. Nothing is cached here: each call works on the store and path it is
 * given.
 */
#include "src/identity/session.h"

#include "platform/file_ops.h"
#include "platform/protect.h"
#include "platform/regular_file.h"
#include "records/unicode_text.h"
#include "src/core/base64url.h"
#include "src/core/error_context.h"
#include "src/identity/kept_secret.h"
#include "src/identity/saved_accounts.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <algorithm>

namespace vy {
namespace {

constexpr std::string_view session_user_name = "launcher";

// What the player reads of a refusal: the store's reason in words, never the service's own English message
// or its status code, which stay in the chain for diagnostics.
std::string_view refusal_reason(platform::CredentialStatus status) {
    switch (status) {
        case platform::CredentialStatus::not_found: return "такой записи нет";
        case platform::CredentialStatus::unavailable: return "служба паролей рабочего стола не отвечает";
        case platform::CredentialStatus::locked: return "связка ключей заблокирована";
        case platform::CredentialStatus::invalid_text: return "имя записи не является текстом UTF-8";
        case platform::CredentialStatus::no_collection: return "в связке ключей нет основной коллекции";
        case platform::CredentialStatus::dismissed: return "окно связки ключей отменено, пароль не сохранён";
        case platform::CredentialStatus::prompt_timeout:
            return "окно связки ключей осталось без ответа, пароль не сохранён";
        case platform::CredentialStatus::failed: break;
    }
    // Reached through `failed`, which breaks out of the switch. There is no default label, so a
    // compiler can warn when a new status has no text.
    return "служба паролей отказала";
}

// A locked keyring reads "Хранилище паролей: связка ключей заблокирована", and the platform's
// error goes along as the cause.
Error credential_store_error(const Error& platform_error) {
    const auto status = platform::credential_status_of(platform_error);
    return Error(std::string(credential_store_prefix) + std::string(refusal_reason(status)), platform_error);
}

// OPENSSL_cleanse is used because a plain memset before clear() may be optimised away. It has to
// run first: after clear() the size is 0 and no byte would be overwritten.
void wipe(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

// Names read from the saved passwords' folder at most: the folder is the launcher's own, but its size is
// the disk's to tell.
constexpr std::size_t saved_password_files_limit = 4096;

std::vector<std::string> saved_password_file_logins(const std::filesystem::path& folder) {
    std::vector<std::string> logins;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder an empty list instead of an
    // exception. An error while stepping ends the loop and keeps the names found so far.
    std::filesystem::directory_iterator it(folder, ec);
    std::size_t seen = 0;
    // `seen` counts every entry, not just the logins, so foreign names cannot stretch the walk
    // past the limit.
    for (; !ec && it != std::filesystem::directory_iterator() && seen < saved_password_files_limit;
         it.increment(ec), ++seen) {
        // Only names a save can have made: a temporary file left by an interrupted save is not a login.
        const std::string name = it->path().filename().native();
        // True only for a name already in its saved form: "player1" passes, "Player1" becomes
        // "player1" and differs, and a name with a dot has no saved form at all.
        if (saved_login_form(name) == name) logins.push_back(name);
    }
    return logins;
}

// Load, save, sign-out and retry all build their home here, so they agree on target, user name and
// file.
SecretHome session_home(const std::filesystem::path& session_path) {
    return SecretHome{session_target(session_path), std::string(session_user_name), session_path, /*token=*/true};
}

}  // namespace

// The saved form has only a-z and 0-9, so the login can serve as a file name: it holds no
// separator or dot that could lead out of `folder`. " Player1 " gives folder/player1, "../x" gives
// nothing.
std::optional<std::filesystem::path> saved_password_file(const std::filesystem::path& folder, std::string_view login) {
    auto name = saved_login_form(login);
    if (!name) return std::nullopt;
    return folder / *name;
}

std::optional<SecretHome> saved_account_home(const std::filesystem::path& folder, std::string_view login) {
    auto file = saved_password_file(folder, login);
    if (!file) return std::nullopt;
    // The target and the file name are normalised from the login, but the user name is taken
    // exactly as passed.
    return SecretHome{saved_account_target(login), std::string(login), std::move(*file)};
}

Result<void> cred_write(platform::CredentialStore& store, std::string_view target, std::string_view user_name,
                        std::string_view secret, platform::MissingCollection missing) {
    std::string copy(secret);
    auto r = store.write(target, user_name, copy, missing);
    // Wiped before the result is looked at, so success and failure both leave the copy cleared.
    wipe(copy);
    if (!r) return credential_store_error(r.error());
    return ok();
}

std::optional<std::string> cred_read(platform::CredentialStore& store, std::string_view target) {
    auto r = store.read(target);
    if (!r) return std::nullopt;
    if (!text::is_valid_utf8(*r)) {
        // Bytes that are not text may still be a secret, so they are wiped before being dropped.
        wipe(*r);
        return std::nullopt;
    }
    return std::move(*r);
}

Result<void> cred_delete(platform::CredentialStore& store, std::string_view target) {
    if (auto r = store.remove(target); !r) return credential_store_error(r.error());
    return ok();
}

std::vector<std::string> saved_account_logins(platform::CredentialStore& store, const std::filesystem::path& folder) {
    std::vector<std::string> logins;
    // When the keyring cannot be listed, this part is skipped and the logins kept in files are
    // still returned.
    if (auto names = store.enumerate(std::string(saved_account_prefix) + "*")) {
        for (auto& name : *names) {
            // The prefix is tested before it is cut off: substr would throw on a name shorter than
            // the prefix. "Vellmora/account/player1" gives "player1".
            if (name.starts_with(saved_account_prefix)) logins.push_back(name.substr(saved_account_prefix.size()));
        }
    }
    for (std::string& login : saved_password_file_logins(folder)) {
        if (std::find(logins.begin(), logins.end(), login) == logins.end()) logins.push_back(std::move(login));
    }
    // A login removed while the keyring kept it is no saved account; each listing tries the removal again.
    std::erase_if(logins, [&](const std::string& login) {
        // This predicate does work on the store, not just a test. Anything but Removal::none drops
        // the login; a keyring name that no save can have made has no home and stays listed.
        const auto home = saved_account_home(folder, login);
        return home && retry_removal(store, *home) != Removal::none;
    });
    std::sort(logins.begin(), logins.end());
    return logins;
}

std::string saved_account_target(std::string_view login) {
    return std::string(saved_account_prefix) + text::to_lower_full(text::trim_white_space(login));
}

std::optional<std::string> saved_account_password(platform::CredentialStore& store, const std::filesystem::path& folder,
                                                  std::string_view login) {
    const auto home = saved_account_home(folder, login);
    // A login no save can have made has no file; only the keyring may hold it.
    if (!home) return cred_read(store, saved_account_target(login));
    FoundSecret found = find_secret(store, *home);
    // A removed login reads as one never saved, even if the keyring still holds its entry.
    if (found.source == FoundSecret::Source::none || found.source == FoundSecret::Source::removed) return std::nullopt;
    return std::move(found.secret);
}

std::optional<std::pair<std::string, std::string>> saved_account_with_password(platform::CredentialStore& store,
                                                                               const std::filesystem::path& folder,
                                                                               std::string login) {
    auto password = saved_account_password(store, folder, login);
    if (!password) return std::nullopt;
    // `login` is moved only here because the read above works on a view of it.
    return std::make_pair(std::move(login), std::move(*password));
}

// Only the name of the last folder counts: cfg/main/session.json gives "Vellmora/session/main",
// and a bare session.json gives "Vellmora/session/default". A name that is not UTF-8 also falls
// back to "default". Renaming the folder changes the target, so an entry under the old name is no
// longer found.
std::string session_target(const std::filesystem::path& session_path) {
    std::string profile = "default";
    const std::filesystem::path folder = session_path.parent_path();
    const std::string name = folder.filename().native();
    if (!name.empty() && name != "." && name != ".." && text::is_valid_utf8(name)) profile = name;
    return "Vellmora/session/" + profile;
}

std::optional<StoredSession> load_session(platform::CredentialStore& store, const std::filesystem::path& session_path) {
    const SecretHome home = session_home(session_path);
    FoundSecret found = find_secret(store, home);
    switch (found.source) {
        case FoundSecret::Source::none:
        case FoundSecret::Source::removed: return std::nullopt;
        case FoundSecret::Source::file:
            // Into the keyring; while it refuses, the file stays for the next start.
            if (!cred_write(store, home.target, home.user_name, found.secret)) {
                return StoredSession{std::move(found.secret), SecretPlace::owner_file};
            }
            break;
        case FoundSecret::Source::keyring: break;
    }
    // What is left at the file holds no newer token.
    (void)platform::remove_secret_file(session_path);
    return StoredSession{std::move(found.secret), SecretPlace::keyring};
}

Result<SecretPlace> save_session(platform::CredentialStore& store, const std::filesystem::path& session_path,
                                 std::string_view token) {
    auto kept = keep_secret(store, session_home(session_path), token);
    if (kept) return *kept;
    KeepFailure failure = std::move(kept).error();
    // older_left is told apart because the file then holds something other than this token; the
    // other failures get the file's path as their context below.
    if (failure.kind == KeepFailure::Kind::older_left) {
        // The next start would read the older session (or the sign-out) left in the file: nobody is signed in.
        return platform::with_player_cause(std::move(failure.error),
                                           std::string(credential_store_prefix) +
                                               "вход не сохранён, в файле остался прежний: " + session_path.string());
    }
    return with_context(std::move(failure.error), context_text(ContextKind::write, session_path));
}

Result<std::optional<Error>> delete_session(platform::CredentialStore& store,
                                            const std::filesystem::path& session_path) {
    auto forgotten = forget_secret(store, session_home(session_path));
    if (!forgotten) {
        ForgetFailure failure = std::move(forgotten).error();
        if (failure.kind == ForgetFailure::Kind::file_left) {
            return platform::with_player_cause(std::move(failure.error), "удаление " + session_path.string());
        }
        return std::move(failure.error);
    }
    // The optional is spelled out so that the refusal becomes the value of a successful result; a
    // bare Error, as returned above, makes the call fail.
    if (forgotten->keyring_kept) return std::optional<Error>(std::move(*forgotten->keyring_refusal));
    return std::optional<Error>();
}

bool session_removal_pending(platform::CredentialStore& store, const std::filesystem::path& session_path) {
    // Asking also retries the removal, so each call may change the store. Only `pending` counts as
    // true.
    return retry_removal(store, session_home(session_path)) == Removal::pending;
}

std::optional<std::string> session_device_id(std::string_view token) {
    // Without a dot, find gives npos and the whole token is taken as the first part.
    std::string_view first = token.substr(0, token.find('.'));
    while (first.ends_with('=')) first.remove_suffix(1);
    auto bytes = base64url_decode(first);
    if (!bytes) return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is not an object, so the next
    // check turns it away.
    const nlohmann::json claims = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (!claims.is_object()) return std::nullopt;
    const auto did = claims.find("did");
    if (did == claims.end() || !did->is_string()) return std::nullopt;
    std::string id = did->get<std::string>();
    // An empty "did" counts as a missing one, so callers never get an empty id.
    if (id.empty()) return std::nullopt;
    return id;
}

}  // namespace vy
