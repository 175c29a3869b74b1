#pragma once
// How many game clients run from the launcher's client folders, and how many game windows the site
// allows on this PC.

#include "records/command_results.h"
#include "records/launcher_config.h"
#include "records/error.h"
#include "src/core/configuration.h"
#include "src/launch/launch_state.h"
#include "src/net/services.h"
#include "src/net/site_request.h"
#include "src/updates/running_clients.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// The install folders of every configured client, sorted, each once.
std::vector<std::filesystem::path> client_dirs(const LauncherConfig& config);

// The site's window limit (0 read as 1), or `fallback` on any failure of the request.
std::uint64_t fetch_window_limit(const SiteLink& site, std::uint64_t fallback);

Result<bool> game_running(Configuration& configuration);
Result<GameWindows> game_windows(const Services& services, Configuration& configuration, LaunchState& launch);

}  // namespace vy
