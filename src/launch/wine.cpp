#include "src/launch/wine.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/folders.h"
#include "records/compact_json.h"
#include "src/core/try_permit.h"

#include <system_error>

namespace vy {
namespace {

constexpr const char* setup_running = "Подготовка среды уже идёт / Environment setup is already running";

}  // namespace

std::filesystem::path wine_base_dir() {
    // Without an absolute home there is no environment folder: never one relative to the working folder,
    // since `env_reset` removes what lies there.
    const std::filesystem::path home = platform::env_var("HOME").value_or("");
    if (!home.is_absolute()) return {};
    return home / "Library" / "Application Support" / "Vy Cindrel" / "wine";
}

EnvStatus env_status_now() {
    EnvStatus status;
    status.supported = false;
    status.ready = true;
    return status;
}

void emit_env_progress(AppHandle& app, const EnvProgress& progress) {
    app.emit(env_progress_event, compact_json(progress));
}

Result<void> prepare_environment(const EnvProgressSink&) { return ok(); }

Result<void> wine_reset_prefix() {
    const std::filesystem::path base = wine_base_dir();
    if (base.empty()) return ok();  // no home, no prefix to remove
    (void)platform::remove_file(base / "prefix.ok");
    std::error_code ec;
    std::filesystem::remove_all(base / "prefix", ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return Error("не удалось удалить префикс: " + platform::os_error_text(ec.value()));
    }
    // The prefix's removal on the disk before the answer.
    auto folder = platform::Folder::open(base);
    if (!folder) return ok();
    if (auto flushed = folder->flush_folder(""); !flushed)
        return Error("не удалось удалить префикс: " + flushed.error().display());
    return ok();
}

Result<EnvStatus> env_status() { return env_status_now(); }

Result<void> env_prepare(LaunchState& launch, AppHandle& app) {
    const TryPermit permit(launch.env_lock);
    if (!permit.held()) return Error(setup_running);
    if (auto prepared = prepare_environment([&app](const EnvProgress& p) { emit_env_progress(app, p); }); !prepared) {
        return std::move(prepared).error();
    }
    return ok();
}

Result<void> env_reset(LaunchState& launch) {
    const TryPermit permit(launch.env_lock);
    if (!permit.held()) return Error(setup_running);
    if (auto reset = wine_reset_prefix(); !reset) return std::move(reset).error();
    return ok();
}

}  // namespace vy
