#include "src/identity/kept_secret.h"

#include "platform/file_ops.h"
#include "platform/protect.h"
#include "src/identity/session.h"

namespace vy {

std::string_view secret_place_name(SecretPlace place) { return place == SecretPlace::owner_file ? "file" : "keyring"; }

Result<KeptSecret> keep_secret(platform::CredentialStore& store, const SecretHome& home, std::string_view secret) {
    // Every keep follows something the player did (a sign-in, a save), so the keyring may ask in its window.
    if (cred_write(store, home.target, home.user_name, secret, platform::MissingCollection::create)) {
        KeptSecret kept{SecretPlace::keyring, std::nullopt};
        if (auto removed = platform::remove_secret_file(home.file); !removed) kept.file_left = std::move(removed).error();
        return kept;
    }
    if (auto written = platform::write_protected_file(home.file, secret); !written) return std::move(written).error();
    // Usually there is none; a keyring that is away keeps its older entry until the next keep reaches it.
    (void)store.remove(home.target);
    return KeptSecret{SecretPlace::owner_file, std::nullopt};
}

}  // namespace vy
