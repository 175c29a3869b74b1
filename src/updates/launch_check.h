#pragma once
// The check of the client files just before a launch (every installed file looked at, the critical ones
// and a fresh random twentieth of the rest hashed), and the checks of protected files that the normal
// install list leaves out: seed-once, launcher-owned and player files that are gone, and launcher-owned
// DLLs whose content changed.

#include "manifest/entry_filters.h"
#include "records/game_manifest.h"
#include "src/core/task_control.h"
#include "src/updates/progress.h"
#include "src/updates/verify.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vy {

struct LaunchCheck {
    std::vector<std::string> failed;  // missing and mismatched paths, in byte order
    std::uint64_t checked = 0;
    bool ok = false;  // nothing failed and the run was not cancelled
    // The critical and sampled files whose content the check read, in entry order, as it found them.
    std::vector<HashedFile> hashed;
    // The launch program as the check read it and found it right, held open: the game is started from this
    // file, so what runs is what was checked. Nothing when the check did not read the program whole.
    std::shared_ptr<platform::StreamFile> program_file;

    bool operator==(const LaunchCheck&) const = default;
};

// The seed of a launch's sample: nanoseconds since 1970 with the lowest bit set; 1 before 1970.
std::uint64_t launch_sample_seed(std::chrono::system_clock::time_point now);
// The indexes of `count` entries picked by xorshift64* from `seed`: about one in twenty.
std::set<std::size_t> launch_sample(std::size_t count, std::uint64_t seed);
// The paths of the entries that are critical or whose index was picked.
std::unordered_set<std::string> collect_marked_paths(const EntryRefs& entries,
                                                     const std::unordered_set<std::string>& critical,
                                                     const std::set<std::size_t>& sampled);

// What the launch check uses besides its arguments; tests give their own.
struct LaunchCheckOptions {
    VerifyRunOptions verify;
    // The sample's seed; by default taken from the verification clock's wall time.
    std::optional<std::uint64_t> seed;
    // Also read whole the launch program and, drawn from the seed, more files whose content is checked,
    // until at least `least_sampled` files besides the program are read: a small client's twentieth may be
    // nothing, and what the check read is what the integrity report can vouch for.
    std::size_t least_sampled = 0;
};

// The paths the launch check reads whole beyond `marked` (the critical files and the sample): the manifest's
// launch program when it is among `entries`, then entries whose content is checked (not preserved), in the
// order the seed shuffles them, until `least` such entries other than the program are read or none is left.
std::unordered_set<std::string> top_up_sample(const EntryRefs& entries, const Manifest& manifest,
                                              const std::unordered_set<std::string>& marked, std::size_t least,
                                              std::uint64_t seed);

// Verifies `entries` of `manifest` with the critical files and the sample hashed. A cancelled run answers
// no failures, checked 0, nothing hashed and ok false.
LaunchCheck verify_for_launch(const std::filesystem::path& install_dir, const Manifest& manifest,
                              const EntryRefs& entries, std::shared_ptr<TaskControl> control, ProgressSink sink,
                              const LaunchCheckOptions& options = {});
// Blocking: the check over what the install folder's language sets install, for the play flow's language.
LaunchCheck launch_verify_task(const std::filesystem::path& install_dir, std::string_view lang,
                               const Manifest& manifest, std::shared_ptr<TaskControl> control, ProgressSink sink,
                               const LaunchCheckOptions& options = {});

// Class "launcher-owned", not a player file, and a ".dll" path (any case).
bool is_launcher_owned_dll(const FileEntry& entry);
// The installed copy of the entry: its own path, else "<path>.off" (a DLL switched off), as a regular file
// after following links; nothing otherwise or when either path is unsafe.
std::optional<std::filesystem::path> resolve_installed_path(const std::filesystem::path& install_dir,
                                                            const FileEntry& entry);
// A protected entry whose file is gone; unsafe paths are never missing, and a folder counts as present.
bool protected_entry_missing(const std::filesystem::path& install_dir, const FileEntry& entry);
// A launcher-owned DLL whose installed copy has another length or hash (hashed every time, which refreshes
// the verify cache); an absent copy is not changed.
bool protected_entry_changed(const std::filesystem::path& install_dir, const FileEntry& entry,
                             VerifyCache* cache = process_verify_cache());
std::vector<FileEntry> missing_protected_entries(const std::filesystem::path& install_dir, const EntryRefs& entries);
std::vector<FileEntry> changed_launcher_owned_entries(const std::filesystem::path& install_dir,
                                                      const std::vector<FileEntry>& files,
                                                      VerifyCache* cache = process_verify_cache());

}  // namespace vy
