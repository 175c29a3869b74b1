#pragma once
// The launcher's one HTTP client. Every request of the process goes through one HttpClient (copies share it):
// connections are kept per idle handle, DNS answers and TLS sessions are shared by all requests.
//
// Rules it keeps for every caller:
// - certificates and host names are always checked (a CA file can be set, never switched off);
// - only https addresses are fetched;
// - a request carrying a secret (a bearer token, a sensitive header, or one marked by the caller) follows
//   redirects within its own origin only; a redirect elsewhere is handed back as the reply;
// - nothing of a request or reply (headers, bodies) is ever logged or put into an error text.
//
// Two kinds of failure are kept apart: no reply at all (the returned Result fails with a text that keeps the
// words "error sending request"), and a reply whose status arrived but whose body could not be read
// (a successful Result whose `body_error` is set).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "records/error.h"
#include "src/net/http_request.h"

namespace vy {
namespace http {
class TransferEngine;
}

struct HttpClientSettings {
    std::string user_agent = "VyLauncher/0.15.11";
    // PEM file of the certificate authorities to trust in place of the system's; empty: the system's.
    std::filesystem::path ca_file;
    // PEM file of certificate authorities trusted besides those above; empty: none. The built-in endpoints
    // leave it empty, so the launcher trusts the system's store alone.
    std::filesystem::path extra_ca_file;
    // Time allowed for making a connection (TCP and TLS) when a request sets none of its own.
    HttpDuration connect_timeout = std::chrono::seconds(30);
    // Most redirects followed by one request.
    int max_redirects = 10;
    // Most idle handles (each with its open connections) kept for reuse.
    std::size_t max_idle_handles = 16;
};

// The status line and headers of the final reply.
struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;
    // The address that gave this reply (after redirects).
    std::string url;

    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

struct HttpResponse : HttpResponseHead {
    std::string body;
    // Set when the status arrived but the body could not be read whole; `body` is then empty.
    std::optional<Error> body_error;

    // The body, or the reason it could not be read.
    Result<std::string> take_body() &&;
};

// What a streamed request does with the reply as it arrives.
struct HttpStreamHandler {
    // Called once with the final reply's head; false drops the reply without reading its body.
    std::function<bool(const HttpResponseHead&)> on_head;
    // Called with each piece of the body as the connection delivers it; false stops reading.
    std::function<bool(std::string_view chunk)> on_chunk;
    // Asked while the transfer waits for bytes as well as between them; true ends it as `stopped`, so a
    // cancellation reaches a transfer whose server has gone quiet.
    std::function<bool()> should_stop;
    // Called once on_head has taken the reply, before any of its body is read, with the end of the request's
    // total time (none: no limit): the caller may wait here for its turn to hold the body, and answers false
    // when the turn did not come by then; the request then fails as out of time. The wait counts towards
    // the request's total time, never as the reply standing idle.
    std::function<bool(HttpDeadline until)> await_body;
};

struct HttpStreamOutcome {
    enum class End {
        complete,  // the whole body was handed over
        dropped,   // on_head refused the reply
        stopped,   // on_chunk stopped reading
        failed,    // the body broke off or timed out; see body_error
    };
    HttpResponseHead head;
    End end = End::complete;
    std::optional<Error> body_error;
};

class HttpClient {
public:
    explicit HttpClient(HttpClientSettings settings = {});

    const HttpClientSettings& settings() const;

    // Room for a body's bytes, asked before they are kept: `needed` bytes now, `most` at the most the body
    // can bring. It may wait until `until`, and answers the bytes it holds room for (at least `needed`), or
    // none when the room did not come in time.
    using AwaitRoom =
        std::function<std::optional<std::uint64_t>(std::uint64_t needed, std::uint64_t most, HttpDeadline until)>;

    // Sends the request and reads the whole body into memory, up to the request's `body_limit`: a reply
    // declaring or sending more is a `body_error`. `should_stop`, when given, is asked while the transfer
    // waits as well as between pieces; true ends it (what arrived so far is the body). `await_room`, when
    // given, is asked before the body is read: for its declared length, or for nothing yet with the limit as
    // the most (0 and 0 for a HEAD); a body without a declared length asks again each time its bytes outgrow
    // the room held. A room that does not come before the total time is up is a `body_error` of that time.
    Result<HttpResponse> send(const HttpRequest& request, const std::function<bool()>& should_stop = {},
                              const AwaitRoom& await_room = {}) const;

    // Sends the request and hands the body over piece by piece; nothing of it is kept.
    Result<HttpStreamOutcome> stream(const HttpRequest& request, const HttpStreamHandler& handler) const;

    // The address actually requested: the request's url with its query pairs appended.
    static std::string request_url(const HttpRequest& request);

private:
    std::shared_ptr<http::TransferEngine> engine_;
};

// The application/x-www-form-urlencoded form of the pairs: "k=v&k2=v2", blanks as "+".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace vy
