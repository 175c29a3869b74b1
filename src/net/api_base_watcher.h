#pragma once
// Keeps the configured site API base on a reachable one of the built-in bases (the site, then its mirror)
// while the launcher runs: every 300 s it probes both and moves `api_base` to the first that answers,
// saving, logging and telling the page ("api-base-changed"). A base the user set to anything else is never
// probed and never changed.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

namespace vy {

struct AppState;
class AppHandle;

inline constexpr std::chrono::seconds api_base_watch_interval{300};
inline constexpr std::chrono::seconds api_base_probe_timeout{5};

// One round: the base the configuration was moved to, or nothing when it stayed.
std::optional<std::string> check_api_base(AppState& state, AppHandle& app);

// Rounds for as long as `stop` is not requested, the first at once, then one per interval of the state's
// clock.
void watch_api_base(AppState& state, AppHandle& app, std::stop_token stop = {});

// watch_api_base on a detached task that lives as long as the process; `state` and `app` must too.
void start_api_base_watcher(AppState& state, AppHandle& app);

}  // namespace vy
