#pragma once
// The page's commands that keep the game client's folder equal to the signed manifest: the update check,
// the update, the repair and the verification.

#include "records/error.h"
#include "src/app/dispatch.h"

#include <string>

namespace vy {

Result<std::string> check_update(CommandContext& ctx);  // readonly: optional boolean
Result<std::string> start_update(CommandContext& ctx);
Result<std::string> repair(CommandContext& ctx);
Result<std::string> verify_files(CommandContext& ctx);

}  // namespace vy
