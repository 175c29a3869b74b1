#pragma once
// The launcher's one record of shared state, built once at set-up and handed to every command.
// Each mutable part carries its own lock; locks are never held across a request or a blocking job.
// Order where two are held: launch_lock, then launcher_config, then manifest_cache.

#include "records/game_manifest.h"
#include "platform/credentials.h"
#include "records/launcher_config.h"
#include "src/identity/access_token_cache.h"
#include "src/core/endpoints.h"
#include "src/net/http_client.h"
#include "src/site/presence.h"
#include "src/core/guarded.h"
#include "src/core/runtime.h"
#include "src/core/state_paths.h"
#include "src/core/task_control.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <utility>

namespace vy {

struct AppState {
    std::binary_semaphore launch_lock{1};
    std::binary_semaphore env_lock{1};
    // One file task at a time (update, repair, verify, language pack): two would write the same
    // temporary files and clear each other's task flags.
    std::binary_semaphore files_task_lock{1};
    // Set while a language-pack download holds files_task_lock: short and bounded, so a files command that
    // meets it waits instead of refusing the player.
    std::atomic<bool> language_pack_running{false};
    Guarded<LauncherConfig> launcher_config;
    Guarded<std::optional<Manifest>> manifest_cache;
    HttpClient http_client;  // one client for the process; copies share its pools
    std::filesystem::path config_path;
    std::shared_ptr<TaskControl> task_control = std::make_shared<TaskControl>();
    Guarded<std::optional<std::string>> session_token;
    // Emptied by every sign-in and sign-out; never held together with session_token.
    Guarded<std::optional<AccessTokenCache>> access_cache;
    std::filesystem::path session_path;
    // When the site's window limit was fetched, and the limit.
    Guarded<std::optional<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>>> limits_cache;

    Endpoints endpoints;
    std::shared_ptr<Clock> clock = system_clock();
    // Longest time the launcher release check may hold up a launch.
    std::chrono::milliseconds release_gate_limit = std::chrono::seconds(5);
    // The system's credential store (tests give their own); set at set-up.
    platform::CredentialStore* credentials = nullptr;
    // The connection to the local Discord client, empty until presence is first shown.
    PresenceSlot presence_client;
};

// The set-up steps before the state is handed to the shell: logs its progress, loads the configuration, the
// stored session and the process's verify cache, and builds the shared parts. Never fails for missing or
// broken files.
std::unique_ptr<AppState> build_app_state(const StatePaths& paths, const Endpoints& endpoints, HttpClient http_client,
                                          platform::CredentialStore& credentials);

}  // namespace vy
