#pragma once
// Whether the game world is reachable: the site's public status document as a list of game servers, and
// the time it takes to reach the game server's port (or, when the port does not answer, the site).
// Neither needs sign-in or keeps anything between calls.

#include "records/error.h"
#include "records/site_mappers.h"
#include "src/net/http_client.h"
#include "src/core/runtime.h"
#include "src/net/site_request.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

inline constexpr std::chrono::seconds server_status_timeout{6};
inline constexpr std::chrono::milliseconds ping_connect_deadline{1500};
inline constexpr std::chrono::milliseconds ping_head_deadline{2500};
inline constexpr std::string_view server_unreachable_text = "Сервер недоступен";
// The status document lists a handful of servers: its own cap keeps a hostile one from taking the 4 MiB
// of a site reply.
inline constexpr std::uint64_t status_reply_limit = 64 * 1024;

// "{base}/api/status": the status document sits beside the launcher endpoints, not under them.
std::string status_url(const SiteLink& site);

// The servers of a status document: its top-level "servers" array mapped by read_server_statuses, or an empty list when
// there is none; the client's decoding text when the body is not JSON (parse_any_json).
Result<std::vector<ServerStatus>> servers_of_status_body(std::string_view body);

// GET of the status document with the 6 s limit, `status_reply_limit` bytes and no token; "status HTTP
// {status}" outside 2xx.
Result<std::vector<ServerStatus>> fetch_server_status(const SiteLink& site);

struct PingTarget {
    std::string host;
    std::uint16_t port = 0;
    SiteLink site;
};

struct PingDeadlines {
    std::chrono::milliseconds connect = ping_connect_deadline;
    std::chrono::milliseconds head = ping_head_deadline;
};

// Whole milliseconds (at least 1) of the first attempt that succeeded: the TCP connect, else a HEAD of the
// status document answered with any status; "Сервер недоступен" when both failed. A failed attempt's time
// is never reported.
Result<std::uint64_t> ping(const PingTarget& target, const Clock& clock, PingDeadlines deadlines = {});

Result<std::vector<ServerStatus>> server_status(const Services& services, Configuration& configuration);
Result<std::uint64_t> ping_server(const Services& services, Configuration& configuration);

}  // namespace vy
