#pragma once
// The page's commands that keep the game client's folder equal to the signed manifest: the update check,
// the update, the repair and the verification.

#include "records/command_results.h"
#include "records/error.h"
#include "records/launcher_config.h"
#include "src/app/dispatch.h"

#include <functional>
#include <string>

namespace vy {

Result<CheckUpdateResult> check_update(CommandContext& ctx, const CheckUpdateArgs& args);
// What an update or a repair asks of the launcher's other parts around its download run: the Defender
// exclusion before it, the client's own settings files after it. The command table hands them in.
struct FileTaskChores {
    std::function<void()> before_download;
    std::function<Result<void>(const LauncherConfig&)> after_download;
};

Result<void> start_update(CommandContext& ctx, const FileTaskChores& chores);
Result<VerifyResult> repair(CommandContext& ctx, const FileTaskChores& chores);
Result<VerifyResult> verify_files(CommandContext& ctx);

}  // namespace vy
