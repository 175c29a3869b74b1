#pragma once
// The one rule by which the launcher keeps every secret of its own on this PC (the session token, saved game
// passwords): in the desktop's keyring wherever a Secret Service answers, its default collection made through
// the keyring's own window when it has none (that window closed at keyring_prompt_limit); in an owner-only
// file of the launcher's folder only when the keyring refuses it or none answers. A keep leaves the secret in
// one of the two places and says which.

#include "platform/credentials.h"
#include "records/error.h"

#include <filesystem>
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
};

struct KeptSecret {
    SecretPlace place = SecretPlace::keyring;
    // Kept in the keyring, but the file an earlier keep wrote is still there: why it could not be removed.
    std::optional<Error> file_left;
};

// Into the keyring, then the file removed; when the keyring does not take it, into the file (its folder made
// owner-only when missing), then the keyring's older entry removed, so it cannot stand for the secret later.
// Fails only when the file cannot be written either, with the system's error.
Result<KeptSecret> keep_secret(platform::CredentialStore& store, const SecretHome& home, std::string_view secret);

}  // namespace vy
