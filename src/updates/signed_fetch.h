#pragma once
// The fetch of a document the CDN publishes with a detached signature (the game manifest, the launcher
// release description): body and signature past any cache, each under its own byte cap and time limit, and
// nothing of the body handed over before the signature holds over the exact bytes received.

#include "manifest/signature.h"
#include "records/error.h"
#include "src/core/runtime.h"
#include "src/net/http_client.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vy {

// `url` with "?_={seconds since 1970}" (or "&_=" when it has a query already), so no cache between
// the launcher and the CDN answers with an old copy. A clock before 1970 gives 0.
std::string cache_bust_url(std::string_view url, std::chrono::system_clock::time_point now);

// Where the detached signature of a document lies: the whole address, query included, then ".sig".
std::string signature_url_of(std::string_view document_url);

// The 32-byte Ed25519 key from its Base64 text, or the key-format error.
Result<Ed25519PublicKey> decode_public_key(std::string_view base64);

// One of the two requests of a signed fetch and the texts its failures read; the caller words its own steps.
struct SignedFetchStep {
    std::string url;
    // Most bytes of the reply kept; a longer one is a body failure.
    std::uint64_t body_limit = 0;
    const char* not_fetched = "";    // no reply; the network's error is the cause
    const char* http_error = "";     // a refused status, told with the status and its reason after it
    const char* not_read = nullptr;  // the body broke off; none: the HTTP client's own text alone
};

struct SignedFetch {
    SignedFetchStep body;
    SignedFetchStep signature;
    // Statuses from 400 to this one are refused.
    int highest_refused_status = 999;
    // The time each request may take, and both together as `clock` measures it; none: no such limit.
    // Running out of the shared time fails the step that was waiting.
    std::optional<HttpDuration> request_limit;
    std::optional<HttpDuration> whole_limit;
    // Asked while each request waits; true ends the fetch with the waiting step's `not_fetched` text.
    std::function<bool()> should_stop;
    // The failure when the key cannot be read or the signature does not hold, from the check's own text.
    Error (*signature_refused)(std::string reason) = nullptr;
};

// Fetches the body and then its signature (each with a cache-busting query taken from `clock`), checks the
// signature with the Base64 key `public_key` and only then hands the body over. The signature is not asked
// for when the body failed.
Result<std::string> fetch_signed(const HttpClient& client, const Clock& clock, const SignedFetch& fetch,
                                 std::string_view public_key);

}  // namespace vy
