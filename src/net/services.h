#pragma once
// The shared services of the application state: the one HTTP client, the endpoints, the clock and the
// system's credential store.

#include "platform/credentials.h"
#include "src/core/endpoints.h"
#include "src/core/runtime.h"
#include "src/net/http_client.h"

#include <memory>

namespace vy {

struct Services {
    HttpClient http_client;  // one client for the process; copies share its pools
    Endpoints endpoints;
    std::shared_ptr<Clock> clock = system_clock();
    // The system's credential store (tests give their own); set at set-up.
    platform::CredentialStore* credentials = nullptr;
};

}  // namespace vy
