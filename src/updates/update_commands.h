#pragma once
// The page's commands that keep the game client's folder equal to the signed manifest: the update check,
// the update, the repair and the verification.

#include "records/error.h"
#include "records/launcher_config.h"
#include "src/app/dispatch.h"

#include <functional>
#include <string>

namespace vy {

Result<std::string> check_update(CommandContext& ctx, const CheckUpdateArgs& args);
// What an update or a repair asks of the launcher's other parts around its download run: the Defender
// exclusion before it, the client's own settings files after it. The command table hands them in.
struct FileTaskChores {
    std::function<void()> before_download;
    std::function<Result<void>(const LauncherConfig&)> after_download;
};

Result<std::string> start_update(CommandContext& ctx, const FileTaskChores& chores);
Result<std::string> repair(CommandContext& ctx, const FileTaskChores& chores);
Result<std::string> verify_files(CommandContext& ctx);

}  // namespace vy
