#pragma once
// The launcher's one record of shared state, built once at set-up and handed to every command, made of
// named parts; a module takes only the part it uses. Each mutable field carries its own lock; locks are
// never held across a request or a blocking job. Order where two are held: launch_lock, then
// launcher_config, then manifest_cache.

#include "platform/credentials.h"
#include "src/core/configuration.h"
#include "src/core/endpoints.h"
#include "src/core/state_paths.h"
#include "src/identity/session_state.h"
#include "src/launch/launch_state.h"
#include "src/net/http_client.h"
#include "src/net/services.h"
#include "src/site/presence.h"
#include "src/updates/file_tasks.h"

#include <memory>

namespace vy {

struct AppState : Services, Configuration, SessionState, FileTasks, LaunchState, PresenceState {};

// The set-up steps before the state is handed to the shell: logs its progress, loads the configuration, the
// stored session and the process's verify cache, and builds the shared parts. Never fails for missing or
// broken files.
std::unique_ptr<AppState> build_app_state(const StatePaths& paths, const Endpoints& endpoints, HttpClient http_client,
                                          platform::CredentialStore& credentials);

// The system's keyring as a launcher built on `endpoints` keeps its secrets there: in the endpoints' namespace.
inline platform::CredentialStore& system_credentials_of(const Endpoints& endpoints) {
    return platform::system_credential_store(endpoints.keyring_namespace);
}

}  // namespace vy
