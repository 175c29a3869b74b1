#pragma once
// The launcher's own update: the signed release description on the CDN, the version comparison, the
// download of the new program beside the running one, its checks, the replacement and the restart.
//
// Nothing downloaded is run or put in place before the description's signature and the program's SHA-256
// both hold, and the program comes only from a trusted host. The described size is the progress total; it
// bounds the download only against a server that sends far more.

#include "platform/folder_access.h"
#include "records/command_results.h"
#include "records/error.h"
#include "records/game_manifest.h"
#include "src/net/services.h"
#include "src/updates/progress.h"

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vy {

struct Endpoints;
class AppHandle;
class HttpClient;

inline constexpr const char* update_unavailable_text = "обновление недоступно";
inline constexpr const char* self_update_busy_text =
    "Обновление лаунчера уже выполняется / Launcher update already in progress";
inline constexpr const char* self_update_current_text = "Обновление лаунчера";
inline constexpr const char* temp_stem_fallback = "vy-launcher";
// Between two progress reports of the launcher download.
inline constexpr std::chrono::milliseconds self_update_interval{200};

struct VersionTriple {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    auto operator<=>(const VersionTriple&) const = default;
};

// The first three "."-separated numbers of a version text; a piece that is not a plain decimal number
// (one leading "+" allowed) or does not fit 64 bits reads as 0, and so does a missing one.
VersionTriple parse_version(std::string_view text);
// True only when `a` is strictly newer than `b`.
bool compare_versions(std::string_view a, std::string_view b);

// Longest time the whole release check may take (both requests together) when a command asks for it.
inline constexpr std::chrono::seconds release_check_limit{30};
// Longest time the launcher download may take, and its longest wait for the next bytes.
inline constexpr std::chrono::minutes launcher_download_limit{30};
inline constexpr std::chrono::seconds launcher_download_idle_limit{60};

// The signed release description, checked: a release newer than this launcher, nothing when the published
// one is not newer, or the failing step's text. Both requests together take at most `limit`, measured on
// `clock`; running out of time fails the step that was waiting.
Result<std::optional<LauncherRelease>> check_launcher_release(const HttpClient& client, const Endpoints& endpoints,
                                                              const Clock& clock,
                                                              std::chrono::milliseconds limit = release_check_limit);
Result<std::optional<LauncherRelease>> check_launcher_release(const Services& services,
                                                              std::chrono::milliseconds limit = release_check_limit);

// The stem of the temporary file's name: the program's file name without its extension, else "vy-launcher".
std::string exe_stem_or_default(const std::filesystem::path& program);

// The most bytes a launcher download may bring: twice the described size and some, or a fixed bound when the
// description gives no size.
inline constexpr std::uint64_t launcher_download_slack = 1u << 20;
inline constexpr std::uint64_t launcher_download_cap_without_size = 512ull << 20;
std::uint64_t launcher_download_cap(std::uint64_t size);

// Sends a snapshot of `state` (paused false) every 200 ms until stopped.
TickerTask self_update_ticker(std::shared_ptr<ProgressState> state, ProgressSink sink);

// The program downloaded, still open in the launcher's temporary file, and the progress it made.
struct DownloadedUpdate {
    std::shared_ptr<ProgressState> progress;
    platform::StreamFile file;
};

// Downloads the release's program into the launcher's temporary file `temp` of `folder` (made anew, whatever
// lay at the name) and checks its SHA-256 on the open file. On failure the temporary file is gone (except after
// a failed hashing, which keeps it) and a done report has been sent. A redirect is followed only to where an
// `exe_url` may lie; one elsewhere is refused as such an `exe_url` is.
Result<DownloadedUpdate> download_launcher_update(const HttpClient& client, const Endpoints& endpoints,
                                                  const LauncherRelease& release,
                                                  const platform::Folder& folder, std::string_view temp,
                                                  const ProgressSink& sink, std::shared_ptr<Clock> clock);

// Puts the checked program, open as `file` at `temp`, in place of `program` of the same folder, the running
// launcher.
Result<void> self_replace_task(const platform::Folder& folder, platform::StreamFile& file, std::string_view temp,
                               std::string_view program);

// Where the running launcher's program file lies.
using ProgramLocator = std::function<Result<std::filesystem::path>()>;

// The whole update of the program `locate` names: check, download, replacement, last report, restart
// through the application handle. Returns only on failure or once the restart has been handed over. While
// one runs, another is refused with `self_update_busy_text`.
Result<void> apply_launcher_update(const Services& services, AppHandle& app, const ProgramLocator& locate);

// Commands.
Result<std::optional<SelfUpdateInfo>> check_self_update(const Services& services);  // nothing without a newer one
Result<void> apply_self_update(const Services& services, AppHandle& app);  // done once the restart is under way

}  // namespace vy
