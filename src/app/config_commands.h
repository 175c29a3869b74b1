#pragma once
// The commands that read and change the launcher configuration and tell the page what build it talks to.

#include "records/command_results.h"
#include "src/app/dispatch.h"

namespace vy {

Result<LauncherConfig> get_config(CommandContext& ctx);
Result<void> save_config(CommandContext& ctx, const SaveConfigArgs& args);
Result<LauncherConfig> set_local_client(CommandContext& ctx, const EnabledArgs& args);
Result<LauncherConfig> set_client(CommandContext& ctx, const ClientArgs& args);
Result<AppInfo> app_info(CommandContext& ctx);

}  // namespace vy
