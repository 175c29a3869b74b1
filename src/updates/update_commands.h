#pragma once
// The page's commands that keep the game client's folder equal to the signed manifest: the update check,
// the update, the repair and the verification.

#include "records/command_results.h"
#include "records/error.h"
#include "records/launcher_config.h"
#include "records/command_args.h"
#include "src/updates/file_task_parts.h"

#include <functional>
#include <string>

namespace vy {

class AppHandle;

Result<CheckUpdateResult> check_update(FileTaskParts parts, const CheckUpdateArgs& args);
// What an update or a repair asks of the launcher's other parts around its download run: the Defender
// exclusion before it, the client's own settings files after it. The command table hands them in.
struct FileTaskChores {
    std::function<void()> before_download;
    std::function<Result<void>(const LauncherConfig&)> after_download;
};

Result<void> start_update(FileTaskParts parts, AppHandle& app, const FileTaskChores& chores);
Result<VerifyResult> repair(FileTaskParts parts, AppHandle& app, const FileTaskChores& chores);
Result<VerifyResult> verify_files(FileTaskParts parts, AppHandle& app);

}  // namespace vy
