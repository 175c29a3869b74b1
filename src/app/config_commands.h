#pragma once
// The commands that read and change the launcher configuration and tell the page what build it talks to.

#include "src/app/dispatch.h"

namespace vy {

Result<std::string> get_config(CommandContext& ctx);
Result<std::string> save_config(CommandContext& ctx);        // config: LauncherConfig
Result<std::string> set_local_client(CommandContext& ctx);   // enabled: boolean
Result<std::string> set_client(CommandContext& ctx);         // client: text
Result<std::string> app_info(CommandContext& ctx);

}  // namespace vy
