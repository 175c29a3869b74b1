#include "src/net/api_base_watcher.h"

#include "records/compact_json.h"
#include "src/core/app_handle.h"
#include "src/core/config_store.h"
#include "src/core/configuration.h"
#include "src/core/log.h"
#include "src/core/runtime.h"
#include "src/net/services.h"
#include "src/net/site_request.h"

#include <algorithm>
#include <vector>

namespace vy {
namespace {

// A reply with a 2xx status within the limit; its body is not read.
bool answers(const HttpClient& http, const std::string& candidate) {
    HttpRequest request = HttpRequest::get(trim_site_base(candidate) + "/api/status");
    request.total_timeout(api_base_probe_timeout);
    HttpStreamHandler handler;
    handler.on_head = [](const HttpResponseHead&) { return false; };
    const auto outcome = http.stream(request, handler);
    return outcome && outcome->head.status >= 200 && outcome->head.status <= 299;
}

void sleep_interval(Clock& clock, const std::stop_token& stop) {
    const auto until = clock.now() + api_base_watch_interval;
    while (!stop.stop_requested()) {
        const auto now = clock.now();
        if (now >= until) return;
        clock.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(until - now));
    }
}

}  // namespace

std::optional<std::string> check_api_base(const Services& services, Configuration& configuration, AppHandle& app) {
    const std::string current =
        trim_site_base(configuration.launcher_config.with([](const LauncherConfig& c) { return c.api_base; }));
    const std::vector<std::string>& candidates = services.endpoints.api_base_candidates;
    if (std::find(candidates.begin(), candidates.end(), current) == candidates.end()) return std::nullopt;

    // Every candidate is probed every round, one after the other, so the log of the site sees both.
    std::vector<bool> reachable;
    for (const std::string& candidate : candidates) reachable.push_back(answers(services.http_client, candidate));
    const auto first = std::find(reachable.begin(), reachable.end(), true);
    if (first == reachable.end()) return std::nullopt;
    const std::string& picked = candidates[static_cast<std::size_t>(first - reachable.begin())];
    if (picked == current) return std::nullopt;

    // A base saved while the probes ran is the user's latest word: it stays.
    const bool switched = configuration.launcher_config.with([&](LauncherConfig& c) {
        if (trim_site_base(c.api_base) != current) return false;
        c.api_base = picked;
        (void)write_config(c, configuration.config_path);  // a failed save is made good by the next one
        return true;
    });
    if (!switched) return std::nullopt;
    log_line("api base: " + current + " -> " + picked);
    app.emit("api-base-changed", compact_json(picked));
    return picked;
}

void watch_api_base(const Services& services, Configuration& configuration, AppHandle& app, std::stop_token stop) {
    while (!stop.stop_requested()) {
        check_api_base(services, configuration, app);
        sleep_interval(*services.clock, stop);
    }
}

void start_api_base_watcher(const Services& services, Configuration& configuration, AppHandle& app) {
    spawn_task([&services, &configuration, &app] { watch_api_base(services, configuration, app); });
}

}  // namespace vy
