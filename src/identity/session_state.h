#pragma once
// The signed-in player's part of the application state: the stored session token and its file, the
// access-token cache, and the folder of the saved game passwords' files.

#include "src/core/guarded.h"
#include "src/identity/access_token_cache.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vy {

struct SessionState {
    Guarded<std::optional<std::string>> session_token;
    // Emptied by every sign-in and sign-out; never held together with session_token.
    Guarded<std::optional<AccessTokenCache>> access_cache;
    std::filesystem::path session_path;
    // Where a saved game password is kept while no Secret Service answers (see saved_accounts.h).
    std::filesystem::path saved_password_folder;
};

}  // namespace vy
