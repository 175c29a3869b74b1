#pragma once
// Keeps the game client's own files in line with the launcher's settings (performance mode, language, ReShade,
// sharpening) and with what the client distribution carries for the launcher under `_launcher` (a default
// WindowsInfo.ini, the performance payload, the User.ini policy), and answers the settings page.
//
// The settings step never fails on a single file: each sub-step reports on standard error and the step goes
// on. The file operations the launch preparation calls on their own, and the commands, return their errors.
// No file is read or written where a link leads it out of the game folder: each such file is refused with
// "<path>: ссылка ведёт за пределы папки игры / a link leads out of the game folder". The command that
// changed a setting answers that refusal, and every other by which a file of that setting kept the change
// from itself, with its cause (settings_report.h).

#include "records/command_results.h"
#include "records/error.h"
#include "records/launcher_config.h"
#include "records/command_args.h"
#include "src/core/configuration.h"
#include "src/launch/settings_report.h"
#include "src/updates/file_tasks.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

namespace vy {

// Serialises every writer of the client's settings files (User.ini and its temporary file, vy.ini, the
// ReShade renames, Option.ini): the settings step and the reset take it, and so must the launch preparation
// around its file steps. Take it after the launch lock and never while holding the configuration or the
// manifest-cache lock.
std::mutex& client_files_mutex();

// What the settings step could not do for the two graphics switches: the command that changed one of them
// answers with it, every other caller only has it reported.
struct SettingsOutcome {
    std::optional<Error> performance;  // the mode's vy.ini payload was not put in place
    std::optional<Error> reshade;      // the layer's DLL could not be switched
    bool manifest_cached = false;      // a manifest was cached, so `reshade_owned` is known
    bool reshade_owned = false;        // the cached manifest hands ReShade to the launcher
    bool reshade_on_disk = false;      // the layer's DLL is in place once the step has run
    SettingsReport report;             // what every file of the step reported, its files' refusals kept
};

// The settings step for a configuration the caller copied (no configuration lock is taken here). Looks up in
// the cached manifest whether ReShade.ini is the launcher's, then runs the step under the client-files lock.
// Fails only when the step itself broke off (an exception); file failures are reported, not returned.
Result<void> apply_client_settings(FileTasks& tasks, const LauncherConfig& config);
// The same, with what the step could not do for the graphics switches.
Result<SettingsOutcome> apply_client_settings_outcome(FileTasks& tasks, const LauncherConfig& config);

// The blocking part of the settings step; the caller holds the client-files lock.
SettingsOutcome apply_client_settings_step(const std::filesystem::path& install_dir, std::string_view language,
                                           bool performance, bool reshade, float sharpen, bool reshade_owned);

// Default WindowsInfo.ini, performance payload, language, player files, User.ini policy, each reported to
// `report`; answers the payload's failure.
std::optional<Error> apply_defaults(const std::filesystem::path& install_dir, bool performance,
                                    std::string_view language, SettingsReport& report);

// Copies d3d8.dll and dgVoodoo.conf when the client carries them (their failures go to `report`), then the
// mode's vy.ini payload.
Result<void> apply_performance_mode(const std::filesystem::path& install_dir, bool performance, SettingsReport& report);

// Copies `source` over `destination` (both relative to the game folder) when it is a file of at most
// `max_bytes`; a failed copy (a larger file too), or a link that leads either out of the folder, goes to
// `report` as the performance mode's.
void copy_if_present(const std::filesystem::path& install_dir, std::string_view source, std::string_view destination,
                     std::uint64_t max_bytes, SettingsReport& report);

// Brings system/User.ini to the values of `_launcher/policy/user-ini.ini`, keeping its encrypted or plain
// form; the number of keys changed. Nothing to do (no policy, no entries, no User.ini) gives 0.
Result<std::size_t> apply_user_ini_policy(const std::filesystem::path& install_dir);

// Sets [Auth] CmdLineLogin of system/vy.ini to "true" or "false" through a temporary file; writes nothing
// when the value is already in place and leaves no temporary file behind.
Result<void> set_autologin(const std::filesystem::path& install_dir, bool enabled);

// The folder the screenshots command shows: `system` when it is a folder, else the game folder.
std::filesystem::path screenshots_folder(const std::filesystem::path& install_dir);

inline constexpr const char* performance_not_applied_text =
    "Режим производительности не применён / Performance mode not applied: ";
inline constexpr const char* reshade_not_switched_text = "ReShade не переключён / ReShade not switched: ";
inline constexpr const char* reshade_not_managed_text =
    "ReShade в этом клиенте не управляется лаунчером / The launcher does not manage ReShade in this client";
inline constexpr const char* reshade_absent_text =
    "В клиенте нет ReShade (system/d3d9.dll) / The client has no ReShade (system/d3d9.dll)";

// Commands of the settings page. A graphics switch whose change the game files could not take keeps its
// former value and answers why, so that the page shows the files as they are.
Result<ClientSettings> get_client_settings(Configuration& configuration);
Result<void> set_performance_mode(Configuration& configuration, FileTasks& tasks, const EnabledArgs& args);
Result<void> set_reshade(Configuration& configuration, FileTasks& tasks, const EnabledArgs& args);
Result<void> set_sharpen(Configuration& configuration, FileTasks& tasks, const SharpenArgs& args);
Result<void> reset_game_settings(Configuration& configuration);
Result<void> open_screenshots_folder(Configuration& configuration);

}  // namespace vy
