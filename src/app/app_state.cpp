/*
 * Assembles the launcher's shared state in one pass, logging progress between steps. Configuration
 * and session are loaded from the given paths and credential store into the new state, whereas the
 * verify cache is loaded by a call that receives only its path. The caller owns the result.
 */
#include "src/app/app_state.h"

#include "platform/memory.h"
#include "src/core/config_store.h"
#include "src/core/log.h"
#include "src/identity/session.h"
#include "src/updates/verify_cache.h"

namespace vy {

std::unique_ptr<AppState> build_app_state(const StatePaths& paths, const Endpoints& endpoints, HttpClient http_client,
                                          platform::CredentialStore& credentials) {
    log_line("setup: begin");
    // Replies and their readings near their caps are freed on whichever thread read them.
    platform::hand_back_large_blocks();
    log_line("setup: config_path=" + paths.config_path.string());
    auto state = std::make_unique<AppState>();
    state->endpoints = endpoints;
    state->launcher_config.set(load_config(paths.config_path, endpoints));
    log_line("setup: config loaded");
    state->session_path = paths.session_path;
    state->saved_password_folder = paths.saved_password_folder;
    // Only the address is kept, so the credential store must outlive every use of it through the
    // state.
    state->credentials = &credentials;
    state->session.set(load_session(credentials, paths.session_path));
    log_line("setup: token loaded");
    load_verify_cache(paths.verify_cache_path);
    state->config_path = paths.config_path;
    state->http_client = std::move(http_client);
    return state;
}

}  // namespace vy
