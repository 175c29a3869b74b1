#include "src/updates/update_plan.h"

#include "manifest/game_folder.h"
#include "manifest/safe_path.h"
#include "src/core/blocking_task.h"
#include "src/updates/language_sets.h"
#include "src/core/config_store.h"
#include "src/core/saturating.h"
#include "src/updates/delete_list.h"
#include "src/updates/download.h"
#include "src/updates/launch_check.h"
#include "src/updates/temp_sweep.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace vy {
namespace fs = std::filesystem;

namespace {

std::vector<FileEntry> fetch_list(const fs::path& install_dir, const VerifyOutcome& outcome,
                                  const std::vector<FileEntry>& protected_added) {
    std::vector<FileEntry> list;
    for (const auto* part : {&outcome.missing, &outcome.mismatched, &protected_added}) {
        for (const FileEntry& entry : *part) {
            if (should_fetch_entry(install_dir, entry)) list.push_back(entry);
        }
    }
    return list;
}

}  // namespace

bool client_installed(const fs::path& install_dir, const Manifest& manifest) {
    EntryRefs own = install_entries(manifest, false, false);
    // The Russian texts are a language pack too.
    std::erase_if(own, [](const FileEntry* entry) { return entry->file_class.has_value(); });
    // With no game file of its own the manifest cannot tell a client from what the launcher left.
    if (own.empty()) return true;
    auto folder = GameFolder::open(install_dir);
    if (!folder) return false;
    return std::any_of(own.begin(), own.end(), [&](const FileEntry* entry) {
        const auto present = folder->is_file(entry->path);
        return present && *present;
    });
}

EntryRefs planned_install_entries(const fs::path& install_dir, const Manifest& manifest, std::string_view language) {
    const auto [english, ukrainian] = language_sets_available(install_dir, language);
    return install_entries(manifest, english, ukrainian);
}

std::vector<FileEntry> protected_additions(const fs::path& install_dir, const Manifest& manifest) {
    std::vector<FileEntry> added = missing_protected_entries(install_dir, protected_entries(manifest));
    for (FileEntry& changed : changed_launcher_owned_entries(install_dir, manifest.files)) {
        added.push_back(std::move(changed));
    }
    return added;
}

CheckPlan check_plan_task(const fs::path& install_dir, const Manifest& manifest, std::string_view language,
                          bool readonly) {
    // Deleted paths must never count as missing or mismatched.
    if (!readonly) apply_delete_list(install_dir, manifest);
    const EntryRefs planned = planned_install_entries(install_dir, manifest, language);
    const VerifyOutcome outcome = verify_entries(install_dir, planned, PathKey(manifest.launch.exe), false);
    const std::vector<FileEntry> added = protected_additions(install_dir, manifest);

    CheckPlan plan{outcome.missing.size(), outcome.mismatched.size(), outcome.bytes, added.size(),
                   planned.size() + protected_entries(manifest).size()};
    // What the launcher left in a folder with no client (a language pack fetched early among it) makes it
    // no outdated client: the page then offers the install and starts none by itself.
    if (!client_installed(install_dir, manifest)) plan.entries = plan.missing + plan.protected_added;
    for (const FileEntry& entry : added) plan.bytes_to_download = saturating_add(plan.bytes_to_download, entry.size);

    if (!readonly) {
        // Partial downloads of what is still to be fetched survive for the resume.
        KeepSet keep;
        for (const auto* part : {&outcome.missing, &outcome.mismatched, &added}) {
            for (const FileEntry& entry : *part) keep.insert(path_key(entry.path));
        }
        sweep_temp_files(install_dir.string(), manifest, keep);
    }
    return plan;
}

std::vector<FileEntry> update_plan_task(const Manifest& manifest, const fs::path& install_dir,
                                        std::string_view language) {
    const VerifyOutcome outcome = verify_entries(install_dir, planned_install_entries(install_dir, manifest, language),
                                                 PathKey(manifest.launch.exe), false);
    return fetch_list(install_dir, outcome, protected_additions(install_dir, manifest));
}

RepairPlan repair_verify_task(const Manifest& manifest, const fs::path& install_dir, std::string_view language,
                              std::shared_ptr<TaskControl> control, ProgressSink sink) {
    RepairPlan plan;
    plan.outcome = verify_files_task(manifest, install_dir, language, std::move(control), std::move(sink));
    plan.protected_added = protected_additions(install_dir, manifest);
    return plan;
}

VerifyOutcome verify_files_task(const Manifest& manifest, const fs::path& install_dir, std::string_view language,
                                std::shared_ptr<TaskControl> control, ProgressSink sink) {
    return run_verify_parallel(install_dir, planned_install_entries(install_dir, manifest, language),
                               PathKey(manifest.launch.exe), std::move(control), std::move(sink), true);
}

std::vector<FileEntry> group_plan_task(const Manifest& manifest, const fs::path& install_dir, std::string_view group) {
    VerifyOutcome outcome =
        verify_entries(install_dir, group_entries(manifest, group), PathKey(manifest.launch.exe), false);
    std::vector<FileEntry> list = std::move(outcome.missing);
    for (FileEntry& entry : outcome.mismatched) list.push_back(std::move(entry));
    return list;
}

std::vector<FileEntry> repair_fetch_list(const fs::path& install_dir, const RepairPlan& plan) {
    return fetch_list(install_dir, plan.outcome, plan.protected_added);
}

bool should_fetch_entry(const fs::path& install_dir, const FileEntry& entry) {
    std::string path = entry.path;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (path.starts_with("_launcher/groups/")) return false;
    if (!is_preserved(entry)) return true;
    // Behind a link out of the folder lies no file of the player's; the download answers for that path.
    auto folder = GameFolder::open(install_dir);
    if (!folder) return true;
    // A preserved file that exists is the player's; only an absent one is fetched.
    return !folder->info(entry.path, true);
}

unsigned download_concurrency(std::uint64_t configured) {
    return static_cast<unsigned>(std::min<std::uint64_t>(configured, max_download_workers));
}

}  // namespace vy
