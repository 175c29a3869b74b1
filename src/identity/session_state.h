#pragma once
// The signed-in player's part of the application state: the stored session token and its file, and the
// access-token cache.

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
};

}  // namespace vy
