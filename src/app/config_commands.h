#pragma once
// The commands that read and change the launcher configuration and tell the page what build it talks to.

#include "records/command_results.h"
#include "records/command_args.h"
#include "records/error.h"
#include "src/core/configuration.h"
#include "src/launch/launch_state.h"
#include "src/net/services.h"
#include "src/updates/file_tasks.h"

namespace vy {

Result<LauncherConfig> get_config(Configuration& configuration);
Result<void> save_config(const Services& services, Configuration& configuration, const SaveConfigArgs& args);
Result<LauncherConfig> set_local_client(const EnabledArgs& args);
// Empties the cached manifest when the client changes; refused while a launch holds the launch lock.
Result<LauncherConfig> set_client(const Services& services, Configuration& configuration, FileTasks& tasks,
                                  LaunchState& launch, const ClientArgs& args);
Result<AppInfo> app_info(Configuration& configuration);

}  // namespace vy
