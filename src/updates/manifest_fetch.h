#pragma once
// The game client's signed manifest from the file CDN: fetched with its detached signature, checked
// against the build's public key before it is read, refused whole when a path could leave the game
// folder, and kept in the application state so later commands need not fetch it again.

#include "records/error.h"
#include "records/game_manifest.h"
#include "records/strict_json.h"
#include "src/core/runtime.h"
#include "src/net/http_client.h"
#include "src/updates/file_task_parts.h"
#include "src/updates/signed_fetch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// Most unsafe paths named in the refusal of a manifest.
inline constexpr std::size_t unsafe_paths_shown = 5;
// Most bytes of a manifest. The reader takes at most 200,000 values, so a manifest it can read lists at most
// 50,000 files (each entry is at least four values: itself, its path, size and digest). Written compactly an
// entry takes 106 bytes besides its path with a ten-digit size, so 16 MiB leaves each of 50,000 entries a
// path of 229 characters, far longer than real game paths, which keep under the 260-character Windows limit
// together with the folder they are installed in.
// A larger cap would lose no manifest that could be read, only let a hostile reply take more memory.
inline constexpr std::uint64_t manifest_body_limit = 16 * 1024 * 1024;
// Most files a manifest the reader takes can list (four values each, as above).
inline constexpr std::size_t most_manifest_files = json::max_value_count / 4;
// Longest time one request of a manifest fetch (the manifest or its signature) may take.
inline constexpr std::chrono::minutes manifest_request_limit{2};

// What may end a fetch early: the moment by which it must be over, as `clock` tells, and a cancel.
struct ManifestFetchBounds {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // True ends the fetch as not fetched.
    std::function<bool()> should_stop;
};

// Fetches the manifest and then its signature (both with a cache-busting query), checks the signature
// over the exact bytes received and only then reads the manifest and checks its paths. One such fetch runs
// at a time in the process, so many checks at once hold no more than one manifest body and its reading;
// the others wait their turn, and the bounds end that wait as they end the fetch.
// `public_key` is the Base64 text of the build's key; `clock` gives the time of each request.
Result<Manifest> fetch_signed_manifest(const HttpClient& client, const std::string& manifest_url,
                                       const std::string& signature_url, std::string_view public_key,
                                       const Clock& clock, const ManifestFetchBounds& bounds = {});

// Fetches the manifest of the configured location afresh (falling back to the mirrors only for the
// built-in default location) and on success replaces the cache with it. A failure leaves the cache
// as it was and carries the primary location's error. A cancel of the file tasks asked for meanwhile ends
// it; `whole_limit`, when given, bounds the whole fetch, mirrors included (a mirror is not asked once it
// has run out).
Result<Manifest> fetch_manifest(FileTaskParts parts, std::optional<HttpDuration> whole_limit = std::nullopt);

// A copy of the cached manifest, else `fetch_manifest`.
Result<Manifest> current_manifest(FileTaskParts parts, std::optional<HttpDuration> whole_limit = std::nullopt);

// The bases downloads are tried from: every base of a "cas-multi" manifest that lists some, else its
// one `base_url`. Never empty.
std::vector<std::string> download_bases(const Manifest& manifest);

}  // namespace vy
