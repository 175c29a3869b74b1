// The launcher's 58 commands: name, mode, arguments in reading order, body.

#include "src/app/app_state.h"
#include "src/site/bug_report.h"
#include "src/launch/client_settings.h"
#include "src/app/config_commands.h"
#include "src/launch/defender.h"
#include "src/identity/device_status.h"
#include "src/app/diagnostics.h"
#include "src/updates/disk_space.h"
#include "src/app/dispatch.h"
#include "src/site/game_accounts.h"
#include "src/launch/game_clients.h"
#include "src/launch/language_commands.h"
#include "src/app/native_notification.h"
#include "src/launch/play.h"
#include "src/site/presence.h"
#include "src/identity/saved_account_commands.h"
#include "src/updates/self_update.h"
#include "src/site/server_status.h"
#include "src/identity/sign_in.h"
#include "src/site/site_proxy.h"
#include "src/site/site_reads.h"
#include "src/identity/tpm_attestation.h"
#include "src/updates/update_commands.h"
#include "src/launch/wine.h"

namespace vy {
namespace {

Result<std::string> pause_tasks(CommandContext& ctx) {
    ctx.state.task_control->paused.store(true);
    return std::string("null");
}

Result<std::string> resume_tasks(CommandContext& ctx) {
    ctx.state.task_control->paused.store(false);
    return std::string("null");
}

Result<std::string> cancel_tasks(CommandContext& ctx) {
    ctx.state.task_control->cancelled.store(true);
    return std::string("null");
}

// The update and the repair ask for the Defender exclusion first and bring the client's settings files in
// line after their downloads.
FileTaskChores file_task_chores(AppState& state) {
    return {[&state] { ensure_defender_exclusion(state); },
            [&state](const LauncherConfig& config) { return apply_client_settings(state, config); }};
}

Result<std::string> start_update_command(CommandContext& ctx) { return start_update(ctx, file_task_chores(ctx.state)); }

Result<std::string> repair_command(CommandContext& ctx) { return repair(ctx, file_task_chores(ctx.state)); }

Result<std::string> presence_set(CommandContext& ctx) {
    const Args& a = ctx.args;
    auto done = set_presence(ctx.state.presence_client, a.text(0), a.text(1), a.text(2), a.integer(3),
                             a.pairs(4).value_or(TextPairs{}));
    if (!done) return std::move(done).error();
    return std::string("null");
}

Result<std::string> presence_clear(CommandContext& ctx) {
    clear_presence(ctx.state.presence_client);
    return std::string("null");
}

using enum ArgType;
constexpr Mode async = Mode::async;
constexpr Mode sync = Mode::sync;

const std::vector<Command> commands = {
    {"get_config", async, {}, get_config},
    {"save_config", async, {{"config", launcher_config}}, save_config},
    {"set_local_client", async, {{"enabled", boolean}}, set_local_client},
    {"set_client", async, {{"client", text}}, set_client},
    {"app_info", async, {}, app_info},
    {"saved_accounts_list", async, {}, saved_accounts_list_command},
    {"saved_account_remove", async, {{"login", text}}, saved_account_remove_command},
    {"saved_account_save", async, {{"login", text}, {"password", text}}, saved_account_save_command},
    {"auth_me", async, {}, auth_me},
    {"auth_begin", async, {}, auth_begin},
    {"auth_poll", async, {{"secret", text}}, auth_poll},
    {"auth_logout", async, {}, auth_logout},
    {"device_status", async, {}, device_status},
    {"device_attest", async, {}, device_attest},
    {"check_update", async, {{"readonly", optional_boolean}}, check_update},
    {"start_update", async, {}, start_update_command},
    {"repair", async, {}, repair_command},
    {"verify_files", async, {}, verify_files},
    {"check_self_update", async, {}, check_self_update},
    {"apply_self_update", async, {}, apply_self_update},
    {"get_disk_space", async, {}, get_disk_space},
    {"play", async, {{"account", optional_text}}, play},
    {"env_status", async, {}, env_status},
    {"env_prepare", async, {}, env_prepare},
    {"env_reset", async, {}, env_reset},
    {"game_running", async, {}, game_running},
    {"game_windows", async, {}, game_windows},
    {"game_languages", async, {}, game_languages},
    {"get_client_settings", async, {}, get_client_settings},
    {"set_client_language", async, {{"lang", text}}, set_client_language},
    {"reset_game_settings", async, {}, reset_game_settings},
    {"set_performance_mode", async, {{"enabled", boolean}}, set_performance_mode},
    {"set_reshade", async, {{"enabled", boolean}}, set_reshade},
    {"set_sharpen", async, {{"value", number}}, set_sharpen},
    {"add_defender_exclusion", async, {}, add_defender_exclusion},
    {"open_screenshots_folder", async, {}, open_screenshots_folder},
    {"sac_status", sync, {}, sac_status},
    {"open_sac_settings", sync, {}, open_sac_settings},
    {"geo_locale", async, {}, geo_locale},
    {"server_status", async, {}, server_status},
    {"ping_server", async, {}, ping_server},
    {"site_get", async, {{"path", text}, {"query", optional_pair_list}}, site_get},
    {"site_auth_get", async, {{"path", text}, {"query", optional_pair_list}}, site_auth_get},
    {"site_auth_post", async, {{"path", text}, {"body", json_value}}, site_auth_post},
    {"patch_notes", async, {{"lang", optional_text}}, patch_notes},
    {"me_overview", async, {}, me_overview},
    {"diagnostics", async, {}, diagnostics},
    {"list_game_accounts", async, {}, list_game_accounts},
    {"create_game_account", async, {{"login", text}, {"password", text}}, create_game_account},
    {"claim_game_account", async, {{"login", text}, {"password", text}}, claim_game_account},
    {"change_game_account_password", async, {{"login", text}, {"password", text}}, change_game_account_password},
    {"submit_bug_report",
     async,
     {{"category", text}, {"subcategory", text}, {"title", text}, {"description", text}, {"files", text_list}},
     submit_bug_report},
    {"presence_set",
     sync,
     {{"appId", text}, {"details", text}, {"stateText", text}, {"start", integer}, {"buttons", pair_list}},
     presence_set},
    {"presence_clear", sync, {}, presence_clear},
    {"pause_tasks", sync, {}, pause_tasks},
    {"resume_tasks", sync, {}, resume_tasks},
    {"cancel_tasks", sync, {}, cancel_tasks},
    {"send_native_notification", async, {{"title", text}, {"body", text}}, send_native_notification},
};

}  // namespace

std::span<const Command> command_table() { return commands; }

}  // namespace vy
