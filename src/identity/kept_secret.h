#pragma once
// The one rule by which the launcher keeps every secret of its own on this PC (the session token, saved game
// passwords): in the desktop's keyring wherever a Secret Service answers, its default collection made through
// the keyring's own window when it has none (that window closed at keyring_prompt_limit); in an owner-only
// file of the launcher's folder only when the keyring refuses it or none answers. A keep leaves the secret in
// one of the two places and says which.
//
// The file is read first: every keep into the keyring removes it, so a file never holds an older secret than
// the entry beside it. A removal the keyring does not take (locked, or none answers) leaves a removal mark at
// the file's name; the mark stands over the keyring's entry, which is never read while it is there, and every
// later look at the secret tries the removal again until the keyring takes it.

#include "platform/credentials.h"
#include "records/error.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vy {

enum class SecretPlace { keyring, owner_file };

// The name the page reads for a place: "keyring" or "file".
std::string_view secret_place_name(SecretPlace place);

// The two places of one secret: its keyring entry and the file that stands in for it.
struct SecretHome {
    std::string target;
    std::string user_name;
    std::filesystem::path file;
    // The session token: its file may be the plain text older versions wrote, white space around it is
    // dropped, and a blank one holds no token. A password is read from the protected form only, exactly.
    bool token = false;
};

// The secret text of an owner-only file: its protected form, or, with `plain_too`, the whole content as
// older versions wrote it. Nothing when it is missing, a link, unreadable, above 64 KiB, not UTF-8, or a
// removal mark.
std::optional<std::string> read_secret_file(const std::filesystem::path& path, bool plain_too);

// Why a keep left the secret nowhere new.
struct KeepFailure {
    enum class Kind {
        not_kept,    // the keyring did not take it and the file could not be written: the system's error
        older_left,  // the keyring took it, but an older secret (or a removal mark) stays at the file and
                     // would be read first: the keyring's new entry is taken back
    };
    Kind kind = Kind::not_kept;
    Error error;
};

// Into the keyring, then the file removed; when the keyring does not take it, into the file (its folder made
// owner-only when missing, a removal mark replaced), then the keyring's older entry removed, so it cannot
// stand for the secret later.
Result<SecretPlace, KeepFailure> keep_secret(platform::CredentialStore& store, const SecretHome& home,
                                             std::string_view secret);

// What the two places hold, as every reader of a secret takes it.
struct FoundSecret {
    enum class Source {
        none,     // neither place holds it
        file,     // the file, whatever the keyring holds
        keyring,  // the keyring's entry; what lies at the file holds nothing
        removed,  // a removal the keyring has not taken yet: nothing, and the entry is not read
    };
    Source source = Source::none;
    std::string secret;  // trimmed for a token
};
// Clears a removal mark whose removal the keyring now takes before anything is read.
FoundSecret find_secret(platform::CredentialStore& store, const SecretHome& home);

// Where a removal of this secret stands, its mark found at the file; the removal is tried again first.
enum class Removal {
    none,     // no removal mark: the secret is wherever it is
    taken,    // the keyring took it now: nothing is left
    pending,  // the keyring still refuses: its entry stands under the mark
};
Removal retry_removal(platform::CredentialStore& store, const SecretHome& home);

// How a removal ended.
struct ForgottenSecret {
    // One of the places held the secret (a keyring that did not answer may have held it as well).
    bool held = false;
    // The keyring refused the removal (not_found included), in cred_delete's words.
    std::optional<Error> keyring_refusal;
    // That refusal leaves its entry maybe there (the keyring locked, or none answers): the removal mark at
    // the file stands over it until a later look removes it.
    bool keyring_kept = false;
};
// Why a removal left the secret to be found again.
struct ForgetFailure {
    enum class Kind {
        keyring_kept,  // the keyring refused and the removal mark could not be written: the keyring's
                       // refusal in the player's words (cred_delete's)
        file_left,     // the file that holds the secret could not be removed: the system's error
    };
    Kind kind = Kind::keyring_kept;
    Error error;
};
// Out of both places; a missing entry or file is no failure. When the keyring refuses, the removal mark
// takes the file's place, so the secret is found no more.
Result<ForgottenSecret, ForgetFailure> forget_secret(platform::CredentialStore& store, const SecretHome& home);

}  // namespace vy
