#include "src/launch/client_settings.h"

#include "manifest/entry_filters.h"
#include "manifest/game_folder.h"
#include "manifest/launcher_names.h"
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
#include <utility>

namespace vy {
namespace {

namespace fs = std::filesystem;

// The parent folder of a file of the game folder, made when missing; the copy after it says what failed.
void make_parent(const GameFolder& folder, std::string_view relative) {
    const auto slash = relative.rfind('/');
    if (slash != std::string_view::npos) (void)folder.create_folders(relative.substr(0, slash));
}

// The graphics library the performance mode brings weighs some megabytes; every other file the step copies
// is a settings text, no larger than the client's own (`client_file_limit`).
constexpr std::uint64_t graphics_library_limit = 64 * 1024 * 1024;

// `source` copied over `destination` (made through "{destination}.tmp"), both in the game folder; a source
// above `max_bytes` is not copied.
Result<void> copy_in_folder(const GameFolder& folder, std::string_view source, std::string_view destination,
                            std::uint64_t max_bytes) {
    make_parent(folder, destination);
    return folder.copy(source, destination, launcher_names::replacement_temp(destination), max_bytes);
}

// A failed copy in context: a source refused for its kind or its size is named itself, since the copy never
// began; any other failure names the destination.
Result<void> copy_context(Result<void>&& copied, const GameFolder& folder, std::string_view source,
                          std::string_view destination) {
    const bool source_refused = !copied && platform::refused_for_its_kind(copied.error());
    if (source_refused) return path_context(std::move(copied), ContextKind::read, folder.path_of(source));
    return path_context(std::move(copied), ContextKind::copy, folder.path_of(destination));
}

// The client's own WindowsInfo.ini is never replaced; only a missing one gets the distribution's default.
void install_default_windows_info(const fs::path& install_dir, SettingsReport& report) {
    constexpr std::string_view source = "_launcher/defaults/WindowsInfo.ini";
    constexpr std::string_view target = launcher_names::windows_info;
    auto folder = GameFolder::open(install_dir);
    if (!folder) return;
    const auto present = folder->info(target, true);
    const auto from = folder->is_file(source);
    if (!from || (!present && is_link_out_of_game_folder(present.error()))) {
        report.failed(SettingsPart::other, !from ? from.error() : present.error());
        return;
    }
    if (present || !*from) return;
    if (auto copied = copy_in_folder(*folder, source, target, client_file_limit);
        !copied && is_link_out_of_game_folder(copied.error()))
        report.failed(SettingsPart::other, copied.error());
}

std::string nanoseconds_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

// Why the step left the game files without the setting it was asked for; nothing when they carry it.
using NotApplied = std::optional<Error> (*)(const SettingsOutcome&, const LauncherConfig&);

// The set commands: change one field under the configuration lock and store the file, then run the settings
// step on a copy with the lock released. A failed write keeps the new value in memory and skips the step.
// When `not_applied` finds the files without the new value, the field goes back to its former value (unless
// another change came meanwhile) and the command answers why. Otherwise a file of the setting's `part` that
// refused the step (settings_report.h) is the answer, and the value stays for a later step.
template <class Field>
Result<void> change_and_apply(Configuration& configuration, FileTasks& tasks, Field LauncherConfig::*field, Field value,
                              SettingsPart part, NotApplied not_applied = nullptr) {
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
    if (!why) {
        if (auto refused = outcome->report.failure(part)) return std::move(*refused);
        return ok();
    }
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
    outcome.performance = apply_defaults(install_dir, performance, language, outcome.report);
    outcome.reshade = apply_reshade_settings(install_dir, reshade, sharpen, reshade_owned, outcome.report);
    outcome.reshade_owned = reshade_owned;
    // Read under the same lock as the switch: a later step may switch it again.
    outcome.reshade_on_disk = reshade_enabled(install_dir);
    return outcome;
}

std::optional<Error> apply_defaults(const fs::path& install_dir, bool performance, std::string_view language,
                                    SettingsReport& report) {
    install_default_windows_info(install_dir, report);
    std::optional<Error> payload;
    if (auto applied = apply_performance_mode(install_dir, performance, report); !applied) {
        report.failed(SettingsPart::performance, applied.error(), "apply perf: ");
        payload = std::move(applied).error();
    }
    if (auto applied = apply_client_language(install_dir, language); !applied)
        report.failed(SettingsPart::language, applied.error(), "apply lang: ");
    if (const PlayerStateSync sync = sync_player_state(install_dir); sync.restored > 0) {
        report_chore(restored_player_files_text(sync.restored));
    }
    auto policy = apply_user_ini_policy(install_dir);
    if (!policy) {
        report.failed(SettingsPart::other, policy.error(), "apply policy: ");
    } else if (*policy > 0) {
        report_chore("политика клиента: приведено ключей в User.ini: " + std::to_string(*policy));
    }
    return payload;
}

Result<void> apply_performance_mode(const fs::path& install_dir, bool performance, SettingsReport& report) {
    copy_if_present(install_dir, "_launcher/perf/d3d8.dll", launcher_names::graphics_library, graphics_library_limit,
                    report);
    copy_if_present(install_dir, "_launcher/perf/dgVoodoo.conf", launcher_names::graphics_settings, client_file_limit,
                    report);
    auto folder = open_game_folder(install_dir);
    if (!folder) return std::move(folder).error();
    const std::string_view payload = performance ? "_launcher/perf/vy.ini.perf" : "_launcher/perf/vy.ini.std";
    constexpr std::string_view target = launcher_names::game_settings;
    // Only a payload that is not there means the folder is missing; one of another kind is refused by its kind.
    auto present = path_context(folder->is_present(payload), ContextKind::read, folder->path_of(payload));
    if (!present) return std::move(present).error();
    if (!*present) {
        return Error("нет файла полезной нагрузки: " + folder->path_of(payload).native() +
                     " — папка _launcher/perf отсутствует в клиенте");
    }
    return copy_context(copy_in_folder(*folder, payload, target, client_file_limit), *folder, payload, target);
}

void copy_if_present(const fs::path& install_dir, std::string_view source_name, std::string_view destination_name,
                     std::uint64_t max_bytes, SettingsReport& report) {
    auto folder = GameFolder::open(install_dir);
    if (!folder) return;
    const auto present = folder->is_present(source_name);
    if (!present) {
        report.failed(SettingsPart::performance,
                      with_context(present.error(), context_text(ContextKind::read, folder->path_of(source_name))));
        return;
    }
    if (!*present) return;
    if (auto copied = copy_in_folder(*folder, source_name, destination_name, max_bytes); !copied) {
        const bool refused = is_link_out_of_game_folder(copied.error());
        const std::string line = refused ? copied.error().display()
                                         : "не удалось скопировать " + folder->path_of(destination_name).native() +
                                               ": " + copied.error().display();
        report.failed_as(SettingsPart::performance,
                         copy_context(std::move(copied), *folder, source_name, destination_name).error(), line);
    }
}

Result<std::size_t> apply_user_ini_policy(const fs::path& install_dir) {
    constexpr std::string_view policy_name = "_launcher/policy/user-ini.ini";
    auto user_ini_file = ReplacedFile::open(install_dir, std::string(launcher_names::user_settings));
    if (!user_ini_file) return std::move(user_ini_file).error();
    const GameFolder& folder = user_ini_file->folder();
    const fs::path policy_path = folder.path_of(policy_name);
    const auto policy_present = folder.is_file(policy_name);
    if (!policy_present) return policy_present.error();
    if (!*policy_present) return std::size_t{0};
    auto policy = path_context(folder.read(policy_name, client_file_limit), ContextKind::read, policy_path);
    if (!policy) return std::move(policy).error();
    const std::vector<ini::IniEntry> entries = ini::parse_entries(*policy);
    if (entries.empty()) return std::size_t{0};

    const fs::path user_ini = user_ini_file->target();
    const auto user_ini_present = folder.is_file(user_ini_file->relative());
    if (!user_ini_present) return user_ini_present.error();
    if (!*user_ini_present) return std::size_t{0};
    auto bytes = path_context(user_ini_file->read(), ContextKind::read, user_ini);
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
    auto written =
        path_context(user_ini_file->write_temporary(*encoded), ContextKind::write, user_ini_file->temp_path());
    if (!written) return std::move(written).error();
    if (auto placed = path_context(user_ini_file->place(*written), ContextKind::replace, user_ini); !placed) {
        return std::move(placed).error();
    }
    return applied->changed;
}

Result<void> set_autologin(const fs::path& install_dir, bool enabled) {
    const std::string temp_name = launcher_names::autologin_temp(
        static_cast<std::uint64_t>(platform::current_process_id()), nanoseconds_since_epoch());
    auto file = ReplacedFile::open(install_dir, std::string(launcher_names::game_settings), temp_name);
    if (!file) return std::move(file).error();
    auto bytes = file->read();
    if (!bytes) return with_context(std::move(bytes).error(), "Чтение vy.ini / Reading vy.ini");
    auto blob = ini::decode(*bytes);
    if (!blob) return std::move(blob).error();
    auto set = ini::set_value(blob->data, "Auth", "CmdLineLogin", enabled ? "true" : "false");
    if (!set) return std::move(set).error();
    if (!set->changed) return ok();
    blob->data = std::move(set->text);
    auto encoded = ini::encode(*blob);
    if (!encoded) return std::move(encoded).error();
    auto written = file->write_temporary(*encoded);
    if (!written) return with_context(std::move(written).error(), "Замена vy.ini / Replacing vy.ini");
    if (auto replaced = file->place(*written); !replaced)
        return with_context(std::move(replaced).error(), "Замена vy.ini / Replacing vy.ini");
    return ok();
}

fs::path screenshots_folder(const fs::path& install_dir) {
    const auto folder = GameFolder::open(install_dir);
    if (!folder) return install_dir;
    // A `system` that a link leads out of the folder is not the client's: the game folder is shown instead.
    const auto system = folder->is_folder("system");
    return system && *system ? folder->path_of("system") : install_dir;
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
    return change_and_apply(configuration, tasks, &LauncherConfig::performance, args.enabled, SettingsPart::performance,
                            performance_not_applied);
}

Result<void> set_reshade(Configuration& configuration, FileTasks& tasks, const EnabledArgs& args) {
    return change_and_apply(configuration, tasks, &LauncherConfig::reshade, args.enabled, SettingsPart::reshade,
                            reshade_not_applied);
}

Result<void> set_sharpen(Configuration& configuration, FileTasks& tasks, const SharpenArgs& args) {
    const float value = args.value;
    // config.json cannot hold a non-finite number; the clamping to 0..4 happens where the preset is written.
    if (!std::isfinite(value)) return Error("Недопустимая резкость / Invalid sharpen value");
    return change_and_apply(configuration, tasks, &LauncherConfig::sharpen, value, SettingsPart::reshade);
}

Result<void> reset_game_settings(Configuration& configuration) {
    const fs::path install_dir = configured_install_dir(configuration);
    const auto not_removed = [](const Error& why) {
        return Error("Не удалось удалить Option.ini: " + why.display(), why);
    };
    // The backup copy goes first: left alone, the next settings step or launch would restore the old file.
    // Both are found before either goes, so that a refused one leaves the pair as it was.
    std::lock_guard lock(client_files_mutex());
    auto folder = open_game_folder(install_dir);
    if (!folder) return not_removed(folder.error());
    std::vector<std::string_view> present;
    const std::string backup = launcher_names::backup_of("system/Option.ini");
    for (std::string_view file : {std::string_view(backup), std::string_view("system/Option.ini")}) {
        const auto here = folder->is_file(file);
        if (!here) return not_removed(here.error());
        if (*here) present.push_back(file);
    }
    for (std::string_view file : present) {
        if (auto removed = folder->remove(file); !removed) return not_removed(removed.error());
    }
    return ok();
}

Result<void> open_screenshots_folder(Configuration& configuration) {
    const fs::path folder = screenshots_folder(configured_install_dir(configuration));
    if (auto opened = platform::open_folder(folder); !opened) return std::move(opened).error();
    return ok();
}

}  // namespace vy
