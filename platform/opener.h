#pragma once
// Handing a web address to the desktop's browser.

#include "records/error.h"

#include <chrono>
#include <string>

namespace vy::platform {

// Opens `url` in the desktop's browser: the handler GIO knows for its scheme, else `xdg-open`, else
// `x-www-browser`, each found on PATH and given the address as its only argument. A fallback opener that
// ends with a failure passes the address on to the next; one still running after `patience` counts as the
// browser it became (a browser started afresh stays in the foreground). Blocks for as long as that: call it
// off the main thread. Fails when none of them took the address.
Result<void> open_in_browser(const std::string& url, std::chrono::milliseconds patience = std::chrono::seconds(3));

}  // namespace vy::platform
