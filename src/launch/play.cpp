#include "src/launch/play.h"

#include "manifest/entry_filters.h"
#include "manifest/game_folder.h"
#include "records/command_results.h"
#include "src/core/app_handle.h"
#include "src/core/blocking_task.h"
#include "src/core/log.h"
#include "src/core/try_permit.h"
#include "src/identity/signed_text.h"
#include "src/launch/client_settings.h"
#include "src/launch/defender.h"
#include "src/launch/game_clients.h"
#include "src/launch/integrity_report.h"
#include "src/launch/launch_accounts.h"
#include "src/launch/launch_file.h"
#include "src/launch/launch_prepare.h"
#include "src/launch/launch_sign_in.h"
#include "src/launch/wine.h"
#include "src/updates/installed_manifest.h"
#include "src/updates/launch_check.h"
#include "src/updates/manifest_fetch.h"
#include "src/updates/progress.h"
#include "src/updates/self_update.h"

namespace vy {

namespace {

using std::chrono::steady_clock;

// Waits out the rest of the launch pause, logging why; the lock is never held across the wait.
void pause_after_last_launch(const Services& services, LastLaunch& last_launch, std::string_view why) {
    const auto wait = launch_gap_wait(last_launch.copy(), services.clock->now());
    if (wait == steady_clock::duration::zero()) return;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    log_line("ждём " + std::to_string(whole) + " с, пока прошлое окно прочитает " + std::string(why));
    services.clock->sleep_for(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

// A launch that wrote the launch file and then failed started no game: its tickets are cut out at once, since
// it now owns the file and an earlier launch's wipe leaves a newer file alone.
void wipe_unused_tickets(const std::filesystem::path& install_dir, std::uint64_t written_before) {
    const std::uint64_t written = launch_file_generation();
    if (written != written_before) wipe_login_tickets_logged(install_dir, written);
}

Result<PlayResult> play_locked(LaunchParts parts, AppHandle& app, const std::optional<std::string>& account) {
    parts.tasks.task_control->paused = false;
    parts.tasks.task_control->cancelled = false;

    // A release check that fails in any way, running out of time included, lets the launch go on.
    if (auto release = check_launcher_release(parts.services, parts.launch.release_gate_limit);
        release && release->has_value()) {
        return Error(launcher_outdated_text((*release)->version));
    }
    if (read_sac_state() == 1) return Error(smart_app_control_text);

    auto env = run_blocking([] { return env_status_now(); });
    if (!env) return std::move(env).error();
    if (!env->ready) return Error(env_not_ready_text);

    const LauncherConfig config = parts.configuration.launcher_config.copy();
    // What another user can change between the launch check and the start is not the client the check read.
    if (auto trusted = check_game_folder_trust(config.install_dir); !trusted) return std::move(trusted).error();

    auto sign_in = launch_sign_in(parts.session_parts(), config);
    if (!sign_in) return std::move(sign_in).error();

    auto manifest = current_manifest(parts.file_task_parts(), play_manifest_limit);
    if (!manifest) return std::move(manifest).error();

    const std::uint64_t limit = fetch_window_limit(
        site_link(parts.services.http_client, parts.services.endpoints, config.api_base), config.max_clients);
    auto running = run_blocking([&] { return count_clients_step(client_dirs(config)); });
    if (!running) return std::move(running).error();
    if (*running >= limit) return Error(window_limit_text(*running, limit));

    const std::filesystem::path install_dir = config.install_dir;
    LaunchCheckOptions check_options;
    check_options.least_sampled = integrity_least_sampled;
    auto check = run_blocking([&] {
        return launch_verify_task(
            install_dir, config.language, *manifest, parts.tasks.task_control,
            [&app](DownloadProgress p) { emit_update_progress(app, p); }, check_options);
    });
    if (!check) return std::move(check).error();
    if (!check->ok) {
        PlayResult refused;
        refused.bad = std::move(check->failed);
        refused.update_available = !refused.bad.empty() && installed_manifest_differs(install_dir, *manifest);
        return refused;
    }
    // Made now from what the check read; sent only once the game runs, so it never holds the launch up.
    auto report = integrity_report_draft(sign_in->token, parts.session.session_token(), *manifest, *check);
    if (!report) log_line("отчёт о целостности клиента не отправлен: " + report.error().display());

    const std::shared_ptr<LastLaunch> last_launch = process_last_launch();
    pause_after_last_launch(parts.services, *last_launch, "настройки");

    if (auto settings = apply_client_settings(parts.tasks, config); !settings) return std::move(settings).error();

    // Started under the name its entry placed it by, however the manifest's `exe` writes it.
    auto accounts = launch_accounts(parts.session_parts(), config, *sign_in, account, launch_as_installed(*manifest));
    if (!accounts) return std::move(accounts).error();

    pause_after_last_launch(parts.services, *last_launch, "пропуск");

    const std::uint64_t written_before = launch_file_generation();
    accounts->inputs.program_file = std::move(check->program_file);
    auto launched = run_blocking([&] { return prepare_and_launch(std::move(accounts->inputs)); });
    if (!launched || !*launched) {
        wipe_unused_tickets(install_dir, written_before);
        if (!launched) return std::move(launched).error();
        return std::move(*launched).error();
    }

    const auto now = parts.services.clock->now();
    last_launch->set(now);
    // Started while the launch lock still keeps other launches from writing the launch file.
    start_ticket_wipe(parts.services.clock, last_launch, install_dir, now);
    if (report) {
        start_integrity_report({parts.services.http_client, parts.services.endpoints, config.api_base,
                                device_key_location(parts.configuration), *sign_in->token, std::move(*report)});
    }
    // The game has the screen now; the launcher waits in the tray.
    app.hide_main_window();

    PlayResult result;
    result.launched = true;
    result.unlinked_accounts = std::move(accounts->unlinked_accounts);
    result.rejected_saved = std::move(accounts->rejected_saved);
    result.signed_out = sign_in->signed_out();
    result.pass_fallback = sign_in->pass_fallback();
    return result;
}

}  // namespace

std::string launcher_outdated_text(std::string_view version) {
    return "Сначала обновите лаунчер до версии " + std::string(version) +
           ". Запуск игры заблокирован до обновления лаунчера.";
}

std::string window_limit_text(std::uint64_t running, std::uint64_t limit) {
    const std::string r = std::to_string(running);
    const std::string l = std::to_string(limit);
    return "Открыто максимум окон (" + r + " из " + l +
           "). Закройте лишнее окно игры, чтобы запустить ещё. / All game "
           "windows are open (" +
           r + " of " + l + "). Close one to launch another.";
}

steady_clock::duration launch_gap_wait(std::optional<steady_clock::time_point> last, steady_clock::time_point now) {
    if (!last) return steady_clock::duration::zero();
    const steady_clock::duration elapsed = now > *last ? now - *last : steady_clock::duration::zero();
    if (elapsed >= launch_pause) return steady_clock::duration::zero();
    return launch_pause - elapsed;
}

std::shared_ptr<LastLaunch> process_last_launch() {
    static const std::shared_ptr<LastLaunch> last = std::make_shared<LastLaunch>();
    return last;
}

Result<PlayResult> play(LaunchParts parts, AppHandle& app, const PlayArgs& args) {
    const std::optional<std::string>& account = args.account;
    TryPermit permit(parts.launch.launch_lock);
    if (!permit.held()) return Error(launch_busy_text);
    return play_locked(parts, app, account);
}

}  // namespace vy
