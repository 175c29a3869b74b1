#pragma once
// The download engine: brings manifest entries from the file CDN into the game folder, a bounded number of
// files at a time, resuming partial downloads with range requests, falling back over the bases, unpacking
// zstd files, and replacing an installed file only after its SHA-256 matched. Honours the pause and cancel
// flags and reports "update:progress" through the sink.

#include "manifest/safe_path.h"
#include "records/error.h"
#include "records/game_manifest.h"
#include "src/core/task_control.h"
#include "src/net/http_client.h"
#include "src/net/services.h"
#include "src/updates/download_file.h"
#include "src/updates/progress.h"
#include "src/core/runtime.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// Most files in flight in one run, whatever the configuration asks for.
inline constexpr unsigned max_download_workers = 32;
// How often a paused worker looks at the flags again.
inline constexpr std::chrono::milliseconds pause_poll_interval{150};

// The options of a run for the launcher: the default limits, the services' clock.
DownloadOptions download_options(const Services& services);

// Workers of a run: the configured concurrency (0 counts as 1) within the cap, never more than the entries.
std::size_t download_worker_count(unsigned concurrency, std::size_t entries);

// Runs of download_files under way; the sweep of temporary files stays away while it is above 0.
std::atomic<std::uint64_t>& active_transfers();

// Brings `entries` (in plan order) into `dir`. Every entry is attempted; the failure of the earliest failed
// entry in list order is the run's failure. Success carries the cancelled flag as it stood at the end.
// The last report to `sink` is the one with done = true. The entry `program` names (the manifest's launch
// program) is placed runnable.
Result<bool> download_files(const HttpClient& client, const std::filesystem::path& dir,
                            const std::vector<std::string>& bases, ManifestLayout layout,
                            const std::vector<FileEntry>& entries, const PathKey& program,
                            std::shared_ptr<TaskControl> control, ProgressSink sink, unsigned concurrency,
                            const DownloadOptions& options = {});

}  // namespace vy
