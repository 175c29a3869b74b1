#pragma once
// Whether each installed file of a manifest is present and correct, fast enough to run before every
// update, repair and launch: metadata first, hashes from the verify cache, and full hashing only where the
// rules (or the caller) ask for it, on the data-parallel worker pool.

#include "manifest/entry_filters.h"
#include "manifest/safe_path.h"
#include "platform/file_stream.h"
#include "records/game_manifest.h"
#include "src/core/task_control.h"
#include "src/updates/progress.h"
#include "src/core/runtime.h"
#include "src/updates/verify_cache.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vy {

// `Skipped`: the task was cancelled before the entry was looked at.
enum class FileVerdict { Ok, Missing, Mismatch, Skipped };

// A file whose content a run read because it was forced: the entry's path as the manifest writes it, and the
// length and SHA-256 the file had, whatever the manifest says.
struct HashedFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(const HashedFile&) const = default;
};

struct VerifyOutcome {
    std::vector<FileEntry> missing;     // in entry order
    std::vector<FileEntry> mismatched;  // in entry order
    std::uint64_t ok = 0;
    std::uint64_t bytes = 0;    // sizes of the missing and mismatched entries
    std::uint64_t checked = 0;  // entries with a verdict other than Skipped
    bool cancelled = false;     // the cancel flag as it stood when the run ended
    // The files hashed because they were forced, in entry order; kept only when the run is asked to.
    std::vector<HashedFile> hashed;
    // The launch program, open, when the run read it whole and found its content right; kept only when the
    // run is asked to. Starting from it runs the bytes that were checked, whatever bears the name since.
    std::shared_ptr<platform::StreamFile> program_file;

    bool operator==(const VerifyOutcome&) const = default;
};

// On a cache miss, files up to this size are hashed; larger ones pass on their size.
inline constexpr std::uint64_t verify_hash_size_limit = 1'048'576;

// The rule for one entry. A path that leaves the folder (by its text, or through a link on the disk on the way
// to its last component) or fails to hash is Mismatch; anything that is
// not a regular file (a link included) is Missing; a preserved entry that exists is Ok whatever it holds.
// The launch program (the entry `program` names) that its owner may not start is Mismatch: a repair places it
// again, runnable.
FileVerdict verify_file_entry(const std::filesystem::path& install_dir, const FileEntry& entry, const PathKey& program,
                              bool forced, VerifyCache* cache = process_verify_cache());

// Counts the verdicts; `cancelled` is left false.
VerifyOutcome collect_failed_entries(const std::vector<std::pair<FileVerdict, const FileEntry*>>& verdicts);

// What the drivers use besides their arguments; tests give their own.
struct VerifyRunOptions {
    VerifyCache* cache = process_verify_cache();
    // Pause waits, the reporter's period and the progress record's time.
    std::shared_ptr<Clock> clock = system_clock();
    // Keep the forced hashes in the outcome's `hashed` (a failed read leaves its file out).
    bool keep_hashed = false;
    // Keep the launch program's open file in the outcome's `program_file`.
    bool keep_program = false;
};

// Every driver takes the manifest's launch program as `program`, for the rule above.

// Silent: no progress, no pause, no cancel. Saves the cache.
VerifyOutcome verify_entries(const std::filesystem::path& install_dir, const EntryRefs& entries, const PathKey& program,
                             bool forced, VerifyCache* cache = process_verify_cache());

// With progress (phase "verify", a report at once and every 250 ms, a last one with done true), pause and
// cancel. Saves the cache. `forced` hashes every file.
VerifyOutcome run_verify_parallel(const std::filesystem::path& install_dir, const EntryRefs& entries,
                                  const PathKey& program, std::shared_ptr<TaskControl> control, ProgressSink sink,
                                  bool forced, const VerifyRunOptions& options = {});

// The same, hashing only the entries whose path is in `marked`.
VerifyOutcome run_verify(const std::filesystem::path& install_dir, const EntryRefs& entries, const PathKey& program,
                         std::shared_ptr<TaskControl> control, ProgressSink sink,
                         const std::unordered_set<std::string>& marked, const VerifyRunOptions& options = {});

}  // namespace vy
