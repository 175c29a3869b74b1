#include "src/updates/manifest_fetch.h"

#include "manifest/entry_filters.h"
#include "manifest/hashing.h"
#include "manifest/launcher_names.h"
#include "records/json_writer.h"
#include "src/core/saturating.h"
#include "src/core/try_permit.h"
#include "src/updates/temp_sweep.h"

#include <algorithm>
#include <optional>
#include <semaphore>

namespace vy {
namespace {

// The display texts of a failed fetch; the network's or reader's own error stays as the hidden cause.
constexpr const char* manifest_not_fetched = "не удалось скачать манифест";
constexpr const char* manifest_http_error = "манифест: HTTP-ошибка";
constexpr const char* signature_not_fetched = "не удалось скачать подпись манифеста";
constexpr const char* signature_http_error = "подпись: HTTP-ошибка";
constexpr const char* signature_invalid = "подпись манифеста недействительна — файл повреждён или подменён";
constexpr const char* manifest_not_json = "манифест: неверный JSON";
constexpr const char* manifest_unsafe = "манифест содержит небезопасные пути (path traversal): ";
constexpr const char* manifest_bad_hashes = "манифест содержит неверные хеши sha256 у файлов: ";
constexpr const char* manifest_repeated_paths = "манифест называет один файл несколько раз: ";
constexpr const char* manifest_launcher_names = "манифест называет файлы, которые пишет сам лаунчер: ";
constexpr const char* manifest_colliding_paths =
    "манифест называет файлы, чьи имена заняты временным файлом или папкой другого файла: ";
constexpr const char* manifest_program_unlisted = "манифест не называет среди своих файлов программу запуска: ";
constexpr const char* manifest_too_large = "манифест: файлы вместе больше 1 ПиБ — столько не вместит ни один диск";

// Far beyond any disk a player has, and far enough below 2^64 that every sum of sizes and every time limit
// made from one stays meaningful.
constexpr std::uint64_t largest_client_size = std::uint64_t{1} << 50;

constexpr std::uint64_t signature_body_limit = 64 * 1024;

Error manifest_signature_refused(std::string reason) { return Error(signature_invalid, Error(std::move(reason))); }

// The paths as a bracketed list of quoted texts: ["../a", "C:\\b"].
std::string quoted_list(const std::vector<std::string>& paths, std::size_t most) {
    std::string out = "[";
    const std::size_t n = std::min(paths.size(), most);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ", ";
        out += json::quote(paths[i]);
    }
    return out + "]";
}

// One manifest fetch at a time in the process, from its request to the record read: a body near the cap and
// its reading cost tens of megabytes, and nothing else bounds how many checks run at once.
std::binary_semaphore& manifest_turns() {
    static std::binary_semaphore one{1};
    return one;
}

}  // namespace

Result<Manifest> fetch_signed_manifest(const HttpClient& client, const std::string& manifest_url,
                                       const std::string& signature_url, std::string_view public_key,
                                       const Clock& clock, const ManifestFetchBounds& bounds) {
    const auto out_of_time = [&] { return bounds.deadline && clock.now() >= *bounds.deadline; };
    const TryPermit turn = TryPermit::waiting_until(
        manifest_turns(), [&] { return (bounds.should_stop && bounds.should_stop()) || out_of_time(); });
    if (!turn.held()) return Error(manifest_not_fetched, Error(out_of_time() ? "operation timed out" : "cancelled"));

    SignedFetch fetch;
    if (bounds.deadline) {
        fetch.whole_limit = std::max(std::chrono::ceil<HttpDuration>(*bounds.deadline - clock.now()), HttpDuration(1));
    }
    fetch.should_stop = bounds.should_stop;
    // A body that broke off keeps the HTTP client's own text.
    fetch.body = {manifest_url, manifest_body_limit, manifest_not_fetched, manifest_http_error, nullptr};
    fetch.signature = {signature_url, signature_body_limit, signature_not_fetched, signature_http_error, nullptr};
    fetch.request_limit = manifest_request_limit;
    fetch.signature_refused = manifest_signature_refused;
    auto body = fetch_signed(client, clock, fetch, public_key);
    if (!body) return std::move(body).error();

    auto manifest = deserialize_manifest(*body);
    if (!manifest) return std::move(manifest).error().wrap(manifest_not_json);
    const std::vector<std::string> unsafe = unsafe_paths(*manifest);
    if (!unsafe.empty()) return Error(manifest_unsafe + quoted_list(unsafe, unsafe_paths_shown));
    // The hash names the file in the content-addressed layouts: anything but a digest would make another
    // address of the CDN.
    std::vector<std::string> bad_hashes;
    std::uint64_t most_on_disk = 0;  // the files and, during an update, their compressed downloads beside them
    for (const FileEntry& entry : manifest->files) {
        if (!is_sha256_hex(entry.sha256)) bad_hashes.push_back(entry.path);
        most_on_disk = saturating_add(saturating_add(most_on_disk, entry.size), entry.csize.value_or(0));
    }
    if (!bad_hashes.empty()) return Error(manifest_bad_hashes + quoted_list(bad_hashes, unsafe_paths_shown));
    if (most_on_disk > largest_client_size) return Error(manifest_too_large);
    // Two downloads of one file would write one temporary at once, and every update would fail.
    const std::vector<std::string> repeated = repeated_paths(*manifest);
    if (!repeated.empty()) return Error(manifest_repeated_paths + quoted_list(repeated, unsafe_paths_shown));
    // The launcher replaces or removes its own records, backups and temporaries whatever the manifest says of
    // them: such an entry would be missing after every update.
    std::vector<std::string> launcher_written;
    for (const FileEntry& entry : manifest->files)
        if (launcher_names::is_launcher_written(entry.path)) launcher_written.push_back(entry.path);
    if (!launcher_written.empty())
        return Error(manifest_launcher_names + quoted_list(launcher_written, unsafe_paths_shown));
    // A file named like another's temporary is swept after every update, so the update never ends; a file
    // where another needs its folder makes every update fail.
    const std::vector<std::string> colliding = colliding_paths(*manifest);
    if (!colliding.empty()) return Error(manifest_colliding_paths + quoted_list(colliding, unsafe_paths_shown));
    // A program no entry places is never made runnable, checked or repaired: the launch would refuse for good.
    if (!entry_named(*manifest, manifest->launch.exe))
        return Error(manifest_program_unlisted + json::quote(manifest->launch.exe));
    return manifest;
}

Result<Manifest> fetch_manifest(FileTaskParts parts, std::optional<HttpDuration> whole_limit) {
    const std::string url =
        parts.configuration.launcher_config.with([](const LauncherConfig& c) { return c.manifest_url; });
    const std::string_view key = parts.services.endpoints.manifest_public_key;
    const Clock& clock = *parts.services.clock;

    ManifestFetchBounds bounds;
    if (whole_limit) bounds.deadline = clock.now() + *whole_limit;
    // Only a cancel asked for during this fetch ends it: the flag itself may still be set from an earlier task.
    bounds.should_stop = [control = parts.tasks.task_control,
                          asked = parts.tasks.task_control->cancel_requests.load()] {
        return control->cancel_requests.load() != asked;
    };
    const auto may_go_on = [&] {
        return !bounds.should_stop() && !(bounds.deadline && clock.now() >= *bounds.deadline);
    };

    auto fetched = fetch_signed_manifest(parts.services.http_client, url, signature_url_of(url), key, clock, bounds);
    // Only the exact built-in location falls back; a location the player chose is tried alone.
    if (!fetched && url == parts.services.endpoints.default_manifest_url) {
        for (const std::string& mirror : parts.services.endpoints.manifest_mirror_urls) {
            if (!may_go_on()) break;
            auto from_mirror =
                fetch_signed_manifest(parts.services.http_client, mirror, signature_url_of(mirror), key, clock, bounds);
            if (from_mirror) {
                fetched = std::move(from_mirror);
                break;
            }
        }
    }
    if (!fetched) return fetched;
    // A client switch during the fetch emptied the cache for the new location: keep this one only while the
    // configuration still names it.
    parts.configuration.launcher_config.with([&](const LauncherConfig& c) {
        if (c.manifest_url == url) parts.tasks.manifest_cache.set(*fetched);
    });
    return fetched;
}

Result<Manifest> current_manifest(FileTaskParts parts, std::optional<HttpDuration> whole_limit) {
    if (std::optional<Manifest> cached = parts.tasks.manifest_cache.copy()) return std::move(*cached);
    return fetch_manifest(parts, whole_limit);
}

std::vector<std::string> download_bases(const Manifest& manifest) {
    if (manifest.layout == ManifestLayout::cas_multi && !manifest.base_urls.empty()) return manifest.base_urls;
    return {manifest.base_url};
}

}  // namespace vy
