#include "src/launch/language_commands.h"

#include "manifest/entry_filters.h"
#include "src/core/app_handle.h"
#include "src/core/try_permit.h"
#include "src/core/blocking_task.h"
#include "src/launch/client_language.h"
#include "src/launch/client_settings.h"
#include "src/core/config_store.h"
#include "src/updates/download.h"
#include "src/core/log.h"
#include "src/updates/manifest_fetch.h"
#include "src/updates/progress.h"
#include "src/updates/update_plan.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vy {
namespace fs = std::filesystem;

namespace {

bool holds_ukrainian(const std::vector<std::string>& langs) {
    return std::find(langs.begin(), langs.end(), "ua") != langs.end();
}

fs::path configured_install_dir(Configuration& configuration) {
    return fs::path(configuration.launcher_config.with([](const LauncherConfig& c) { return c.install_dir; }));
}

// Before the choice is stored: a missing Ukrainian set is fetched when the client can use one, and the
// choice is refused when the set is still not there.
Result<void> prepare_ukrainian(AppHandle& app, FileTaskParts parts) {
    const auto [install_dir, concurrency] = parts.configuration.launcher_config.with(
        [](const LauncherConfig& c) { return std::pair(fs::path(c.install_dir), c.concurrency); });
    if (!ukrainian_files_present(install_dir) && localization_supports_ua(install_dir)) {
        // Without a manifest there is nothing to fetch; the check below answers.
        if (auto manifest = current_manifest(parts); manifest && !group_entries(*manifest, "lang-ua").empty()) {
            if (auto pack = download_language_pack(app, parts, install_dir, "lang-ua", concurrency); !pack) {
                return std::move(pack).error();
            }
        }
    }
    if (holds_ukrainian(installed_client_languages(install_dir))) return ok();
    // A folder with no client yet is refused nothing the manifest can bring: the install brings the set.
    // Without a manifest nothing can be told.
    const auto manifest = current_manifest(parts);
    if (manifest && !client_installed(install_dir, *manifest) && !group_entries(*manifest, "lang-ua").empty())
        return ok();
    return Error(std::string(ukrainian_not_installed_text));
}

}  // namespace

Result<void> download_language_pack(AppHandle& app, FileTaskParts parts, const fs::path& install_dir,
                                    std::string_view group, std::uint64_t concurrency) {
    const AnnouncedPermit permit(parts.tasks.files_task_lock, parts.tasks.language_pack_running);
    if (!permit.held()) return Error(std::string(files_task_busy_text));
    parts.tasks.task_control->paused.store(false);
    parts.tasks.task_control->cancelled.store(false);
    auto manifest = current_manifest(parts);
    if (!manifest) return std::move(manifest).error();
    // A pack alone would make the folder look like an outdated client: the install brings it.
    if (!client_installed(install_dir, *manifest)) return ok();
    auto list = run_blocking([&] { return group_plan_task(*manifest, install_dir, group); });
    if (!list) return std::move(list).error();
    if (list->empty()) return ok();
    auto ran = download_files(parts.services.http_client, install_dir, download_bases(*manifest), manifest->layout,
                              *list, PathKey(manifest->launch.exe), parts.tasks.task_control, progress_sink(app),
                              std::max(download_concurrency(concurrency), 1u), download_options(parts.services));
    if (!ran) return std::move(ran).error();
    if (*ran) return Error(std::string(language_download_cancelled_text));
    return ok();
}

Result<std::vector<std::string>> game_languages(FileTaskParts parts) {
    const fs::path install_dir = configured_install_dir(parts.configuration);
    std::vector<std::string> langs = installed_client_languages(install_dir);
    if (holds_ukrainian(langs) || !localization_supports_ua(install_dir)) return langs;
    // Offered when the cached manifest can bring the set; no manifest is fetched for this.
    const bool pack_known = parts.tasks.manifest_cache.with([](const std::optional<Manifest>& manifest) {
        return manifest && !group_entries(*manifest, "lang-ua").empty();
    });
    if (pack_known) langs.emplace_back("ua");
    return langs;
}

Result<void> set_client_language(FileTaskParts parts, AppHandle& app, const LanguageArgs& args) {
    const std::string& lang = args.lang;
    // The choice is stored and copied into every settings answer: only a code the client knows is taken.
    if (!is_language_code(lang)) return Error(unknown_language_error(lang));
    if (lang == "ua") {
        if (auto ready = prepare_ukrainian(app, parts); !ready) return std::move(ready).error();
    }
    auto stored = parts.configuration.launcher_config.with([&](LauncherConfig& live) -> Result<LauncherConfig> {
        live.language = lang;
        // The new choice stays in memory even when the file cannot be written.
        if (auto written = write_config(live, parts.configuration.config_path); !written)
            return std::move(written).error();
        return live;
    });
    if (!stored) return std::move(stored).error();
    const LauncherConfig& config = *stored;
    const fs::path install_dir(config.install_dir);
    if (lang == "en" && !english_set_present(install_dir)) {
        if (auto pack = download_language_pack(app, parts, install_dir, "lang-en", config.concurrency); !pack) {
            log_line("набор EN не докачан: " + pack.error().display());
        }
    }
    auto applied = apply_client_settings_outcome(parts.tasks, config);
    if (!applied) return std::move(applied).error();
    // The choice stays stored: the step applies it once the file takes it.
    if (auto refused = applied->report.failure(SettingsPart::language)) return std::move(*refused);
    return ok();
}

}  // namespace vy
