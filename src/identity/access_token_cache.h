#pragma once
// The last access token the site issued, kept in memory only.

#include <cstdint>
#include <string>

namespace vy {

struct AccessTokenCache {
    std::string token;
    // Unix seconds after which the token is no longer valid.
    std::uint64_t expires_at = 0;
    // The session token it was issued for: an entry of an earlier session is never handed out.
    std::string session;
};

}  // namespace vy
