#pragma once
// The short health report of the installation shown in the settings view. It never fails: whatever cannot
// be found gets a fixed stand-by value.

#include "records/command_results.h"
#include "records/error.h"
#include "records/game_manifest.h"
#include "records/launcher_config.h"
#include "src/updates/file_task_parts.h"

#include <cstdint>

namespace vy {

// The client version shown when no current manifest could be had: U+2014 EM DASH.
inline constexpr const char* unknown_client_version = "\u2014";

// The report from the configuration, the current manifest (or the reason there is none, which is dropped)
// and the Smart App Control state number. A manifest is only ever held after its signature held.
Diagnostics diagnostics_of(const LauncherConfig& config, const Result<Manifest>& manifest, std::uint32_t sac_state);

Result<Diagnostics> diagnostics(FileTaskParts parts);

}  // namespace vy
