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

class AppHandle;
struct Configuration;
struct Services;

inline constexpr std::chrono::seconds api_base_watch_interval{300};
inline constexpr std::chrono::seconds api_base_probe_timeout{5};

// One round: the base the configuration was moved to, or nothing when it stayed.
std::optional<std::string> check_api_base(const Services& services, Configuration& configuration, AppHandle& app);

// Rounds for as long as `stop` is not requested, the first at once, then one per interval of the services'
// clock.
void watch_api_base(const Services& services, Configuration& configuration, AppHandle& app, std::stop_token stop = {});

// watch_api_base on a detached task that lives as long as the process; the parts and `app` must too.
void start_api_base_watcher(const Services& services, Configuration& configuration, AppHandle& app);

}  // namespace vy
