#pragma once
// How many game clients run from the launcher's client folders, and how many game windows the site
// allows on this PC.

#include "platform/game_process.h"
#include "records/launcher_config.h"
#include "src/app/dispatch.h"
#include "src/net/http_client.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// The match key of a path: '\' as '/', fully lower-cased, without a leading "//?/", then without a
// leading "z:", and without trailing '/'.
std::string process_path_key(std::string_view path);

// The keys of the folders in order (each resolved with its links when it can be), empty ones left out.
std::vector<std::string> client_folder_keys(const std::vector<std::filesystem::path>& folders);

// The install folders of every configured client, sorted, each once.
std::vector<std::filesystem::path> client_dirs(const LauncherConfig& config);

// The full path of the program a process runs, when it can be read and is under 1024 UTF-16 units.
std::optional<std::string> process_image_path(std::uint32_t pid);

using ImageLookup = std::function<std::optional<std::string>(std::uint32_t pid)>;

// The processes named "vy.exe" (ASCII case ignored) whose image lies inside one of the folders.
std::uint64_t count_running_clients(const std::vector<platform::RunningProcess>& processes,
                                    const std::vector<std::string>& folder_keys, const ImageLookup& image_of);

// Blocking: the game clients running now from the folders; never fails.
std::uint64_t running_clients(const std::vector<std::filesystem::path>& folders);

// The site's window limit (0 read as 1), or `fallback` on any failure of the request.
std::uint64_t fetch_window_limit(const HttpClient& http, std::string_view api_base, std::uint64_t fallback);

Result<std::string> game_running(CommandContext& ctx);
Result<std::string> game_windows(CommandContext& ctx);

}  // namespace vy
