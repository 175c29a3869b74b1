#pragma once
// Access tokens: the short-lived bearer tokens of the authorised site calls, obtained from the long-lived
// session token with a refresh that the device key signs, and reused until 60 s before they expire.
// Only a plain 401 to the refresh signs the player out; an unreachable site, a clock the site rejects, a
// broken reply or a device key that cannot sign keeps the session.
//
// A refresh that ends after a sign-out or a new sign-in leaves the new state alone: its token is cached,
// and its refusal signs out, only while `session` still holds the session it was made for.

#include "records/error.h"
#include "records/site_payloads.h"
#include "src/identity/session_parts.h"
#include "src/net/site_request.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vy {

struct AccessToken {
    std::string token;
    bool fresh = false;  // obtained from the site by this very call
};
struct SignedOut {};
struct Unavailable {
    std::string text;
    // A network failure's kind, for the page's mark; device_key when the device key could not sign, a cause on
    // this PC that no retry mends and no site is to blame for.
    ErrorKind cause = ErrorKind::unspecified;
};
using AccessOutcome = std::variant<AccessToken, SignedOut, Unavailable>;

// "vellmora-session-refresh", did, ts, hex SHA-256 of the session token.
std::string session_refresh_message(std::string_view did, std::uint64_t ts, std::string_view session);

struct RefreshFailure {
    enum class Kind { unavailable, refused };
    Kind kind = Kind::unavailable;
    std::string text;
    ErrorKind cause = ErrorKind::unspecified;  // as Unavailable's
};

// The signed exchange of the session token for an access token.
Result<RefreshData, RefreshFailure> refresh_access_token(const Services& services, const Configuration& configuration,
                                                         const SiteLink& site, std::string_view session);

// The cached token, a refresh, or the sign-out; `api_base` as configured.
AccessOutcome access_token(SessionParts parts, std::string_view api_base);
// Why `outcome` holds no token when the device key could not sign: the key's own text, of kind device_key, as
// every caller answers it (a cause on this PC that no retry mends, never a site that is down); nothing for
// any other outcome.
std::optional<Error> device_key_failure(const AccessOutcome& outcome);
// The token of access_token with the configured base. Without one, device_key_failure when that is why, else
// `no_token`: the caller's words for a player who is to sign in (or a site that gave no token).
Result<std::string> current_access_token(SessionParts parts, std::string_view no_token);
// Empties the cache and the session, then deletes the stored session.
void forget_session(SessionParts parts);

}  // namespace vy
