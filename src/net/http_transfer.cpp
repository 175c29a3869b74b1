#include "src/net/http_transfer.h"

#include "src/net/http_rules.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <optional>

namespace vy::http {
namespace {

using Clock = std::chrono::steady_clock;

void curl_global_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Longest wait of the transfer loop between two looks at a caller's stop request.
constexpr int kStopCheckMs = 50;

// One easy handle inside its own multi handle: the multi handle keeps the open connections between requests
// and lets the transfer loop watch for an idle reply at a finer grain than libcurl's own speed limits.
struct Lane {
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    Lane() = default;
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
    }
};

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

}  // namespace

class TransferEngine {
public:
    explicit TransferEngine(HttpClientSettings settings) : settings_(std::move(settings)) {
        curl_global_once();
        share_ = curl_share_init();
        if (share_ != nullptr) {
            curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &TransferEngine::lock);
            curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &TransferEngine::unlock);
            curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            // Connections are not put into the share: libcurl does not support one connection cache used by
            // concurrent threads. Each idle handle keeps its own connections instead (see Lane).
        }
    }

    ~TransferEngine() {
        idle_.clear();  // every handle using the share goes before it
        if (share_ != nullptr) curl_share_cleanup(share_);
    }

    const HttpClientSettings& settings() const { return settings_; }

    Result<HttpStreamOutcome> run(const HttpRequest& request, const HttpStreamHandler& handler);

private:
    struct Transfer;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<TransferEngine*>(self)->locks_[static_cast<std::size_t>(data) % kLockCount].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<TransferEngine*>(self)->locks_[static_cast<std::size_t>(data) % kLockCount].unlock();
    }
    static size_t on_header(char* data, size_t size, size_t count, void* transfer);
    static size_t on_body(char* data, size_t size, size_t count, void* transfer);
    static int on_progress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    // Adds the authorities of the extra CA file to the store curl has already filled for the connection.
    static CURLcode add_extra_authorities(CURL*, void* ssl_ctx, void* file);

    std::unique_ptr<Lane> take_lane();
    void give_back(std::unique_ptr<Lane> lane);

    // One request of the redirect chain: the method and body it is sent with, and where.
    struct Hop {
        HttpMethod method;
        bool with_body;
        std::string url;
        // The hop a redirect reply with `status` leads to.
        Hop redirected(int status, std::string target) const;
    };
    // What a hop's options point into: kept alive until its transfer is over.
    struct HopContent {
        std::unique_ptr<curl_slist, SlistDeleter> headers;
        std::unique_ptr<curl_mime, MimeDeleter> mime;
    };
    // How a hop's transfer ended: whether it failed and the transport's reason.
    struct HopEnd {
        bool failed = false;
        std::string cause;
    };

    // Set-up: a request with a header or content type that could smuggle lines is never sent.
    std::optional<Error> refuse_malformed(const HttpRequest& request, const std::string& url) const;
    // Set-up: the options every hop has, whatever its method: checks, limits, the callbacks into `t`.
    void set_transfer_options(CURL* easy, const HttpRequest& request, const HttpStreamHandler& handler, Transfer& t,
                              char* error_text) const;
    // Request: the headers, method and body of this hop.
    static HopContent set_request_content(CURL* easy, const HttpRequest& request, const Hop& hop);
    // Reading: runs the transfer to its end, watching the total and idle limits and the caller's stop
    // request; the callbacks hand the body over and keep the caps.
    static HopEnd read_reply(Lane& lane, const HttpRequest& request, const HttpStreamHandler& handler,
                             const Transfer& t, std::optional<Clock::time_point> deadline, const char* error_text);
    // Result: the request's outcome after this hop, or none when the hop's redirect is to be followed.
    static std::optional<Result<HttpStreamOutcome>> hop_outcome(const Transfer& t, const HopEnd& end,
                                                                const std::string& first_url);

    static constexpr std::size_t kLockCount = CURL_LOCK_DATA_LAST + 1;

    HttpClientSettings settings_;
    CURLSH* share_ = nullptr;
    std::array<std::mutex, kLockCount> locks_;
    std::mutex idle_mutex_;
    std::vector<std::unique_ptr<Lane>> idle_;
};

// The state of one request across its redirect hops, seen by the libcurl callbacks.
struct TransferEngine::Transfer {
    const HttpStreamHandler* handler = nullptr;
    CURL* easy = nullptr;
    bool secret = false;
    bool follows = true;       // the request takes redirects at all
    const std::function<bool(std::string_view)>* redirect_rule = nullptr;  // the caller's, when it has one
    bool may_redirect = true;  // hops are left

    // Per hop.
    std::string url;
    HttpResponseHead head;
    bool head_done = false;
    std::optional<std::string> redirect_to;
    bool dropped = false;
    bool stopped = false;
    bool too_many_redirects = false;
    Clock::time_point last_activity;
    // The end of the request's total time; none: no limit.
    HttpDeadline deadline;
    // The caller's turn to hold the body did not come before the deadline.
    bool turn_too_late = false;
    // An exception from a caller's handler: it must not unwind through libcurl, so it waits here until the
    // transfer is cleaned up and is then thrown on.
    std::exception_ptr handler_failure;

    // Asks one of the caller's handlers from inside a libcurl callback: whether the transfer goes on. A "no"
    // sets `refused`; an exception is kept to be thrown once the transfer is cleaned up.
    template <class Ask>
    bool ask_handler(bool& refused, Ask ask) {
        try {
            if (ask()) return true;
            refused = true;
        } catch (...) { handler_failure = std::current_exception(); }
        return false;
    }

    void start_hop(std::string hop_url) {
        url = std::move(hop_url);
        head = {};
        head_done = false;
        redirect_to.reset();
        last_activity = Clock::now();
    }

    // Where a redirect reply may take this request, or none when it is the final reply.
    std::optional<std::string> follow_target() const {
        if (!follows || !is_redirect(head.status)) return std::nullopt;
        auto location = head.header("location");
        if (!location || location->empty()) return std::nullopt;
        auto target = resolve_location(url, *location);
        if (!target) return std::nullopt;
        auto to = origin_of(*target);
        if (!to || to->scheme != "https") return std::nullopt;
        if (secret && origin_of(url) != to) return std::nullopt;
        if (redirect_rule != nullptr && *redirect_rule && !(*redirect_rule)(*target)) return std::nullopt;
        return target;
    }
};

size_t TransferEngine::on_header(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t length = size * count;
    const std::string_view line(data, length);
    t.last_activity = Clock::now();
    if (t.head_done) return length;  // trailers of a chunked body
    if (line.starts_with("HTTP/")) {
        t.head.headers.clear();
        return length;
    }
    if (trim(line).empty()) {
        long code = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200) {  // an interim reply; the real one follows
            t.head.headers.clear();
            return length;
        }
        t.head.status = static_cast<int>(code);
        t.head.url = t.url;
        t.head_done = true;
        if (auto target = t.follow_target()) {
            if (!t.may_redirect) {
                t.too_many_redirects = true;
                return 0;
            }
            t.redirect_to = std::move(target);
            return length;
        }
        const bool goes_on =
            t.ask_handler(t.dropped, [&] { return !t.handler->on_head || t.handler->on_head(t.head); });
        if (goes_on && t.handler->await_body) {
            // The caller's wait for its turn is the request's time, but not the reply standing idle.
            bool in_time = true;
            t.ask_handler(t.dropped, [&] {
                in_time = t.handler->await_body(t.deadline);
                return true;
            });
            t.last_activity = Clock::now();
            if (t.handler_failure) return 0;
            if (!in_time || (t.deadline && t.last_activity >= *t.deadline)) {
                t.turn_too_late = true;
                return 0;
            }
        }
        return goes_on ? length : 0;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    t.head.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    return length;
}

CURLcode TransferEngine::add_extra_authorities(CURL*, void* ssl_ctx, void* file) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    const auto* path = static_cast<const std::filesystem::path*>(file);
    if (store == nullptr || X509_STORE_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

size_t TransferEngine::on_body(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t length = size * count;
    t.last_activity = Clock::now();
    if (t.redirect_to || !t.head_done) return length;  // the body of a redirect is not wanted
    const bool goes_on = t.ask_handler(
        t.stopped, [&] { return !t.handler->on_chunk || t.handler->on_chunk(std::string_view(data, length)); });
    t.last_activity = Clock::now();  // time the caller took with the piece is not the reply standing idle
    return goes_on ? length : 0;
}

int TransferEngine::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(self);
    const bool goes_on = t.ask_handler(t.stopped, [&] { return !t.handler->should_stop || !t.handler->should_stop(); });
    return goes_on ? 0 : 1;  // 1: libcurl ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

std::unique_ptr<Lane> TransferEngine::take_lane() {
    {
        std::lock_guard guard(idle_mutex_);
        if (!idle_.empty()) {
            auto lane = std::move(idle_.back());
            idle_.pop_back();
            return lane;
        }
    }
    return std::make_unique<Lane>();
}

void TransferEngine::give_back(std::unique_ptr<Lane> lane) {
    std::lock_guard guard(idle_mutex_);
    if (idle_.size() < settings_.max_idle_handles) idle_.push_back(std::move(lane));
}

std::optional<Error> TransferEngine::refuse_malformed(const HttpRequest& request, const std::string& url) const {
    if (share_ == nullptr) return send_error(url, "the HTTP client could not be set up");
    for (const auto& h : request.headers) {
        if (h.name.empty() || has_line_break(h.name) || has_line_break(h.value) ||
            h.name.find(':') != std::string::npos)
            return send_error(url, "invalid header");
    }
    if (const auto* bytes = std::get_if<HttpRequest::Bytes>(&request.body);
        bytes != nullptr && has_line_break(bytes->content_type))
        return send_error(url, "invalid content type");
    return std::nullopt;
}

void TransferEngine::set_transfer_options(CURL* easy, const HttpRequest& request, const HttpStreamHandler& handler,
                                          Transfer& t, char* error_text) const {
    curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A transfer that ends during its name lookup (a limit, a stop) would otherwise wait for the resolver's
    // thread, which waits for the name server as long as the system's resolver lets it: every limit above
    // would stretch to that. The thread is left to end on its own.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, by our rule
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.ca_file.c_str());
    if (!settings_.extra_ca_file.empty()) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &TransferEngine::add_extra_authorities);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &settings_.extra_ca_file);
    }
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TransferEngine::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TransferEngine::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    if (handler.should_stop) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TransferEngine::on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    const auto connect_timeout = request.connect_timeout.value_or(settings_.connect_timeout);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(1, connect_timeout.count())));
    if (request.range_from) {
        const std::string range = std::to_string(*request.range_from) + "-";
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());  // copied by libcurl
    }
}

TransferEngine::HopContent TransferEngine::set_request_content(CURL* easy, const HttpRequest& request, const Hop& hop) {
    HopContent content;
    auto add_header = [&](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(content.headers.get(), line.c_str())) {
            (void)content.headers.release();
            content.headers.reset(grown);
        }
    };
    for (const auto& h : request.headers) add_header(h.name + ": " + h.value);
    add_header("Expect:");  // no 100-continue round trip before a body

    switch (hop.method) {
        case HttpMethod::get: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
        case HttpMethod::head: curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
        case HttpMethod::post:
            if (const auto* parts = std::get_if<std::vector<MultipartPart>>(&request.body); parts && hop.with_body) {
                content.mime.reset(curl_mime_init(easy));
                for (const auto& part : *parts) {
                    curl_mimepart* p = curl_mime_addpart(content.mime.get());
                    curl_mime_name(p, part.name.c_str());
                    curl_mime_data(p, part.data.data(), part.data.size());
                    if (part.filename) curl_mime_filename(p, part.filename->c_str());
                    if (part.content_type) curl_mime_type(p, part.content_type->c_str());
                }
                curl_easy_setopt(easy, CURLOPT_MIMEPOST, content.mime.get());
            } else {
                const auto* bytes = std::get_if<HttpRequest::Bytes>(&request.body);
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                if (bytes != nullptr && hop.with_body) {
                    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes->data.size()));
                    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes->data.data());
                } else {
                    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
                    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
                }
                // Without a type of our own libcurl would claim a form body; "Content-Type:" drops its claim.
                const bool typed = bytes != nullptr && hop.with_body && !bytes->content_type.empty();
                add_header(typed ? "Content-Type: " + bytes->content_type : std::string("Content-Type:"));
            }
            break;
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, content.headers.get());
    return content;
}

TransferEngine::HopEnd TransferEngine::read_reply(Lane& lane, const HttpRequest& request,
                                                  const HttpStreamHandler& handler, const Transfer& t,
                                                  std::optional<Clock::time_point> deadline, const char* error_text) {
    CURLcode code = CURLE_OK;
    bool idle_expired = false;
    bool out_of_time = false;
    for (bool finished = false; !finished;) {
        int running = 0;
        if (curl_multi_perform(lane.multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(lane.multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == lane.easy) {
                code = msg->data.result;
                finished = true;
            }
        }
        if (finished) break;
        // A stop request is looked at on every wake-up, so the wait between them stays short.
        int wait_ms = handler.should_stop ? kStopCheckMs : 1000;
        if (deadline) {
            // Kept here rather than by libcurl: the same deadline bounds the caller's wait for its turn.
            const auto left = std::chrono::ceil<HttpDuration>(*deadline - Clock::now());
            if (left.count() <= 0) {
                out_of_time = true;
                break;
            }
            wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), wait_ms));
        }
        if (request.read_timeout) {
            const auto idle = std::chrono::duration_cast<HttpDuration>(Clock::now() - t.last_activity);
            if (idle >= *request.read_timeout) {
                idle_expired = true;
                break;
            }
            wait_ms = static_cast<int>(std::clamp<std::int64_t>((*request.read_timeout - idle).count(), 1, wait_ms));
        }
        curl_multi_poll(lane.multi, nullptr, 0, wait_ms, nullptr);
    }
    curl_multi_remove_handle(lane.multi, lane.easy);

    HopEnd end;
    out_of_time = out_of_time || t.turn_too_late;
    end.failed = idle_expired || out_of_time || code != CURLE_OK;
    end.cause = idle_expired            ? "no data received within the read timeout"
                : out_of_time           ? out_of_time_cause
                : error_text[0] != '\0' ? std::string(error_text)
                                        : std::string(curl_easy_strerror(code));
    return end;
}

std::optional<Result<HttpStreamOutcome>> TransferEngine::hop_outcome(const Transfer& t, const HopEnd& end,
                                                                     const std::string& first_url) {
    if (t.dropped) return HttpStreamOutcome{t.head, HttpStreamOutcome::End::dropped, std::nullopt};
    if (t.stopped) return HttpStreamOutcome{t.head, HttpStreamOutcome::End::stopped, std::nullopt};
    if (t.redirect_to && !end.failed) return std::nullopt;
    if (t.too_many_redirects) return send_error(first_url, "too many redirects");
    if (!t.head_done) return send_error(first_url, end.failed ? end.cause : "no reply");
    if (!end.failed) return HttpStreamOutcome{t.head, HttpStreamOutcome::End::complete, std::nullopt};
    if (!t.redirect_to) return HttpStreamOutcome{t.head, HttpStreamOutcome::End::failed, body_error(t.url, end.cause)};
    return send_error(first_url, end.cause);
}

TransferEngine::Hop TransferEngine::Hop::redirected(int status, std::string target) const {
    Hop next{method, with_body, std::move(target)};
    // 303 turns every method but HEAD into GET; 301 and 302 turn a POST into GET (as browsers do).
    if ((status == 303 && method != HttpMethod::head) ||
        ((status == 301 || status == 302) && method == HttpMethod::post)) {
        next.method = HttpMethod::get;
        next.with_body = false;
    }
    return next;
}

Result<HttpStreamOutcome> TransferEngine::run(const HttpRequest& request, const HttpStreamHandler& handler) {
    const std::string first_url = HttpClient::request_url(request);
    if (auto refused = refuse_malformed(request, first_url)) return std::move(*refused);

    auto lane = take_lane();
    if (lane->multi == nullptr || lane->easy == nullptr) return send_error(first_url, "out of memory");

    std::optional<Clock::time_point> deadline;
    if (request.timeout) {
        // A limit beyond what the clock can count (one made from the size of a huge file) is no limit; added
        // as it is, it would wrap into the past and fail the request before it is sent.
        const auto now = Clock::now();
        if (*request.timeout < std::chrono::duration_cast<HttpDuration>(Clock::time_point::max() - now))
            deadline = now + *request.timeout;
    }

    Transfer t;
    t.handler = &handler;
    t.easy = lane->easy;
    t.secret = request.has_secret();
    t.follows = request.follow_redirects;
    t.redirect_rule = &request.redirect_rule;
    t.deadline = deadline;

    Hop hop{request.method, request.method == HttpMethod::post, first_url};
    std::array<char, CURL_ERROR_SIZE> error_text{};
    bool lane_reusable = true;

    Result<HttpStreamOutcome> outcome = send_error(first_url, "no reply");
    for (int count = 0;; ++count) {
        t.start_hop(hop.url);
        t.may_redirect = count < settings_.max_redirects;
        curl_easy_reset(lane->easy);
        error_text[0] = '\0';

        set_transfer_options(lane->easy, request, handler, t, error_text.data());
        if (deadline && Clock::now() >= *deadline) {
            outcome = send_error(first_url, out_of_time_cause);
            break;
        }
        const HopContent content = set_request_content(lane->easy, request, hop);

        if (curl_multi_add_handle(lane->multi, lane->easy) != CURLM_OK) {
            outcome = send_error(first_url, "the transfer could not be started");
            lane_reusable = false;
            break;
        }
        const HopEnd end = read_reply(*lane, request, handler, t, deadline, error_text.data());
        if (t.handler_failure) break;
        if (auto final_outcome = hop_outcome(t, end, first_url)) {
            outcome = std::move(*final_outcome);
            break;
        }
        hop = hop.redirected(t.head.status, *t.redirect_to);
    }

    if (lane_reusable) {
        curl_easy_reset(lane->easy);  // drops every pointer into this request; connections stay open
        give_back(std::move(lane));
    }
    if (t.handler_failure) std::rethrow_exception(t.handler_failure);
    return outcome;
}

std::shared_ptr<TransferEngine> make_transfer_engine(HttpClientSettings settings) {
    return std::make_shared<TransferEngine>(std::move(settings));
}

const HttpClientSettings& engine_settings(const TransferEngine& engine) { return engine.settings(); }

Result<HttpStreamOutcome> run_transfer(TransferEngine& engine, const HttpRequest& request,
                                       const HttpStreamHandler& handler) {
    return engine.run(request, handler);
}

}  // namespace vy::http
