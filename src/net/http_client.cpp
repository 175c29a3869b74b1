#include "src/net/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <mutex>
#include <optional>

namespace vy {
namespace {

using Clock = std::chrono::steady_clock;

// Character classes of the wire are ASCII's whatever the process's locale: under a single-byte locale the C
// classifiers would take bytes above 0x7F for letters.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

void append_form_component(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
}

// No reply arrived: the text the page recognises as a network failure.
Error send_error(const std::string& url, std::string cause) {
    return Error("error sending request for url (" + url + ")", Error(std::move(cause)));
}

// The status arrived, the body did not.
Error body_error(const std::string& url, std::string cause) {
    return Error("error reading response body for url (" + url + ")", Error(std::move(cause)));
}

std::string byte_amount(std::uint64_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " МиБ";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " КиБ";
    return std::to_string(bytes) + " байт";
}

std::string body_too_large(std::uint64_t limit) { return "ответ сервера больше допустимых " + byte_amount(limit); }

// The length the head declares; none when it declares none or one that cannot be read (the byte count then
// rules). A length beyond what 64 bits hold reads as the largest.
std::optional<std::uint64_t> declared_length(const HttpResponseHead& head) {
    const auto length = head.header("content-length");
    if (!length || length->empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : *length) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (UINT64_MAX - 9) / 10) return UINT64_MAX;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

void curl_global_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Scheme, host and port of an absolute address, or none when it does not parse.
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

struct UrlHandle {
    CURLU* u = curl_url();
    ~UrlHandle() { curl_url_cleanup(u); }
    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
        char* text = nullptr;
        if (curl_url_get(u, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    }
};

std::optional<Origin> origin_of(const std::string& url) {
    UrlHandle h;
    if (h.u == nullptr || curl_url_set(h.u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = h.part(CURLUPART_SCHEME);
    auto host = h.part(CURLUPART_HOST);
    auto port = h.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return Origin{lower(*scheme), lower(*host), *port};
}

// `location` resolved against `base`, or none when it does not parse.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
    UrlHandle h;
    if (h.u == nullptr || curl_url_set(h.u, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_set(h.u, CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
    return h.part(CURLUPART_URL);
}

// Longest wait of the transfer loop between two looks at a caller's stop request.
constexpr int kStopCheckMs = 50;

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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

class HttpClient::Impl {
public:
    explicit Impl(HttpClientSettings settings) : settings_(std::move(settings)) {
        curl_global_once();
        share_ = curl_share_init();
        if (share_ != nullptr) {
            curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Impl::lock);
            curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
            curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            // Connections are not put into the share: libcurl does not support one connection cache used by
            // concurrent threads. Each idle handle keeps its own connections instead (see Lane).
        }
    }

    ~Impl() {
        idle_.clear();  // every handle using the share goes before it
        if (share_ != nullptr) curl_share_cleanup(share_);
    }

    const HttpClientSettings& settings() const { return settings_; }

    Result<HttpStreamOutcome> run(const HttpRequest& request, const HttpStreamHandler& handler);

private:
    struct Transfer;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Impl*>(self)->locks_[static_cast<std::size_t>(data) % kLockCount].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Impl*>(self)->locks_[static_cast<std::size_t>(data) % kLockCount].unlock();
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
    // Reading: runs the transfer to its end, watching the idle limit and the caller's stop request; the
    // callbacks hand the body over and keep the caps.
    static HopEnd read_reply(Lane& lane, const HttpRequest& request, const HttpStreamHandler& handler,
                             const Transfer& t, const char* error_text);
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
struct HttpClient::Impl::Transfer {
    const HttpStreamHandler* handler = nullptr;
    CURL* easy = nullptr;
    bool secret = false;
    bool follows = true;       // the request takes redirects at all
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
    // An exception from a caller's handler: it must not unwind through libcurl, so it waits here until the
    // transfer is cleaned up and is then thrown on.
    std::exception_ptr handler_failure;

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
        return target;
    }
};

size_t HttpClient::Impl::on_header(char* data, size_t size, size_t count, void* self) {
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
        try {
            if (t.handler->on_head && !t.handler->on_head(t.head)) {
                t.dropped = true;
                return 0;
            }
        } catch (...) {
            t.handler_failure = std::current_exception();
            return 0;
        }
        return length;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    t.head.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    return length;
}

CURLcode HttpClient::Impl::add_extra_authorities(CURL*, void* ssl_ctx, void* file) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    const auto* path = static_cast<const std::filesystem::path*>(file);
    if (store == nullptr || X509_STORE_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

size_t HttpClient::Impl::on_body(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t length = size * count;
    t.last_activity = Clock::now();
    if (t.redirect_to || !t.head_done) return length;  // the body of a redirect is not wanted
    try {
        if (t.handler->on_chunk && !t.handler->on_chunk(std::string_view(data, length))) {
            t.stopped = true;
            return 0;
        }
    } catch (...) {
        t.handler_failure = std::current_exception();
        return 0;
    }
    return length;
}

int HttpClient::Impl::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(self);
    try {
        if (t.handler->should_stop && t.handler->should_stop()) {
            t.stopped = true;
            return 1;  // libcurl ends the transfer with CURLE_ABORTED_BY_CALLBACK
        }
    } catch (...) {
        t.handler_failure = std::current_exception();
        return 1;
    }
    return 0;
}

std::unique_ptr<Lane> HttpClient::Impl::take_lane() {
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

void HttpClient::Impl::give_back(std::unique_ptr<Lane> lane) {
    std::lock_guard guard(idle_mutex_);
    if (idle_.size() < settings_.max_idle_handles) idle_.push_back(std::move(lane));
}

std::optional<Error> HttpClient::Impl::refuse_malformed(const HttpRequest& request, const std::string& url) const {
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

void HttpClient::Impl::set_transfer_options(CURL* easy, const HttpRequest& request, const HttpStreamHandler& handler,
                                            Transfer& t, char* error_text) const {
    curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, by our rule
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.ca_file.c_str());
    if (!settings_.extra_ca_file.empty()) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Impl::add_extra_authorities);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &settings_.extra_ca_file);
    }
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    if (handler.should_stop) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::on_progress);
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

HttpClient::Impl::HopContent HttpClient::Impl::set_request_content(CURL* easy, const HttpRequest& request,
                                                                   const Hop& hop) {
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

HttpClient::Impl::HopEnd HttpClient::Impl::read_reply(Lane& lane, const HttpRequest& request,
                                                      const HttpStreamHandler& handler, const Transfer& t,
                                                      const char* error_text) {
    CURLcode code = CURLE_OK;
    bool idle_expired = false;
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
    end.failed = idle_expired || code != CURLE_OK;
    end.cause = idle_expired            ? "no data received within the read timeout"
                : error_text[0] != '\0' ? std::string(error_text)
                                        : std::string(curl_easy_strerror(code));
    return end;
}

std::optional<Result<HttpStreamOutcome>> HttpClient::Impl::hop_outcome(const Transfer& t, const HopEnd& end,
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

HttpClient::Impl::Hop HttpClient::Impl::Hop::redirected(int status, std::string target) const {
    Hop next{method, with_body, std::move(target)};
    // 303 turns every method but HEAD into GET; 301 and 302 turn a POST into GET (as browsers do).
    if ((status == 303 && method != HttpMethod::head) ||
        ((status == 301 || status == 302) && method == HttpMethod::post)) {
        next.method = HttpMethod::get;
        next.with_body = false;
    }
    return next;
}

Result<HttpStreamOutcome> HttpClient::Impl::run(const HttpRequest& request, const HttpStreamHandler& handler) {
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
        if (deadline) {
            const auto left = std::chrono::duration_cast<HttpDuration>(*deadline - Clock::now()).count();
            if (left <= 0) {
                outcome = send_error(first_url, "operation timed out");
                break;
            }
            curl_easy_setopt(lane->easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
        }
        const HopContent content = set_request_content(lane->easy, request, hop);

        if (curl_multi_add_handle(lane->multi, lane->easy) != CURLM_OK) {
            outcome = send_error(first_url, "the transfer could not be started");
            lane_reusable = false;
            break;
        }
        const HopEnd end = read_reply(*lane, request, handler, t, error_text.data());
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

// ---- HttpRequest ----

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& h : headers)
        if (iequals(h.name, name)) return h.value;
    return std::nullopt;
}

HttpRequest HttpRequest::get(std::string url) {
    HttpRequest r;
    r.method = HttpMethod::get;
    r.url = std::move(url);
    return r;
}

HttpRequest HttpRequest::head(std::string url) {
    HttpRequest r;
    r.method = HttpMethod::head;
    r.url = std::move(url);
    return r;
}

HttpRequest HttpRequest::post(std::string url) {
    HttpRequest r;
    r.method = HttpMethod::post;
    r.url = std::move(url);
    return r;
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value), false});
    return *this;
}

HttpRequest& HttpRequest::bearer(std::string_view token) {
    headers.push_back({"Authorization", "Bearer " + std::string(token), true});
    return *this;
}

HttpRequest& HttpRequest::json_body(std::string json_text) {
    body = Bytes{std::move(json_text), "application/json"};
    return *this;
}

HttpRequest& HttpRequest::bytes_body(std::string data, std::string content_type) {
    body = Bytes{std::move(data), std::move(content_type)};
    return *this;
}

HttpRequest& HttpRequest::multipart(std::vector<MultipartPart> parts) {
    body = std::move(parts);
    return *this;
}

HttpRequest& HttpRequest::query_pairs(std::vector<std::pair<std::string, std::string>> pairs) {
    query = std::move(pairs);
    return *this;
}

HttpRequest& HttpRequest::total_timeout(HttpDuration limit) {
    timeout = limit;
    return *this;
}

HttpRequest& HttpRequest::connect_limit(HttpDuration limit) {
    connect_timeout = limit;
    return *this;
}

HttpRequest& HttpRequest::idle_read_timeout(HttpDuration limit) {
    read_timeout = limit;
    return *this;
}

HttpRequest& HttpRequest::from_offset(std::uint64_t offset) {
    range_from = offset;
    return *this;
}

HttpRequest& HttpRequest::max_body(std::uint64_t bytes) {
    body_limit = bytes;
    return *this;
}

HttpRequest& HttpRequest::secret() {
    carries_secret = true;
    return *this;
}

HttpRequest& HttpRequest::no_redirects() {
    follow_redirects = false;
    return *this;
}

bool HttpRequest::has_secret() const {
    if (carries_secret) return true;
    for (const auto& h : headers) {
        if (h.sensitive || iequals(h.name, "authorization") || iequals(h.name, "proxy-authorization") ||
            iequals(h.name, "cookie"))
            return true;
    }
    return false;
}

Result<std::string> HttpResponse::take_body() && {
    if (body_error) return std::move(*body_error);
    return std::move(body);
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out += '&';
        append_form_component(out, key);
        out += '=';
        append_form_component(out, value);
    }
    return out;
}

// ---- HttpClient ----

HttpClient::HttpClient(HttpClientSettings settings) : impl_(std::make_shared<Impl>(std::move(settings))) {}

const HttpClientSettings& HttpClient::settings() const { return impl_->settings(); }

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

Result<HttpResponse> HttpClient::send(const HttpRequest& request, const std::function<bool()>& should_stop) const {
    std::string body;
    bool too_large = false;
    const std::uint64_t limit = request.body_limit;
    HttpStreamHandler handler;
    handler.should_stop = should_stop;
    // A reply beyond the limit is refused at its declared length, or once its bytes pass the limit.
    const bool has_body = request.method != HttpMethod::head;
    handler.on_head = [&body, &too_large, limit, has_body](const HttpResponseHead& head) {
        const std::optional<std::uint64_t> length = has_body ? declared_length(head) : std::nullopt;
        too_large = length && *length > limit;
        // Held in place from the start: grown by doubling, a body near the limit would cost up to twice it
        // while each larger copy is made.
        if (length && !too_large) body.reserve(static_cast<std::size_t>(*length));
        return !too_large;
    };
    handler.on_chunk = [&body, &too_large, limit](std::string_view chunk) {
        if (chunk.size() > limit - body.size()) {
            too_large = true;
            return false;
        }
        body.append(chunk);
        return true;
    };
    auto outcome = impl_->run(request, handler);
    if (!outcome) return std::move(outcome).error();
    HttpResponse response;
    static_cast<HttpResponseHead&>(response) = std::move(outcome->head);
    if (too_large) {
        response.body_error = body_error(response.url, body_too_large(limit));
    } else if (outcome->end == HttpStreamOutcome::End::failed) {
        response.body_error = std::move(outcome->body_error);
    } else {
        response.body = std::move(body);
    }
    return response;
}

Result<HttpStreamOutcome> HttpClient::stream(const HttpRequest& request, const HttpStreamHandler& handler) const {
    return impl_->run(request, handler);
}

}  // namespace vy
