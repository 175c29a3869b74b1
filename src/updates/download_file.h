#pragma once
// One entry of a download run: its transfer (with resume and source fallback) and its check and placement.

#include "manifest/game_folder.h"
#include "manifest/safe_path.h"
#include "records/error.h"
#include "records/game_manifest.h"
#include "src/core/task_control.h"
#include "src/core/runtime.h"
#include "src/net/http_client.h"
#include "src/updates/progress.h"
#include "src/updates/zstd_unpack.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <string>
#include <vector>

namespace vy {

struct DownloadOptions {
    // No transfer waits forever: for its connection, and for the next bytes of a reply.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
    // The pause waits and the progress record's time.
    std::shared_ptr<Clock> clock = system_clock();
};

// A zstd download, as the entry's `comp` read it.
bool is_zstd_entry(const FileEntry& entry);

// The candidate URLs of one entry, in the order they are tried.
std::vector<std::string> file_urls(const std::vector<std::string>& bases, ManifestLayout layout,
                                   const FileEntry& entry);

// The error of a failed final rename of the entry at `path`: the bilingual "file is in use" text when the
// file is locked or access is denied, else the system's error under "замена {path}".
Error replace_error(std::string_view path, const Error& os_error);

// What the workers of one run share, and the one worker's zstd workspace.
struct FileJob {
    const HttpClient& client;
    const std::filesystem::path& dir;
    const GameFolder& folder;  // `dir`, opened once for the run
    const std::vector<std::string>& bases;
    ManifestLayout layout;
    // The manifest's launch program: placed runnable, so an install that is complete can always start it.
    const PathKey& program;
    // The entries (as `path_key` forms) whose download temporaries an earlier run made: only those are resumed.
    const std::set<std::string>& resumable;
    ProgressState& progress;
    const TaskControl& control;
    const DownloadOptions& options;
    ZstdWorkspace& zstd;
    std::size_t worker = 0;  // the worker's place in the progress's queue
};

// Brings one entry. A cancellation seen during the transfer ends it with success, the temporary kept.
Result<void> download_file(const FileJob& job, const FileEntry& entry);

}  // namespace vy
