#pragma once
// Reaching a TCP port only to learn that it answers: the connection is closed as soon as it is made.

#include "records/error.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace vy::platform {

// Resolves `host` (a name or an address) and connects to `port` on the first address that accepts,
// all within `deadline`; the connection is closed again at once. Fails when no address accepts in time.
Result<void> tcp_reach(const std::string& host, std::uint16_t port, std::chrono::milliseconds deadline);

}  // namespace vy::platform
