// The launcher's 58 commands: name, mode and body; the body's arguments record and answer type give the
// reading, the writing and the page contract.

#include "src/app/app_state.h"
#include "src/site/bug_report.h"
#include "src/launch/client_settings.h"
#include "src/app/config_commands.h"
#include "src/launch/defender.h"
#include "src/identity/device_status.h"
#include "src/app/diagnostics.h"
#include "src/updates/disk_space.h"
#include "src/app/dispatch.h"
#include "src/app/page_contract.h"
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

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vy {
namespace {

Result<void> pause_tasks(FileTasks& tasks) {
    tasks.task_control->paused.store(true);
    return ok();
}

Result<void> resume_tasks(FileTasks& tasks) {
    tasks.task_control->paused.store(false);
    return ok();
}

Result<void> cancel_tasks(FileTasks& tasks) {
    tasks.task_control->cancel();
    return ok();
}

// The update and the repair ask for the Defender exclusion first and bring the client's settings files in
// line after their downloads.
FileTaskChores file_task_chores(AppState& state) {
    return {[&state] { ensure_defender_exclusion(state); },
            [&state](const LauncherConfig& config) { return apply_client_settings(state, config); }};
}

Result<void> start_update_command(AppState& state, AppHandle& app) {
    return start_update(state, app, file_task_chores(state));
}

Result<VerifyResult> repair_command(AppState& state, AppHandle& app) {
    return repair(state, app, file_task_chores(state));
}

Result<void> presence_set(PresenceState& presence, const PresenceArgs& a) {
    return set_presence(presence.presence, a.app_id, a.details, a.state_text, a.start, a.buttons);
}

Result<void> presence_clear(PresenceState& presence) {
    presence.presence.clear();
    return ok();
}

// A body's leading parameters name what it uses: parts of the state or a set of them (the whole state, for
// the bodies of this folder), the window handle, or the call itself; its last, when that is an arguments
// record, the call's arguments. The table hands each from the call.
template <class T>
concept ArgsRecord = requires {
    T::fields();
};

template <class... P>
struct LastOf {
    using type = void;
};
template <class P, class... Rest>
struct LastOf<P, Rest...> {
    using type = std::tuple_element_t<sizeof...(Rest), std::tuple<P, Rest...>>;
};

template <class F>
struct BodyOf;
template <class R, class... P>
struct BodyOf<Result<R> (*)(P...)> {
    using params = std::tuple<P...>;
    using last = std::remove_cvref_t<typename LastOf<P...>::type>;
    static constexpr bool takes_args = ArgsRecord<last>;
    using args = std::conditional_t<takes_args, last, NoArgs>;
    static constexpr std::size_t parts = sizeof...(P) - (takes_args ? 1 : 0);
    using result = R;
};

template <class P>
decltype(auto) part_of(CommandContext& ctx) {
    using T = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<T, CommandContext>) {
        return (ctx);
    } else if constexpr (std::is_same_v<T, AppHandle>) {
        return (ctx.app);
    } else if constexpr (std::is_base_of_v<T, AppState>) {
        return static_cast<T&>(ctx.state);
    } else {
        return T(ctx.state);  // a set of parts, made from the state that holds them all
    }
}

template <auto Body, std::size_t... I, class... Rest>
auto call_with_parts(CommandContext& ctx, std::index_sequence<I...>, const Rest&... rest) {
    using Params = typename BodyOf<decltype(Body)>::params;
    return Body(part_of<std::tuple_element_t<I, Params>>(ctx)..., rest...);
}

template <auto Body>
Result<typename BodyOf<decltype(Body)>::result> call_body(CommandContext& ctx, const nlohmann::json& raw) {
    using B = BodyOf<decltype(Body)>;
    constexpr auto parts = std::make_index_sequence<B::parts>();
    if constexpr (!B::takes_args) {
        return call_with_parts<Body>(ctx, parts);
    } else {
        auto args = read_args<typename B::args>(ctx.name, raw);
        if (!args) return std::move(args).error();
        return call_with_parts<Body>(ctx, parts, *args);
    }
}

template <auto Body>
Result<void> check_args(std::string_view name, const nlohmann::json& raw) {
    auto args = read_args<typename BodyOf<decltype(Body)>::args>(name, raw);
    if (!args) return std::move(args).error();
    return ok();
}

// Reads the arguments, runs the body and writes the record (or plain value) it answers; "null" for nothing.
template <auto Body>
Result<std::string> run_command(CommandContext& ctx, const nlohmann::json& raw) {
    using R = typename BodyOf<decltype(Body)>::result;
    auto result = call_body<Body>(ctx, raw);
    if (!result) return std::move(result).error();
    if constexpr (std::is_void_v<R>) {
        return std::string("null");
    } else {
        return answer_json(*result);
    }
}

template <auto Body>
nlohmann::json contract_of() {
    using B = BodyOf<decltype(Body)>;
    return {{"args", contract_args<typename B::args>()}, {"result", contract_form<typename B::result>()}};
}

template <auto Body>
Command command(std::string_view name, Mode mode) {
    return {name, mode, &run_command<Body>, &check_args<Body>, &contract_of<Body>};
}

constexpr Mode async = Mode::async;
constexpr Mode sync = Mode::sync;

const std::vector<Command> commands = {
    command<get_config>("get_config", async),
    command<save_config>("save_config", async),
    command<set_local_client>("set_local_client", async),
    command<set_client>("set_client", async),
    command<app_info>("app_info", async),
    command<saved_accounts_list_command>("saved_accounts_list", async),
    command<saved_account_remove_command>("saved_account_remove", async),
    command<saved_account_save_command>("saved_account_save", async),
    command<auth_me>("auth_me", async),
    command<auth_begin>("auth_begin", async),
    command<auth_poll>("auth_poll", async),
    command<auth_logout>("auth_logout", async),
    command<device_status>("device_status", async),
    command<device_attest>("device_attest", async),
    command<check_update>("check_update", async),
    command<start_update_command>("start_update", async),
    command<repair_command>("repair", async),
    command<verify_files>("verify_files", async),
    command<check_self_update>("check_self_update", async),
    command<apply_self_update>("apply_self_update", async),
    command<get_disk_space>("get_disk_space", async),
    command<play>("play", async),
    command<env_status>("env_status", async),
    command<env_prepare>("env_prepare", async),
    command<env_reset>("env_reset", async),
    command<game_running>("game_running", async),
    command<game_windows>("game_windows", async),
    command<game_languages>("game_languages", async),
    command<get_client_settings>("get_client_settings", async),
    command<set_client_language>("set_client_language", async),
    command<reset_game_settings>("reset_game_settings", async),
    command<set_performance_mode>("set_performance_mode", async),
    command<set_reshade>("set_reshade", async),
    command<set_sharpen>("set_sharpen", async),
    command<add_defender_exclusion>("add_defender_exclusion", async),
    command<open_screenshots_folder>("open_screenshots_folder", async),
    command<sac_status>("sac_status", sync),
    command<open_sac_settings>("open_sac_settings", sync),
    command<geo_locale>("geo_locale", async),
    command<server_status>("server_status", async),
    command<ping_server>("ping_server", async),
    command<site_get>("site_get", async),
    command<site_auth_get>("site_auth_get", async),
    command<site_auth_post>("site_auth_post", async),
    command<patch_notes>("patch_notes", async),
    command<me_overview>("me_overview", async),
    command<diagnostics>("diagnostics", async),
    command<list_game_accounts>("list_game_accounts", async),
    command<create_game_account>("create_game_account", async),
    command<claim_game_account>("claim_game_account", async),
    command<change_game_account_password>("change_game_account_password", async),
    command<submit_bug_report>("submit_bug_report", async),
    command<presence_set>("presence_set", sync),
    command<presence_clear>("presence_clear", sync),
    command<pause_tasks>("pause_tasks", sync),
    command<resume_tasks>("resume_tasks", sync),
    command<cancel_tasks>("cancel_tasks", sync),
    command<send_native_notification>("send_native_notification", async),
};

}  // namespace

std::span<const Command> command_table() { return commands; }

}  // namespace vy
