#include "src/launch/client_settings.h"

#include "manifest/entry_filters.h"
#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "platform/shell_ops.h"
#include "records/command_results.h"
#include "src/core/chore_report.h"
#include "src/launch/client_language.h"
#include "src/core/config_store.h"
#include "src/core/error_context.h"
#include "src/launch/player_backup.h"
#include "src/launch/reshade.h"
#include "vyini/ini_container.h"
#include "vyini/ini_text.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

namespace vy {
namespace {

namespace fs = std::filesystem;

fs::path system_dir(const fs::path& install_dir) { return install_dir / "system"; }

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The client's own WindowsInfo.ini is never replaced; only a missing one gets the distribution's default.
void install_default_windows_info(const fs::path& install_dir) {
    const auto paths = game_folder_paths(install_dir, "_launcher/defaults/WindowsInfo.ini", "system/WindowsInfo.ini");
    if (!paths) {
        report_chore(paths.error().display());
        return;
    }
    const auto& [source, target] = *paths;
    std::error_code ec;
    if (fs::exists(fs::status(target, ec)) || !is_file(source)) return;
    (void)platform::create_folder_tree(target.parent_path());
    (void)platform::copy_file_replacing(source, target);
}

std::string nanoseconds_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

// Writes `bytes` to `temp` and renames it over vy.ini; the temporary file never outlives a failure.
Result<void> replace_vy_ini(const fs::path& vy_ini, const fs::path& temp, std::string_view bytes) {
    if (auto written = platform::write_file(temp, bytes); !written) {
        (void)platform::remove_file(temp);
        return written;
    }
    if (auto renamed = platform::rename_file(temp, vy_ini); !renamed) {
        (void)platform::remove_file(temp);
        return std::move(renamed).error().wrap("Замена vy.ini / Replacing vy.ini");
    }
    return ok();
}

// Why the step left the game files without the setting it was asked for; nothing when they carry it.
using NotApplied = std::optional<Error> (*)(const SettingsOutcome&, const LauncherConfig&);

// The set commands: change one field under the configuration lock and store the file, then run the settings
// step on a copy with the lock released. A failed write keeps the new value in memory and skips the step.
// When `not_applied` finds the files without the new value, the field goes back to its former value (unless
// another change came meanwhile) and the command answers why.
template <class Field>
Result<void> change_and_apply(Configuration& configuration, FileTasks& tasks, Field LauncherConfig::*field, Field value,
                              NotApplied not_applied = nullptr) {
    Field former{};
    auto copy = configuration.launcher_config.with([&](LauncherConfig& live) -> Result<LauncherConfig> {
        former = live.*field;
        live.*field = value;
        if (auto written = write_config(live, configuration.config_path); !written) return std::move(written).error();
        return live;
    });
    if (!copy) return std::move(copy).error();
    auto outcome = apply_client_settings_outcome(tasks, *copy);
    if (!outcome) return std::move(outcome).error();
    std::optional<Error> why = not_applied ? not_applied(*outcome, *copy) : std::nullopt;
    if (!why) return ok();
    configuration.launcher_config.with([&](LauncherConfig& live) {
        if (live.*field != value) return;
        live.*field = former;
        (void)write_config(live, configuration.config_path);
    });
    return std::move(*why);
}

std::optional<Error> performance_not_applied(const SettingsOutcome& outcome, const LauncherConfig&) {
    if (!outcome.performance) return std::nullopt;
    return Error(performance_not_applied_text + outcome.performance->display(), *outcome.performance);
}

std::optional<Error> reshade_not_applied(const SettingsOutcome& outcome, const LauncherConfig& config) {
    // A layer the manifest keeps for itself is never switched, whatever happens to be on disk. With no manifest
    // known yet (offline, or before the first check) the choice is kept and the step applies it once one is.
    if (!outcome.reshade_owned)
        return outcome.manifest_cached ? std::optional(Error(reshade_not_managed_text)) : std::nullopt;
    if (outcome.reshade) return Error(reshade_not_switched_text + outcome.reshade->display(), *outcome.reshade);
    if (outcome.reshade_on_disk == config.reshade) return std::nullopt;
    return Error(reshade_absent_text);
}

fs::path configured_install_dir(Configuration& configuration) {
    return fs::path(configuration.launcher_config.with([](const LauncherConfig& c) { return c.install_dir; }));
}

}  // namespace

std::mutex& client_files_mutex() {
    static std::mutex mutex;
    return mutex;
}

Result<void> apply_client_settings(FileTasks& tasks, const LauncherConfig& config) {
    if (auto outcome = apply_client_settings_outcome(tasks, config); !outcome) return std::move(outcome).error();
    return ok();
}

Result<SettingsOutcome> apply_client_settings_outcome(FileTasks& tasks, const LauncherConfig& config) {
    const fs::path install_dir(config.install_dir);
    const auto [manifest_cached, reshade_owned] =
        tasks.manifest_cache.with([](const std::optional<Manifest>& manifest) {
            return std::pair{manifest.has_value(), manifest && is_launcher_owned_path(*manifest, "system/ReShade.ini")};
        });
    try {
        std::lock_guard lock(client_files_mutex());
        SettingsOutcome outcome = apply_client_settings_step(install_dir, config.language, config.performance,
                                                             config.reshade, config.sharpen, reshade_owned);
        outcome.manifest_cached = manifest_cached;
        return outcome;
    } catch (const std::exception& e) { return Error(std::string("шаг настроек клиента прерван: ") + e.what()); }
}

SettingsOutcome apply_client_settings_step(const fs::path& install_dir, std::string_view language, bool performance,
                                           bool reshade, float sharpen, bool reshade_owned) {
    SettingsOutcome outcome;
    outcome.performance = apply_defaults(install_dir, performance, language);
    outcome.reshade = apply_reshade_settings(install_dir, reshade, sharpen, reshade_owned);
    outcome.reshade_owned = reshade_owned;
    // Read under the same lock as the switch: a later step may switch it again.
    outcome.reshade_on_disk = reshade_enabled(install_dir);
    return outcome;
}

std::optional<Error> apply_defaults(const fs::path& install_dir, bool performance, std::string_view language) {
    install_default_windows_info(install_dir);
    std::optional<Error> payload;
    if (auto applied = apply_performance_mode(install_dir, performance); !applied) {
        report_chore("apply perf: " + applied.error().display());
        payload = std::move(applied).error();
    }
    if (auto applied = apply_client_language(install_dir, language); !applied) {
        report_chore("apply lang: " + applied.error().display());
    }
    if (const PlayerStateSync sync = sync_player_state(install_dir); sync.restored > 0) {
        report_chore(restored_player_files_text(sync.restored));
    }
    auto policy = apply_user_ini_policy(install_dir);
    if (!policy) {
        report_chore("apply policy: " + policy.error().display());
    } else if (*policy > 0) {
        report_chore("политика клиента: приведено ключей в User.ini: " + std::to_string(*policy));
    }
    return payload;
}

Result<void> apply_performance_mode(const fs::path& install_dir, bool performance) {
    copy_if_present(install_dir, "_launcher/perf/d3d8.dll", "system/d3d8.dll");
    copy_if_present(install_dir, "_launcher/perf/dgVoodoo.conf", "system/dgVoodoo.conf");
    const auto paths = game_folder_paths(
        install_dir, performance ? "_launcher/perf/vy.ini.perf" : "_launcher/perf/vy.ini.std", "system/vy.ini");
    if (!paths) return paths.error();
    const auto& [payload, target] = *paths;
    if (!is_file(payload)) {
        return Error("нет файла полезной нагрузки: " + payload.native() +
                     " — папка _launcher/perf отсутствует в клиенте");
    }
    (void)platform::create_folder_tree(target.parent_path());
    return path_context(platform::copy_file_replacing(payload, target), ContextKind::copy, target);
}

void copy_if_present(const fs::path& install_dir, std::string_view source_name, std::string_view destination_name) {
    const auto paths = game_folder_paths(install_dir, source_name, destination_name);
    if (!paths) {
        report_chore(paths.error().display());
        return;
    }
    const auto& [source, destination] = *paths;
    if (!is_file(source)) return;
    (void)platform::create_folder_tree(destination.parent_path());
    if (auto copied = platform::copy_file_replacing(source, destination); !copied) {
        report_chore("не удалось скопировать " + destination.native() + ": " + copied.error().display());
    }
}

Result<std::size_t> apply_user_ini_policy(const fs::path& install_dir) {
    const auto policy_file = game_folder_path(install_dir, "_launcher/policy/user-ini.ini");
    if (!policy_file) return policy_file.error();
    const fs::path& policy_path = *policy_file;
    if (!is_file(policy_path)) return std::size_t{0};
    auto policy = path_context(platform::read_file(policy_path), ContextKind::read, policy_path);
    if (!policy) return std::move(policy).error();
    const std::vector<ini::IniEntry> entries = ini::parse_entries(*policy);
    if (entries.empty()) return std::size_t{0};

    const auto user_ini_file = game_folder_replaced_path(install_dir, "system/User.ini", "system/User.ini.tmp");
    if (!user_ini_file) return user_ini_file.error();
    const fs::path& user_ini = user_ini_file->target;
    if (!is_file(user_ini)) return std::size_t{0};
    auto bytes = path_context(platform::read_file(user_ini), ContextKind::read, user_ini);
    if (!bytes) return std::move(bytes).error();
    auto blob = path_context(ini::decode(*bytes), ContextKind::parse, user_ini);
    if (!blob) return std::move(blob).error();
    // A policy value the ini text cannot hold (a NUL byte) is the policy file's fault.
    auto applied = path_context(ini::apply_entries(blob->data, entries), ContextKind::parse, policy_path);
    if (!applied) return std::move(applied).error();
    if (applied->changed == 0) return std::size_t{0};

    blob->data = std::move(applied->text);
    auto encoded = ini::encode(*blob);
    if (!encoded) return std::move(encoded).error().wrap("обратная сборка User.ini");
    const fs::path& temp = user_ini_file->temp;
    if (auto written = path_context(platform::write_file(temp, *encoded), ContextKind::write, temp); !written) {
        return std::move(written).error();
    }
    if (auto renamed = path_context(platform::rename_file(temp, user_ini), ContextKind::replace, user_ini); !renamed) {
        return std::move(renamed).error();
    }
    return applied->changed;
}

Result<void> set_autologin(const fs::path& install_dir, bool enabled) {
    const std::string temp_name = "system/vy.autologin." + std::to_string(platform::current_process_id()) + "." +
                                  nanoseconds_since_epoch() + ".tmp";
    const auto paths = game_folder_replaced_path(install_dir, "system/vy.ini", temp_name);
    if (!paths) return paths.error();
    const fs::path& vy_ini = paths->target;
    auto bytes = platform::read_file(vy_ini);
    if (!bytes) return std::move(bytes).error().wrap("Чтение vy.ini / Reading vy.ini");
    auto blob = ini::decode(*bytes);
    if (!blob) return std::move(blob).error();
    auto set = ini::set_value(blob->data, "Auth", "CmdLineLogin", enabled ? "true" : "false");
    if (!set) return std::move(set).error();
    if (!set->changed) return ok();
    blob->data = std::move(set->text);
    auto encoded = ini::encode(*blob);
    if (!encoded) return std::move(encoded).error();
    return replace_vy_ini(vy_ini, paths->temp, *encoded);
}

fs::path screenshots_folder(const fs::path& install_dir) {
    const fs::path system = system_dir(install_dir);
    std::error_code ec;
    return fs::is_directory(system, ec) ? system : install_dir;
}

Result<ClientSettings> get_client_settings(Configuration& configuration) {
    // The lock keeps the configuration and the folder it names together while the files are looked at.
    const ClientSettings settings = configuration.launcher_config.with([](const LauncherConfig& c) {
        const fs::path install_dir(c.install_dir);
        return ClientSettings{c.performance, c.language, reshade_enabled(install_dir),
                              read_sharp_strength(install_dir).value_or(c.sharpen)};
    });
    return settings;
}

Result<void> set_performance_mode(Configuration& configuration, FileTasks& tasks, const EnabledArgs& args) {
    return change_and_apply(configuration, tasks, &LauncherConfig::performance, args.enabled, performance_not_applied);
}

Result<void> set_reshade(Configuration& configuration, FileTasks& tasks, const EnabledArgs& args) {
    return change_and_apply(configuration, tasks, &LauncherConfig::reshade, args.enabled, reshade_not_applied);
}

Result<void> set_sharpen(Configuration& configuration, FileTasks& tasks, const SharpenArgs& args) {
    const float value = args.value;
    // config.json cannot hold a non-finite number; the clamping to 0..4 happens where the preset is written.
    if (!std::isfinite(value)) return Error("Недопустимая резкость / Invalid sharpen value");
    return change_and_apply(configuration, tasks, &LauncherConfig::sharpen, value);
}

Result<void> reset_game_settings(Configuration& configuration) {
    const fs::path install_dir = configured_install_dir(configuration);
    const auto not_removed = [](const Error& why) {
        return Error("Не удалось удалить Option.ini: " + why.display(), why);
    };
    // The backup copy goes first: left alone, the next settings step or launch would restore the old file.
    // Both are found before either goes, so that a refused one leaves the pair as it was.
    std::lock_guard lock(client_files_mutex());
    const auto files = game_folder_paths(install_dir, "_launcher/state-backup/Option.ini", "system/Option.ini");
    if (!files) return not_removed(files.error());
    for (const fs::path& file : {files->first, files->second}) {
        if (!is_file(file)) continue;
        if (auto removed = platform::remove_file(file); !removed) return not_removed(removed.error());
    }
    return ok();
}

Result<void> open_screenshots_folder(Configuration& configuration) {
    const fs::path folder = screenshots_folder(configured_install_dir(configuration));
    if (auto opened = platform::open_folder(folder); !opened) return std::move(opened).error();
    return ok();
}

}  // namespace vy
