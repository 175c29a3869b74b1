#pragma once
// The sign-in a launch needs: the launcher session still accepted by the site, and a PC pass for the game's
// launch file. A site outage is retried with growing pauses and ends the launch with a "try again" text
// while the session is kept; a refused session is forgotten and the launch goes on without it.

#include "records/error.h"
#include "records/launcher_config.h"
#include "src/identity/session_parts.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace vy {

struct LaunchSignIn {
    enum class Kind {
        NoSignIn,      // no session stored, or the site refused it (`refused`)
        TokenOnly,     // the token is accepted; the session carries no device id, so no pass is asked for
        TokenAndPass,  // the token is accepted and the site issued a valid pass
        PassRefused,   // the token is accepted but no pass was issued
    };
    Kind kind = Kind::NoSignIn;
    bool refused = false;
    std::optional<std::string> token;  // every kind but NoSignIn
    std::optional<std::string> pass;   // TokenAndPass only

    bool signed_out() const { return kind == Kind::NoSignIn && refused; }
    bool pass_fallback() const { return kind == Kind::PassRefused; }
};

// The pause before each of the four tries; 0 is not slept.
inline constexpr std::array<std::chrono::seconds, 4> sign_in_delays{std::chrono::seconds(0), std::chrono::seconds(2),
                                                                    std::chrono::seconds(5), std::chrono::seconds(10)};

inline constexpr const char* sign_in_outage_text =
    "Сайт сейчас обновляется, вход в лаунчер сохранён. Нажмите «Играть» ещё раз через минуту. / The site is "
    "updating, your launcher login is kept. Press Play again in a minute.";

// The outcome for `config` (the play flow's snapshot), or sign_in_outage_text when all four tries failed.
// A device key that cannot sign ends it at once with the key's own failure. Pauses go through the services'
// clock.
Result<LaunchSignIn> launch_sign_in(SessionParts parts, const LauncherConfig& config);

}  // namespace vy
