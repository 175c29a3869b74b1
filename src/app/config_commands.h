#pragma once
// The commands that read and change the launcher configuration and tell the page what build it talks to.

#include "src/app/dispatch.h"

namespace vy {

Result<std::string> get_config(CommandContext& ctx);
Result<std::string> save_config(CommandContext& ctx, const SaveConfigArgs& args);
Result<std::string> set_local_client(CommandContext& ctx, const EnabledArgs& args);
Result<std::string> set_client(CommandContext& ctx, const ClientArgs& args);
Result<std::string> app_info(CommandContext& ctx);

}  // namespace vy
