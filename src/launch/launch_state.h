#pragma once
// The launch's part of the application state: the locks of a launch and of the environment set-up, how
// long the release check may hold a launch up, and the site's window limit last fetched.

#include "src/core/guarded.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <semaphore>
#include <utility>

namespace vy {

struct LaunchState {
    std::binary_semaphore launch_lock{1};
    std::binary_semaphore env_lock{1};
    // Longest time the launcher release check may hold up a launch.
    std::chrono::milliseconds release_gate_limit = std::chrono::seconds(5);
    // When the site's window limit was fetched, and the limit.
    Guarded<std::optional<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>>> limits_cache;
};

}  // namespace vy
