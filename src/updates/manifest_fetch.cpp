#include "src/updates/manifest_fetch.h"

#include "manifest/entry_filters.h"
#include "manifest/hashing.h"
#include "manifest/strict_base64.h"
#include "records/http_status.h"
#include "records/json_writer.h"
#include "src/app/app_state.h"

#include <algorithm>
#include <cstring>
#include <optional>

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

// Generous for the largest game client, yet an endless reply from the CDN stops well short of exhausting memory.
constexpr std::uint64_t manifest_body_limit = 64 * 1024 * 1024;
constexpr std::uint64_t signature_body_limit = 64 * 1024;

// The whole body of a GET, or the error under the step's own texts. A body that broke off keeps the
// HTTP client's text.
Result<std::string> fetch_body(const HttpClient& client, const std::string& url, const Clock& clock,
                               std::uint64_t limit, const char* not_fetched, const char* http_error) {
    auto reply = client.send(HttpRequest::get(cache_bust_url(url, clock.wall_now()))
                                 .total_timeout(manifest_request_limit)
                                 .max_body(limit));
    if (!reply) return std::move(reply).error().wrap(not_fetched);
    if (reply->status >= 400) {
        return Error(http_error, Error(status_with_reason(static_cast<std::uint16_t>(reply->status))));
    }
    return std::move(*reply).take_body();
}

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

}  // namespace

std::string cache_bust_url(std::string_view url, std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::string out(url);
    out += url.find('?') == std::string_view::npos ? "?_=" : "&_=";
    out += std::to_string(seconds < 0 ? 0 : seconds);
    return out;
}

std::string signature_url_of(std::string_view manifest_url) { return std::string(manifest_url) + ".sig"; }

Result<Ed25519PublicKey> decode_public_key(std::string_view base64) {
    auto bytes = decode_base64_strict(base64);
    if (!bytes) return Error(ManifestError::key_format(bytes.error().display()).display());
    Ed25519PublicKey key{};
    if (bytes->size() != key.size()) return Error(ManifestError::key_format("signature error").display());
    std::memcpy(key.data(), bytes->data(), key.size());
    return key;
}

Result<Manifest> fetch_signed_manifest(const HttpClient& client, const std::string& manifest_url,
                                       const std::string& signature_url, std::string_view public_key,
                                       const Clock& clock) {
    auto body = fetch_body(client, manifest_url, clock, manifest_body_limit, manifest_not_fetched, manifest_http_error);
    if (!body) return std::move(body).error();
    auto signature =
        fetch_body(client, signature_url, clock, signature_body_limit, signature_not_fetched, signature_http_error);
    if (!signature) return std::move(signature).error();

    // Nothing of the body is read before its signature holds.
    auto key = decode_public_key(public_key);
    if (!key) return std::move(key).error().wrap(signature_invalid);
    if (auto failure = verify_signature(*key, *body, *signature)) {
        return Error(signature_invalid, Error(failure->display()));
    }

    auto manifest = deserialize_manifest(*body);
    if (!manifest) return std::move(manifest).error().wrap(manifest_not_json);
    const std::vector<std::string> unsafe = unsafe_paths(*manifest);
    if (!unsafe.empty()) return Error(manifest_unsafe + quoted_list(unsafe, unsafe_paths_shown));
    // The hash names the file in the content-addressed layouts: anything but a digest would make another
    // address of the CDN.
    std::vector<std::string> bad_hashes;
    for (const FileEntry& entry : manifest->files) {
        if (!is_sha256_hex(entry.sha256)) bad_hashes.push_back(entry.path);
    }
    if (!bad_hashes.empty()) return Error(manifest_bad_hashes + quoted_list(bad_hashes, unsafe_paths_shown));
    return manifest;
}

Result<Manifest> fetch_manifest(AppState& state) {
    const std::string url = state.launcher_config.with([](const LauncherConfig& c) { return c.manifest_url; });
    const std::string_view key = state.endpoints.manifest_public_key;

    auto fetched = fetch_signed_manifest(state.http_client, url, signature_url_of(url), key, *state.clock);
    // Only the exact built-in location falls back; a location the player chose is tried alone.
    if (!fetched && url == state.endpoints.default_manifest_url) {
        for (const std::string& mirror : state.endpoints.manifest_mirror_urls) {
            auto from_mirror =
                fetch_signed_manifest(state.http_client, mirror, signature_url_of(mirror), key, *state.clock);
            if (from_mirror) {
                fetched = std::move(from_mirror);
                break;
            }
        }
    }
    if (!fetched) return fetched;
    // A client switch during the fetch emptied the cache for the new location: keep this one only while the
    // configuration still names it.
    state.launcher_config.with([&](const LauncherConfig& c) {
        if (c.manifest_url == url) state.manifest_cache.set(*fetched);
    });
    return fetched;
}

Result<Manifest> current_manifest(AppState& state) {
    if (std::optional<Manifest> cached = state.manifest_cache.copy()) return std::move(*cached);
    return fetch_manifest(state);
}

std::vector<std::string> download_bases(const Manifest& manifest) {
    if (manifest.layout == "cas-multi" && !manifest.base_urls.empty()) return manifest.base_urls;
    return {manifest.base_url};
}

}  // namespace vy
