#pragma once
// The signed-in player's part of the application state: the stored session (its token and where this PC
// keeps it) and its file, the access-token cache, and the folder of the saved game passwords' files.

#include "src/core/guarded.h"
#include "src/identity/access_token_cache.h"
#include "src/identity/session.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vy {

struct SessionState {
    // Set by the start, every sign-in and every sign-out, with the place the store gave: where the session is
    // kept is known without asking the keyring again.
    Guarded<std::optional<StoredSession>> session;
    // Emptied by every sign-in and sign-out; never held together with session.
    Guarded<std::optional<AccessTokenCache>> access_cache;
    std::filesystem::path session_path;
    // Where a saved game password is kept while no Secret Service answers (see saved_accounts.h).
    std::filesystem::path saved_password_folder;

    // A copy of the session's token; nothing when signed out.
    std::optional<std::string> session_token() {
        return session.with([](const std::optional<StoredSession>& s) -> std::optional<std::string> {
            if (!s) return std::nullopt;
            return s->token;
        });
    }
};

}  // namespace vy
