#pragma once
// The parts of the application state that a call on the player's session takes: the shared services, the
// configuration (the site's base, the device key's folder) and the session itself.

#include "src/core/configuration.h"
#include "src/core/state_parts.h"
#include "src/identity/session_state.h"
#include "src/net/services.h"

namespace vy {

struct SessionParts {
    Services& services;
    Configuration& configuration;
    SessionState& session;

    SessionParts(Services& s, Configuration& c, SessionState& ss) : services(s), configuration(c), session(ss) {}
    // The three parts of a whole that holds them (the application state).
    template <HoldsParts<Services, Configuration, SessionState> Whole>
    SessionParts(Whole& whole) : SessionParts(whole, whole, whole) {}
};

}  // namespace vy
