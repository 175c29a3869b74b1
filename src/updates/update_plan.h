#pragma once
// What an update, a repair, a verification or a language pack has to fetch, decided from a manifest and
// the files on disk. Each task owns copies of its inputs, runs to its end on the blocking side of the
// command that asked for it and touches no shared state.

#include "manifest/entry_filters.h"
#include "records/game_manifest.h"
#include "src/core/task_control.h"
#include "src/updates/progress.h"
#include "src/updates/verify.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// The counts of the update check.
struct CheckPlan {
    std::uint64_t missing = 0;
    std::uint64_t mismatched = 0;
    std::uint64_t bytes_to_download = 0;  // file sizes, protected additions included
    std::uint64_t protected_added = 0;
    // The install entries and the protected entries: what `missing` is drawn from, so that a folder with
    // nothing of the client counts `missing` >= `entries` even when the manifest carries language packs the
    // player does not use. A folder that holds no client (`client_installed`) counts only what is missing,
    // whatever of the launcher's own lies there.
    std::uint64_t entries = 0;

    bool operator==(const CheckPlan&) const = default;
};

// A forced verification and the protected files that still need fetching.
struct RepairPlan {
    VerifyOutcome outcome;
    std::vector<FileEntry> protected_added;
};

// Whether the folder holds the client itself: one of its ordinary game files (no class, not a player file)
// lies there as a file. The launcher's records and temporaries, seeded and player files and the language
// packs it fetched make no client; nor does a folder that cannot be opened. A manifest with no such file
// counts any folder as its client.
bool client_installed(const std::filesystem::path& install_dir, const Manifest& manifest);

// The entries an update installs for the language sets that `language` asks of this client.
EntryRefs planned_install_entries(const std::filesystem::path& install_dir, const Manifest& manifest,
                                  std::string_view language);

// Protected entries that are absent, then launcher-owned DLLs whose installed copy changed; manifest order.
std::vector<FileEntry> protected_additions(const std::filesystem::path& install_dir, const Manifest& manifest);

// Unless readonly, the delete list goes first and the sweep (sparing what is still to be fetched) last.
CheckPlan check_plan_task(const std::filesystem::path& install_dir, const Manifest& manifest,
                          std::string_view language, bool readonly);

// Missing, then mismatched install entries, then the protected additions, each kept only when
// `should_fetch_entry` agrees.
std::vector<FileEntry> update_plan_task(const Manifest& manifest, const std::filesystem::path& install_dir,
                                        std::string_view language);

// Every install entry hashed, with progress, pause and cancel; the protected additions even when cancelled.
RepairPlan repair_verify_task(const Manifest& manifest, const std::filesystem::path& install_dir,
                              std::string_view language, std::shared_ptr<TaskControl> control, ProgressSink sink);

// The same verification without the protected additions.
VerifyOutcome verify_files_task(const Manifest& manifest, const std::filesystem::path& install_dir,
                                std::string_view language, std::shared_ptr<TaskControl> control, ProgressSink sink);

// What a repair fetches: missing, mismatched, then the protected additions, each kept only when
// `should_fetch_entry` agrees.
std::vector<FileEntry> repair_fetch_list(const std::filesystem::path& install_dir, const RepairPlan& plan);

// The missing, then mismatched entries of one file group (a language pack).
std::vector<FileEntry> group_plan_task(const Manifest& manifest, const std::filesystem::path& install_dir,
                                       std::string_view group);

// The last filter before the download engine: entries under "_launcher/groups/" never; ordinary entries
// always; a preserved entry only while its file is absent.
bool should_fetch_entry(const std::filesystem::path& install_dir, const FileEntry& entry);

// The configured number of parallel downloads as the download engine takes it (it caps it further).
unsigned download_concurrency(std::uint64_t configured);

}  // namespace vy
