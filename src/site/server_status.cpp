/*
 * Answers two separate questions about the game world: which servers the site's status document
 * lists, and how long the game server or the site takes to respond. server_status fetches the
 * document and passes its body to servers_of_status_body. ping_server takes a target from the
 * configuration and lets ping try the port first and the site second. Both routes build the same
 * address with status_url.
 */
#include "src/site/server_status.h"

#include "platform/tcp_connect.h"
#include "records/http_status.h"
#include "records/site_envelope.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vy {
namespace {

std::uint64_t whole_ms_since(const Clock& clock, std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
    // Fractions are cut and the floor is 1: 12.7 ms gives 12, and 0.4 ms gives 1 and not 0.
    return std::max<std::uint64_t>(1, elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0);
}

}  // namespace

std::string status_url(const SiteLink& site) { return site.api_url("/api/status"); }

Result<std::vector<ServerStatus>> servers_of_status_body(std::string_view body) {
    auto document = parse_any_json(body);
    if (!document) return std::move(document).error();
    if (!document->is_object()) return std::vector<ServerStatus>{};
    const auto servers = document->find("servers");
    if (servers == document->end() || !servers->is_array()) return std::vector<ServerStatus>{};
    // get_ref throws on a wrong type, so the array check above must stay before it. The reference
    // points into `document`, which lives until the mapping is done.
    const auto& list = servers->get_ref<const nlohmann::json::array_t&>();
    return read_server_statuses(list);
}

Result<std::vector<ServerStatus>> fetch_server_status(const SiteLink& site) {
    HttpRequest request = HttpRequest::get(status_url(site));
    request.total_timeout(server_status_timeout).max_body(status_reply_limit);
    auto reply = send_site_request(site, request);
    if (!reply) return std::move(reply).error();
    // The status is judged before the body: a 503 whose body also failed to arrive is reported as
    // the 503.
    if (reply->status < 200 || reply->status > 299) {
        return Error("status HTTP " + status_with_reason(static_cast<std::uint16_t>(reply->status)));
    }
    if (reply->body_error) return *reply->body_error;
    return reply->read_body(servers_of_status_body);
}

Result<std::uint64_t> ping(const PingTarget& target, const Clock& clock, PingDeadlines deadlines) {
    auto start = clock.now();
    if (platform::tcp_reach(target.host, target.port, deadlines.connect)) return whole_ms_since(clock, start);

    // The clock starts again, so a connect that fails after 1500 ms and a HEAD answered in 80 ms
    // report 80, not 1580.
    start = clock.now();
    HttpRequest head = HttpRequest::head(status_url(target.site));
    head.total_timeout(deadlines.head);
    if (send_site_request(target.site, head)) return whole_ms_since(clock, start);
    return Error(std::string(server_unreachable_text));
}

Result<std::vector<ServerStatus>> server_status(const Services& services, Configuration& configuration) {
    auto servers = fetch_server_status(site_link(services, configuration));
    return servers;
}

Result<std::uint64_t> ping_server(const Services& services, Configuration& configuration) {
    // Host, port and site link are copied out in one visit to the configuration, so they belong
    // together, and the network attempts run after that visit has ended.
    PingTarget target = configuration.launcher_config.with([&](const LauncherConfig& c) {
        return PingTarget{c.server_host, c.server_port,
                          site_link(services.http_client, services.endpoints, c.api_base)};
    });
    auto ms = ping(target, *services.clock, {});
    return ms;
}

}  // namespace vy
