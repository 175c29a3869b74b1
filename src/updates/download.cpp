#include "src/updates/download.h"

#include "manifest/entry_filters.h"
#include "manifest/game_folder.h"
#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "src/updates/download_file.h"
#include "src/updates/download_record.h"
#include "src/core/error_context.h"
#include "src/core/saturating.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace vy {
namespace {

// Counts a run for as long as it lives, whichever way it ends.
class ActiveRun {
public:
    ActiveRun() { ++active_transfers(); }
    ~ActiveRun() { --active_transfers(); }
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;
};

std::string task_failure_text(const char* what) { return std::string("download task panicked: ") + what; }

// What the workers of one run share.
struct WorkerShare {
    const HttpClient& client;
    const std::filesystem::path& dir;
    const GameFolder& folder;
    const std::vector<std::string>& bases;
    ManifestLayout layout;
    const std::vector<FileEntry>& entries;
    const PathKey& program;
    const std::set<std::string>& resumable;
    ProgressState& progress;
    TaskControl& control;
    const DownloadOptions& options;
    FileQueue& queue;                             // the entries in list order, as the workers take them
    std::vector<std::optional<Error>>& failures;  // by entry; each slot written by one worker only
};

// One worker: takes the entries in list order, waits while paused, skips everything once cancelled.
void download_worker(const WorkerShare& run, std::size_t worker) {
    ZstdWorkspace zstd;
    const FileJob job{run.client,    run.dir,      run.folder,  run.bases,   run.layout, run.program,
                      run.resumable, run.progress, run.control, run.options, zstd,       worker};
    for (;;) {
        const std::size_t i = run.queue.take(worker, run.progress.clock->now());
        if (i >= run.entries.size()) return;
        while (run.control.paused.load() && !run.control.cancelled.load())
            run.options.clock->sleep_for(pause_poll_interval);
        if (run.control.cancelled.load()) continue;  // skipped: no request, no progress
        try {
            if (auto r = download_file(job, run.entries[i]); !r) run.failures[i] = std::move(r).error();
        } catch (const std::exception& e) { run.failures[i] = Error(task_failure_text(e.what())); } catch (...) {
            run.failures[i] = Error(task_failure_text("unknown exception"));
        }
    }
}

// Every folder the entries lie in, and their parents up to the game folder (a new folder is an entry of its
// parent), each flushed once. A folder that does not exist (nothing placed there) is skipped.
Result<void> flush_placed_folders(const GameFolder& folder, const std::vector<FileEntry>& entries) {
    std::set<std::string> folders{""};
    for (const FileEntry& entry : entries) {
        auto relative = normal_relative_path(entry.path);
        if (!relative) continue;
        // Up from the file's folder; a folder seen already has its parents in the set.
        std::string_view rest = *relative;
        for (auto slash = rest.rfind('/'); slash != std::string_view::npos; slash = rest.rfind('/')) {
            rest = rest.substr(0, slash);
            if (!folders.insert(std::string(rest)).second) break;
        }
    }
    for (const auto& relative : folders) {
        auto r = folder.flush_folder(relative.empty() ? "." : relative);
        if (r || is_link_out_of_game_folder(r.error())) continue;
        const int code = r.error().os_code();
        if (code == ENOENT || code == ENOTDIR) continue;
        return path_context(std::move(r), ContextKind::write, folder.path_of(relative));
    }
    return ok();
}

}  // namespace

DownloadOptions download_options(const Services& services) {
    DownloadOptions options;
    options.clock = services.clock;
    return options;
}

std::size_t download_worker_count(unsigned concurrency, std::size_t entries) {
    return std::min<std::size_t>({std::max(concurrency, 1u), max_download_workers, entries});
}

std::atomic<std::uint64_t>& active_transfers() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

Result<bool> download_files(const HttpClient& client, const std::filesystem::path& dir,
                            const std::vector<std::string>& bases, ManifestLayout layout,
                            const std::vector<FileEntry>& entries, const PathKey& program,
                            std::shared_ptr<TaskControl> control, ProgressSink sink, unsigned concurrency,
                            const DownloadOptions& options) {
    ActiveRun counted;
    // The game folder itself is the player's choice; everything below it is reached beneath it.
    auto folder = make_game_folder(dir, context_text(ContextKind::create, dir));
    if (!folder) return std::move(folder).error();
    // Noted before the first temporary exists: the sweep then knows it as the launcher's whatever manifest comes
    // next. A temporary of an entry that no earlier run noted is not the launcher's: it is fetched anew.
    const std::set<std::string> resumable = note_downloads(*folder, entries);
    std::uint64_t total = 0;
    std::vector<std::uint64_t> sizes;
    sizes.reserve(entries.size());
    for (const auto& entry : entries) {
        sizes.push_back(download_size(entry));
        total = saturating_add(total, sizes.back());
    }
    // Workers pull entries in list order from one queue; each keeps its own zstd workspace and buffers, so
    // memory is bounded by the number of workers, never by the number or size of the files.
    const std::size_t workers = download_worker_count(concurrency, entries.size());
    auto progress = std::make_shared<ProgressState>("download", total, entries.size(), options.clock);
    progress->queue = std::make_unique<FileQueue>(std::move(sizes), workers);
    TickerTask ticker = progress_ticker(sink, progress, control);

    std::vector<std::optional<Error>> failures(entries.size());
    const WorkerShare share{client,    dir,       *folder,  bases,   layout,           entries, program,
                            resumable, *progress, *control, options, *progress->queue, failures};
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        try {
            threads.emplace_back([&share, w] { download_worker(share, w); });
        } catch (const std::system_error&) {
            break;  // the threads already started carry the queue on
        }
    }
    if (threads.empty() && workers > 0) download_worker(share, 0);
    for (auto& t : threads) t.join();

    // The renames of the run reach the disk before anything can record them.
    auto flushed = flush_placed_folders(*folder, entries);

    ticker.stop();
    const bool cancelled = control->cancelled.load();
    sink(progress_snapshot(*progress, false, true));

    for (auto& failure : failures)
        if (failure) return std::move(*failure);
    if (!flushed) return std::move(flushed).error();
    return cancelled;
}

}  // namespace vy
