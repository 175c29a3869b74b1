#include "src/updates/verify.h"

#include "manifest/game_folder.h"
#include "manifest/hashing.h"
#include "manifest/safe_path.h"
#include "src/core/saturating.h"
#include "src/updates/download.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <optional>
#include <system_error>

namespace vy {
namespace {

FileVerdict compare_hash(const Result<std::string>& hash, const FileEntry& entry) {
    // Byte for byte: a manifest hash written in upper case never matches.
    return hash && *hash == entry.sha256 ? FileVerdict::Ok : FileVerdict::Mismatch;
}

// The rule of verify_file_entry; a forced hash that could be read is also handed to `seen`, and the launch
// program read whole and found right to `program_file`, still open. `folder` is the game folder opened once
// for the run, or nothing when it could not be opened (every file missing).
FileVerdict check_entry(const GameFolder* folder, const FileEntry& entry, const PathKey& program, bool forced,
                        VerifyCache* cache, std::optional<HashedFile>* seen,
                        std::shared_ptr<platform::StreamFile>* program_file) {
    if (!is_safe_relative_path(entry.path)) return FileVerdict::Mismatch;
    if (folder == nullptr) return FileVerdict::Missing;
    // A link on the way out of the folder would have a foreign file hashed as the game's. One in the last
    // place is not followed either: a link is not an installed file, just as the sweep never follows one.
    const auto info = folder->info(entry.path, false);
    if (!info) return is_link_out_of_game_folder(info.error()) ? FileVerdict::Mismatch : FileVerdict::Missing;
    if (info->kind != platform::FileKind::regular) return FileVerdict::Missing;
    if (is_preserved(entry)) return FileVerdict::Ok;
    // Right now, it may be another user's to change the moment after: no good file of the client's.
    if (info->others_may_change) return FileVerdict::Mismatch;
    if (info->size != entry.size) return FileVerdict::Mismatch;
    if (!info->runnable && program.names(entry.path)) return FileVerdict::Mismatch;
    const std::filesystem::path file = folder->path_of(entry.path);
    const bool keep_open = forced && program_file != nullptr && program.names(entry.path);
    std::optional<platform::StreamFile> read_whole;
    const auto hash_of = [&]() -> Result<std::string> {
        auto opened = folder->open_reading(entry.path);
        if (!opened) return std::move(opened).error();
        auto hash = sha256_stream(*opened);
        if (hash && keep_open) read_whole = std::move(*opened);
        return hash;
    };
    if (forced) {
        const auto hash = hash_file_cached(file, *info, true, cache, hash_of);
        if (hash && seen != nullptr) *seen = HashedFile{entry.path, info->size, *hash};
        const FileVerdict verdict = compare_hash(hash, entry);
        if (verdict == FileVerdict::Ok && read_whole)
            *program_file = std::make_shared<platform::StreamFile>(std::move(*read_whole));
        return verdict;
    }
    if (auto cached = verify_cache_lookup(file, *info, cache))
        return *cached == entry.sha256 ? FileVerdict::Ok : FileVerdict::Mismatch;
    if (info->size <= verify_hash_size_limit || entry.rehash)
        return compare_hash(hash_file_cached(file, *info, false, cache, hash_of), entry);
    return FileVerdict::Ok;
}

// The game folder opened for one run, or nothing when it cannot be.
std::optional<GameFolder> open_for_run(const std::filesystem::path& install_dir) {
    auto folder = GameFolder::open(install_dir);
    if (!folder) return std::nullopt;
    return std::move(*folder);
}

const GameFolder* pointer_to(const std::optional<GameFolder>& folder) { return folder ? &*folder : nullptr; }

// Runs `verdict_of` for every index on the data-parallel pool; the verdicts stay in entry order. The entries
// are taken one at a time, largest first: a few large files, each hashed by one thread, start early and run
// beside the many small ones, instead of ending the run with the other cores idle.
std::vector<std::pair<FileVerdict, const FileEntry*>> verdicts_in_order(
    const EntryRefs& entries, const std::function<FileVerdict(std::size_t)>& verdict_of) {
    std::vector<std::pair<FileVerdict, const FileEntry*>> verdicts(entries.size());
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a]->size > entries[b]->size; });
    std::atomic<std::size_t> next{0};
    const auto workers = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    // Isolated: a paused step sleeps in its task, and a thread of another run must not steal it and wait too.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(std::size_t{0}, std::min(workers, entries.size()), [&](std::size_t) {
            for (std::size_t k = next++; k < order.size(); k = next++) {
                const std::size_t i = order[k];
                verdicts[i] = {verdict_of(i), entries[i]};
            }
        });
    });
    return verdicts;
}

// The reporting drivers: the steps with pause and cancel, the reporter beside them, the final report last.
VerifyOutcome run_with_progress(const std::filesystem::path& install_dir, const EntryRefs& entries,
                                const PathKey& program, std::shared_ptr<TaskControl> control, const ProgressSink& sink,
                                const std::function<bool(const FileEntry&)>& forced_for,
                                const VerifyRunOptions& options) {
    std::uint64_t total = 0;
    for (const FileEntry* entry : entries) total = saturating_add(total, entry->size);
    auto progress = std::make_shared<ProgressState>("verify", total, entries.size(), options.clock);

    // Without a reporter thread the run still verifies; the page then sees only the final report.
    std::optional<TickerTask> reporter;
    try {
        reporter.emplace(progress_ticker(sink, progress, control, FirstReport::at_once));
    } catch (const std::system_error&) {}

    const auto folder = open_for_run(install_dir);
    // One slot per entry, so the pool's threads never share one and the list keeps entry order.
    std::vector<std::optional<HashedFile>> hashed(options.keep_hashed ? entries.size() : 0);
    std::vector<std::shared_ptr<platform::StreamFile>> programs(options.keep_program ? entries.size() : 0);
    const auto verdicts = verdicts_in_order(entries, [&](std::size_t i) {
        const FileEntry& entry = *entries[i];
        while (control->paused.load() && !control->cancelled.load()) options.clock->sleep_for(pause_poll_interval);
        if (control->cancelled.load()) return FileVerdict::Skipped;
        set_current(*progress, entry.path);
        const FileVerdict verdict = check_entry(pointer_to(folder), entry, program, forced_for(entry), options.cache,
                                                options.keep_hashed ? &hashed[i] : nullptr,
                                                options.keep_program ? &programs[i] : nullptr);
        progress->processed.fetch_add(entry.size);
        progress->files_done.fetch_add(1);
        return verdict;
    });

    if (reporter) reporter->stop();
    if (options.cache != nullptr) options.cache->save();
    sink(progress_snapshot(*progress, false, true));
    VerifyOutcome outcome = collect_failed_entries(verdicts);
    outcome.cancelled = control->cancelled.load();
    for (auto& file : hashed)
        if (file) outcome.hashed.push_back(std::move(*file));
    for (auto& file : programs)
        if (file && !outcome.program_file) outcome.program_file = std::move(file);
    return outcome;
}

}  // namespace

FileVerdict verify_file_entry(const std::filesystem::path& install_dir, const FileEntry& entry, const PathKey& program,
                              bool forced, VerifyCache* cache) {
    return check_entry(pointer_to(open_for_run(install_dir)), entry, program, forced, cache, nullptr, nullptr);
}

VerifyOutcome collect_failed_entries(const std::vector<std::pair<FileVerdict, const FileEntry*>>& verdicts) {
    VerifyOutcome outcome;
    for (const auto& [verdict, entry] : verdicts) {
        switch (verdict) {
            case FileVerdict::Ok:
                ++outcome.ok;
                ++outcome.checked;
                break;
            case FileVerdict::Missing:
            case FileVerdict::Mismatch:
                (verdict == FileVerdict::Missing ? outcome.missing : outcome.mismatched).push_back(*entry);
                outcome.bytes = saturating_add(outcome.bytes, entry->size);
                ++outcome.checked;
                break;
            case FileVerdict::Skipped: break;
        }
    }
    return outcome;
}

VerifyOutcome verify_entries(const std::filesystem::path& install_dir, const EntryRefs& entries, const PathKey& program,
                             bool forced, VerifyCache* cache) {
    const auto folder = open_for_run(install_dir);
    const auto verdicts = verdicts_in_order(entries, [&](std::size_t i) {
        return check_entry(pointer_to(folder), *entries[i], program, forced, cache, nullptr, nullptr);
    });
    if (cache != nullptr) cache->save();
    return collect_failed_entries(verdicts);
}

VerifyOutcome run_verify_parallel(const std::filesystem::path& install_dir, const EntryRefs& entries,
                                  const PathKey& program, std::shared_ptr<TaskControl> control, ProgressSink sink,
                                  bool forced, const VerifyRunOptions& options) {
    return run_with_progress(
        install_dir, entries, program, std::move(control), sink, [forced](const FileEntry&) { return forced; },
        options);
}

VerifyOutcome run_verify(const std::filesystem::path& install_dir, const EntryRefs& entries, const PathKey& program,
                         std::shared_ptr<TaskControl> control, ProgressSink sink,
                         const std::unordered_set<std::string>& marked, const VerifyRunOptions& options) {
    return run_with_progress(
        install_dir, entries, program, std::move(control), sink,
        [&marked](const FileEntry& entry) { return marked.contains(entry.path); }, options);
}

}  // namespace vy
