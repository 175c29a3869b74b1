#pragma once
// One entry of a download run: its transfer (with resume and source fallback) and its check and placement.

#include "records/error.h"
#include "records/game_manifest.h"
#include "src/app/app_state.h"
#include "src/updates/download.h"
#include "src/net/http_client.h"
#include "src/updates/progress.h"
#include "src/updates/zstd_unpack.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vy {

// What the workers of one run share, and the one worker's zstd workspace.
struct FileJob {
    const HttpClient& client;
    const std::filesystem::path& dir;
    const std::vector<std::string>& bases;
    const std::string& layout;
    ProgressState& progress;
    const TaskControl& control;
    const DownloadOptions& options;
    ZstdWorkspace& zstd;
};

// Brings one entry. A cancellation seen during the transfer ends it with success, the temporary kept.
Result<void> download_file(const FileJob& job, const FileEntry& entry);

}  // namespace vy
