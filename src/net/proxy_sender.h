#pragma once
// The proxy's side of a site request: it sends what the page asked for and hands the reply back whole as a
// SiteResponse, whatever its status or body; only a request that got no reply at all fails.

#include "records/command_results.h"
#include "records/error.h"
#include "src/net/http_client.h"
#include "src/net/site_request.h"

#include <chrono>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace vy {

inline constexpr std::chrono::seconds proxy_timeout{10};

// The reply as the page reads it: `ok` only for an object body whose "ok" is true with a status below 400;
// "data" as it came (else null); "error" and "code" when they are strings. No body, or one that is not
// JSON, gives no members.
SiteResponse site_response_from(std::uint16_t status, std::optional<nlohmann::json> body);

// Sends `request` with the proxy's 10 s limit. A body that does not arrive whole or is refused for its bytes
// counts as no body, with reply_unread_mark as `error` (the reason goes to the log); one refused for its
// count of values, with the reader's text.
Result<SiteResponse> send_proxy_request(const SiteLink& site, HttpRequest request);

}  // namespace vy
