/*
 * Fetches a document and its detached signature one after the other and returns the document's
 * text only once the signature holds. fetch_signed runs the same fetch_step for both, so address,
 * size cap, time limit, cancellation and error texts follow one path. The two requests share a
 * single deadline on the steady clock, while the cache-busting query uses wall time. Nothing is
 * kept between calls.
 */
#include "src/updates/signed_fetch.h"

#include "manifest/strict_base64.h"
#include "records/http_status.h"

#include <algorithm>
#include <cstring>

namespace vy {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// The time the next request may take: its own limit, cut to what is left of the shared one. What is left is
// never zero, so a spent budget still ends the wait at once.
std::optional<HttpDuration> time_for_request(const Clock& clock, const SignedFetch& fetch,
                                             std::optional<SteadyTime> deadline) {
    std::optional<HttpDuration> limit = fetch.request_limit;
    if (deadline) {
        // With a 30 s request limit and 12 s left, the request gets 12 s. If the deadline passed 5
        // s ago, the negative remainder becomes one tick.
        const auto left = std::max(std::chrono::ceil<HttpDuration>(*deadline - clock.now()), HttpDuration(1));
        limit = limit ? std::min(*limit, left) : left;
    }
    return limit;
}

Result<std::string> fetch_step(const HttpClient& client, const Clock& clock, const SignedFetchStep& step,
                               int highest_refused_status, std::optional<HttpDuration> time_limit,
                               const std::function<bool()>& should_stop) {
    HttpRequest request = HttpRequest::get(cache_bust_url(step.url, clock.wall_now()));
    request.max_body(step.body_limit);
    if (time_limit) request.total_timeout(*time_limit);
    auto reply = client.send(request, should_stop);
    // Asked before the reply is looked at, so a cancel wins over a network error and also discards
    // a reply that did arrive.
    if (should_stop && should_stop()) return Error(step.not_fetched, Error("cancelled"));
    if (!reply) return std::move(reply).error().wrap(step.not_fetched);
    // A status above the highest refused one is not an error here; its body goes on as if it were
    // the document.
    if (reply->status >= 400 && reply->status <= highest_refused_status) {
        return refused_status(step.http_error, static_cast<std::uint16_t>(reply->status));
    }
    auto body = std::move(*reply).take_body();
    if (!body && step.not_read != nullptr) return std::move(body).error().wrap(step.not_read);
    return body;
}

}  // namespace

std::string cache_bust_url(std::string_view url, std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::string out(url);
    // At second 1000, "a?v=2" becomes "a?v=2&_=1000" and "a" becomes "a?_=1000".
    out += url.find('?') == std::string_view::npos ? "?_=" : "&_=";
    out += std::to_string(seconds < 0 ? 0 : seconds);
    return out;
}

std::string signature_url_of(std::string_view document_url) { return std::string(document_url) + ".sig"; }

Result<Ed25519PublicKey> decode_public_key(std::string_view base64) {
    auto bytes = decode_base64_strict(base64);
    if (!bytes) return Error(ManifestError::key_format(bytes.error().display()).display());
    Ed25519PublicKey key{};
    // The size must match before the copy, which always reads a full key's length; 31 decoded
    // bytes are refused, not padded with zeros.
    if (bytes->size() != key.size()) return Error(ManifestError::key_format("signature error").display());
    std::memcpy(key.data(), bytes->data(), key.size());
    return key;
}

Result<std::string> fetch_signed(const HttpClient& client, const Clock& clock, const SignedFetch& fetch,
                                 std::string_view public_key) {
    std::optional<SteadyTime> deadline;
    // Fixed once, before the first request: of a shared 30 s, a body that took 20 s leaves the
    // signature at most 10 s.
    if (fetch.whole_limit) deadline = clock.now() + *fetch.whole_limit;

    auto body = fetch_step(client, clock, fetch.body, fetch.highest_refused_status,
                           time_for_request(clock, fetch, deadline), fetch.should_stop);
    if (!body) return body;
    auto signature = fetch_step(client, clock, fetch.signature, fetch.highest_refused_status,
                                time_for_request(clock, fetch, deadline), fetch.should_stop);
    if (!signature) return std::move(signature).error();

    auto key = decode_public_key(public_key);
    if (!key) return fetch.signature_refused(key.error().display());
    // A returned value is the failure, an empty one means the signature holds. The caller must
    // have set signature_refused, which is null by default and called directly.
    if (auto failure = verify_signature(*key, *body, *signature)) return fetch.signature_refused(failure->display());
    return body;
}

}  // namespace vy
