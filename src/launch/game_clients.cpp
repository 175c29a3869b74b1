/*
 * Counts the clients running from the configured install folders and pairs that count with the
 * window limit the site sets. Both public queries work on a copy of the launcher config and count
 * afresh on each call. Only the limit is kept between calls, in the launch state's cache, with the
 * time it was stored.
 */
#include "src/launch/game_clients.h"

#include "records/command_results.h"
#include "records/site_payloads.h"
#include "records/unicode_text.h"
#include "src/core/path_compare.h"
#include "src/updates/running_clients.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace vy {
std::vector<std::filesystem::path> client_dirs(const LauncherConfig& config) {
    std::vector<std::filesystem::path> dirs{config.install_dir};
    for (const auto& [id, slot] : config.other_clients) dirs.emplace_back(slot.install_dir);
    // The loop below compares each folder only with the last one kept, so equal folders must be
    // neighbours first.
    std::sort(dirs.begin(), dirs.end());
    std::vector<std::filesystem::path> kept;
    for (auto& dir : dirs) {
        if (kept.empty() || !paths_equal(kept.back(), dir)) kept.push_back(std::move(dir));
    }
    return kept;
}

std::uint64_t fetch_window_limit(const SiteLink& site, std::uint64_t fallback) {
    HttpRequest request = site.get("/limits");
    // Bounds how long a slow site can hold up game_windows, which waits for this reply.
    request.total_timeout(std::chrono::seconds(6));
    auto reply = send_site_request(site, request);
    if (!reply || reply->status < 200 || reply->status > 299 || reply->body_error) return fallback;
    auto limits = reply->read_body(deserialize_limits);
    if (!limits) return fallback;
    return limits->max_clients == 0 ? 1 : limits->max_clients;
}

Result<bool> game_running(Configuration& configuration) {
    const auto dirs = client_dirs(configuration.launcher_config.copy());
    return running_clients(dirs) > 0;
}

Result<GameWindows> game_windows(const Services& services, Configuration& configuration, LaunchState& launch) {
    const LauncherConfig config = configuration.launcher_config.copy();
    const auto cached = launch.limits_cache.copy();
    std::uint64_t max = 0;
    const auto age = [&](auto fetched) {
        return std::chrono::duration_cast<std::chrono::seconds>(services.clock->now() - fetched);
    };
    // The age is cut to whole seconds: 59.9 s counts as 59 and reuses the limit, 60 s asks again.
    if (cached && age(cached->first).count() <= 59) {
        max = cached->second;
    } else {
        max = fetch_window_limit(site_link(services.http_client, services.endpoints, config.api_base),
                                 config.max_clients);
        // A fallback is stored too, so after a failed request the configured max_clients stands
        // until the entry ages out.
        launch.limits_cache.set(std::make_pair(services.clock->now(), max));
    }
    return GameWindows{running_clients(client_dirs(config)), max};
}

}  // namespace vy
