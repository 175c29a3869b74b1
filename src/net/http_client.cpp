#include "src/net/http_client.h"

#include "src/net/http_rules.h"
#include "src/net/http_transfer.h"

namespace vy {

Result<std::string> HttpResponse::take_body() && {
    if (body_error) return std::move(*body_error);
    return std::move(body);
}

HttpClient::HttpClient(HttpClientSettings settings) : engine_(http::make_transfer_engine(std::move(settings))) {}

const HttpClientSettings& HttpClient::settings() const { return http::engine_settings(*engine_); }

std::string HttpClient::request_url(const HttpRequest& request) {
    if (request.query.empty()) return request.url;
    std::string url = request.url;
    const auto question = url.find('?');
    if (question == std::string::npos) {
        url += '?';
    } else if (question + 1 != url.size() && url.back() != '&') {
        url += '&';
    }
    url += form_urlencode(request.query);
    return url;
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request, const std::function<bool()>& should_stop,
                                      const AwaitRoom& await_room) const {
    std::string body;
    bool too_large = false;
    bool room_too_late = false;
    const std::uint64_t limit = request.body_limit;
    HttpStreamHandler handler;
    handler.should_stop = should_stop;
    // A reply beyond the limit is refused at its declared length, or once its bytes pass the limit.
    const bool has_body = request.method != HttpMethod::head;
    std::uint64_t most_bytes = 0;
    std::optional<std::uint64_t> length;
    handler.on_head = [&too_large, &most_bytes, &length, limit, has_body](const HttpResponseHead& head) {
        length = has_body ? http::declared_length(head) : std::nullopt;
        too_large = length && *length > limit;
        // A reply that can have no body (RFC 9110) waits for nothing.
        const bool bodiless = !has_body || head.status == 204 || head.status == 304;
        most_bytes = bodiless ? 0 : length.value_or(limit);
        return !too_large;
    };
    HttpDeadline until;
    std::uint64_t room = limit;
    // Held in place from the start: grown by doubling, a body near the limit would cost up to twice it
    // while each larger copy is made. Only once its room is held, so a body that waits holds nothing.
    handler.await_body = [&](HttpDeadline deadline) {
        until = deadline;
        if (await_room) {
            const auto held = await_room(std::min(length.value_or(0), most_bytes), most_bytes, until);
            if (!held) return false;
            room = *held;
        }
        if (length) body.reserve(static_cast<std::size_t>(*length));
        return true;
    };
    handler.on_chunk = [&](std::string_view chunk) {
        if (chunk.size() > limit - body.size()) {
            too_large = true;
            return false;
        }
        const std::uint64_t needed = body.size() + chunk.size();
        if (await_room && needed > room) {
            const auto held = await_room(needed, most_bytes, until);
            if (!held || (until && std::chrono::steady_clock::now() >= *until)) {
                room_too_late = true;
                return false;
            }
            room = *held;
        }
        body.append(chunk);
        return true;
    };
    auto outcome = http::run_transfer(*engine_, request, handler);
    if (!outcome) return std::move(outcome).error();
    HttpResponse response;
    static_cast<HttpResponseHead&>(response) = std::move(outcome->head);
    if (too_large) {
        response.body_error = http::body_error(response.url, http::body_too_large(limit));
    } else if (room_too_late) {
        response.body_error = http::body_error(response.url, http::out_of_time_cause);
    } else if (outcome->end == HttpStreamOutcome::End::failed) {
        response.body_error = std::move(outcome->body_error);
    } else {
        response.body = std::move(body);
    }
    return response;
}

Result<HttpStreamOutcome> HttpClient::stream(const HttpRequest& request, const HttpStreamHandler& handler) const {
    return http::run_transfer(*engine_, request, handler);
}

}  // namespace vy
