#pragma once
// The Wine environment of the systems where the Windows client runs under Wine. This build behaves as
// the Windows one: the environment is not supported and always ready, its preparation does nothing,
// and only the reset of the prefix folder does real work.

#include "records/command_results.h"
#include "records/error.h"
#include "records/event_payloads.h"
#include "src/core/app_handle.h"
#include "src/launch/launch_state.h"

#include <filesystem>
#include <functional>

namespace vy {

// HOME ("." when unset), then "Library", "Application Support", "Vy Cindrel", "wine".
std::filesystem::path wine_base_dir();

// The status of this build: not supported, ready, every check false, both texts empty.
EnvStatus env_status_now();

// Sends one "env:progress" report to the page.
void emit_env_progress(AppHandle& app, const EnvProgress& progress);
using EnvProgressSink = std::function<void(const EnvProgress&)>;

// Prepares the environment, reporting its steps; nothing to prepare in this build.
Result<void> prepare_environment(const EnvProgressSink& report);

// Blocking: removes the marker "prefix.ok" (failures ignored) and the folder "prefix" with everything in it.
Result<void> wine_reset_prefix();

Result<EnvStatus> env_status();
Result<void> env_prepare(LaunchState& launch, AppHandle& app);
Result<void> env_reset(LaunchState& launch);

}  // namespace vy
