#include "src/updates/update_commands.h"

#include "manifest/game_folder.h"
#include "manifest/safe_path.h"
#include "records/command_results.h"
#include "src/core/app_handle.h"
#include "src/core/try_permit.h"
#include "src/core/blocking_task.h"
#include "src/updates/delete_list.h"
#include "src/updates/download.h"
#include "src/updates/installed_manifest.h"
#include "src/updates/manifest_fetch.h"
#include "src/updates/progress.h"
#include "src/updates/temp_sweep.h"
#include "src/updates/update_plan.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace vy {
namespace fs = std::filesystem;

namespace {

struct TaskStart {
    Manifest manifest;
    LauncherConfig config;  // copied once; the later steps use this copy
};

// The common start of the task commands: both flags cleared (so a pause or cancel given before the command
// has no effect), the manifest at hand, the chore before a download run when `chores` are given, the
// configuration copied, and its game folder one that nobody else can change.
Result<TaskStart> begin_task(FileTaskParts parts, const FileTaskChores* chores) {
    parts.tasks.task_control->paused.store(false);
    parts.tasks.task_control->cancelled.store(false);
    auto manifest = current_manifest(parts);
    if (!manifest) return std::move(manifest).error();
    if (chores) chores->before_download();
    TaskStart start{std::move(*manifest), parts.configuration.launcher_config.copy()};
    if (auto trusted = check_game_folder_trust(start.config.install_dir); !trusted) return std::move(trusted).error();
    return start;
}

// Brings the fetch list in; whether the run was cancelled is the caller's to read from the flags.
Result<void> download_fetch_list(FileTaskParts parts, AppHandle& app, const Manifest& manifest,
                                 const LauncherConfig& config, const std::vector<FileEntry>& list) {
    if (list.empty()) return ok();
    auto ran = download_files(parts.services.http_client, fs::path(config.install_dir), download_bases(manifest),
                              manifest.layout, list, PathKey(manifest.launch.exe), parts.tasks.task_control,
                              progress_sink(app), download_concurrency(config.concurrency), download_options(parts.services));
    if (!ran) return std::move(ran).error();
    return ok();
}

// A language chosen while the files were fetched could not fetch its own pack (this task had the turn): what
// it needs comes now, before the turn ends, and the later steps use the new choice.
Result<void> fetch_language_chosen_meanwhile(FileTaskParts parts, AppHandle& app, const Manifest& manifest,
                                             LauncherConfig& config) {
    const std::string live =
        parts.configuration.launcher_config.with([](const LauncherConfig& c) { return c.language; });
    if (live == config.language || parts.tasks.task_control->cancelled.load()) return ok();
    config.language = live;
    auto list = run_blocking([&] { return update_plan_task(manifest, fs::path(config.install_dir), live); });
    if (!list) return std::move(list).error();
    return download_fetch_list(parts, app, manifest, config, *list);
}

// After a download: the manifest's delete list, the chore after a download run (the client settings), and the
// sweep unless cancelled (the partial downloads then stay for the next run).
Result<void> finish_update(FileTaskParts parts, const Manifest& manifest, const LauncherConfig& config,
                           const FileTaskChores& chores) {
    const fs::path install_dir(config.install_dir);
    if (auto deleted = run_blocking([&] { delete_list_task(install_dir, manifest); }); !deleted) {
        return std::move(deleted).error();
    }
    if (auto applied = chores.after_download(config); !applied) return std::move(applied).error();
    if (!parts.tasks.task_control->cancelled.load()) {
        if (auto swept = run_blocking([&] { temp_sweep_task(config.install_dir, manifest); }); !swept) {
            return std::move(swept).error();
        }
    }
    return ok();
}

// The files lock for a task command, waited for behind a language pack (the commands that meet one take their
// turns in the order they came); whether the player cancelled while the command waited (the pack took that
// cancel, and cleared the flags when it began).
class FilesTurn {
public:
    explicit FilesTurn(FileTasks& tasks) : FilesTurn(tasks, tasks.task_control->cancel_requests.load()) {}
    bool held() const { return permit_.held(); }
    bool cancelled_while_waiting() const { return cancelled_while_waiting_; }

private:
    // The cancel count is read before the wait begins, since a cancel given during the wait leaves no flag
    // behind (the pack takes it) and shows only as a count that moved.
    FilesTurn(FileTasks& tasks, std::uint64_t cancels_before)
        : permit_(tasks.files_task_lock, tasks.language_pack_running, tasks.behind_language_pack),
          cancelled_while_waiting_(permit_.held() && tasks.task_control->cancel_requests.load() != cancels_before) {}

    const LinedPermit permit_;
    const bool cancelled_while_waiting_;
};

}  // namespace

Result<CheckUpdateResult> check_update(FileTaskParts parts, const CheckUpdateArgs& args) {
    const bool readonly = args.readonly.value_or(false);
    const LauncherConfig config = parts.configuration.launcher_config.copy();
    auto manifest = fetch_manifest(parts);
    if (!manifest) return std::move(manifest).error();
    const fs::path install_dir(config.install_dir);
    if (auto trusted = check_game_folder_trust(install_dir); !trusted) return std::move(trusted).error();
    auto plan = run_blocking([&] { return check_plan_task(install_dir, *manifest, config.language, readonly); });
    if (!plan) return std::move(plan).error();

    const bool needs_update = plan->missing > 0 || plan->mismatched > 0 || plan->protected_added > 0;
    if (!needs_update) write_installed_manifest(install_dir, *manifest);
    return CheckUpdateResult{
        manifest->version,       needs_update, plan->missing + plan->protected_added, plan->mismatched,
        plan->bytes_to_download, plan->entries};
}

Result<void> start_update(FileTaskParts parts, AppHandle& app, const FileTaskChores& chores) {
    const FilesTurn turn(parts.tasks);
    if (!turn.held()) return Error(std::string(files_task_busy_text));
    if (turn.cancelled_while_waiting()) return ok();  // as a download cancelled before its first file
    auto task = begin_task(parts, &chores);
    if (!task) return std::move(task).error();
    auto& [manifest, config] = *task;

    auto list = run_blocking([&] { return update_plan_task(manifest, fs::path(config.install_dir), config.language); });
    if (!list) return std::move(list).error();
    if (auto fetched = download_fetch_list(parts, app, manifest, config, *list); !fetched)
        return std::move(fetched).error();
    if (auto fetched = fetch_language_chosen_meanwhile(parts, app, manifest, config); !fetched)
        return std::move(fetched).error();
    return finish_update(parts, manifest, config, chores);
}

Result<VerifyResult> repair(FileTaskParts parts, AppHandle& app, const FileTaskChores& chores) {
    const FilesTurn turn(parts.tasks);
    if (!turn.held()) return Error(std::string(files_task_busy_text));
    if (turn.cancelled_while_waiting()) return VerifyResult{0, 0, 0, 0, 0, true, false};  // nothing verified
    auto task = begin_task(parts, &chores);
    if (!task) return std::move(task).error();
    auto& [manifest, config] = *task;
    const fs::path install_dir(config.install_dir);

    auto plan = run_blocking([&] {
        return repair_verify_task(manifest, install_dir, config.language, parts.tasks.task_control, progress_sink(app));
    });
    if (!plan) return std::move(plan).error();
    // The answer describes the files as they were before the repair.
    const VerifyOutcome& found = plan->outcome;
    const VerifyResult answer{found.ok,
                              found.missing.size() + plan->protected_added.size(),
                              found.mismatched.size(),
                              found.bytes,
                              found.checked,
                              found.cancelled,
                              false};
    if (found.cancelled) return answer;

    const std::vector<FileEntry> list = repair_fetch_list(install_dir, *plan);
    if (auto fetched = download_fetch_list(parts, app, manifest, config, list); !fetched)
        return std::move(fetched).error();
    if (auto fetched = fetch_language_chosen_meanwhile(parts, app, manifest, config); !fetched)
        return std::move(fetched).error();
    if (auto finished = finish_update(parts, manifest, config, chores); !finished) return std::move(finished).error();
    return answer;
}

Result<VerifyResult> verify_files(FileTaskParts parts, AppHandle& app) {
    const FilesTurn turn(parts.tasks);
    if (!turn.held()) return Error(std::string(files_task_busy_text));
    if (turn.cancelled_while_waiting()) return VerifyResult{0, 0, 0, 0, 0, true, false};  // nothing verified
    auto task = begin_task(parts, nullptr);
    if (!task) return std::move(task).error();
    const auto& [manifest, config] = *task;
    const fs::path install_dir(config.install_dir);

    auto outcome = run_blocking([&] {
        return verify_files_task(manifest, install_dir, config.language, parts.tasks.task_control, progress_sink(app));
    });
    if (!outcome) return std::move(outcome).error();
    const bool intact = outcome->missing.empty() && outcome->mismatched.empty();
    bool update_available = false;
    if (intact) {
        if (!outcome->cancelled) write_installed_manifest(install_dir, manifest);
    } else {
        // Wrong files are explained by a pending update when the folder was last complete against another one.
        update_available = installed_manifest_differs(install_dir, manifest);
    }
    return VerifyResult{outcome->ok,     outcome->missing.size(), outcome->mismatched.size(),
                        outcome->bytes,  outcome->checked,        outcome->cancelled,
                        update_available};
}

}  // namespace vy
