#include "src/launch/integrity_report.h"

#include "records/http_status.h"
#include "records/site_envelope.h"
#include "records/site_payloads.h"
#include "src/core/build_defaults.h"
#include "src/core/log.h"
#include "src/core/runtime.h"
#include "src/identity/device.h"
#include "src/identity/session.h"
#include "src/identity/signed_text.h"
#include "src/net/site_request.h"

#include <algorithm>
#include <atomic>

namespace vy {
namespace {

using std::chrono::steady_clock;

constexpr const char* not_sent = "отчёт о целостности клиента не отправлен: ";
// The challenge reply is a nonce in a small object; anything longer is not one.
constexpr std::uint64_t nonce_reply_limit = 4096;
constexpr std::size_t nonce_length_limit = 512;
constexpr const char* out_of_time = "время вышло";

std::atomic<std::size_t> in_flight{0};

// A text that can stand as one line of the signed text: no line feed, nor any other control character
// that a reader might take for one.
bool one_line(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// Both requests share the report's one time limit and never follow a redirect: the report carries the token
// and the signed body, which go to the address they were made for or nowhere.
std::optional<HttpRequest> within(HttpRequest request, steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<HttpDuration>(deadline - steady_clock::now());
    if (left <= HttpDuration::zero()) return std::nullopt;
    request.total_timeout(left).no_redirects();
    return request;
}

Result<std::string> fetch_nonce(const SiteLink& site, steady_clock::time_point deadline) {
    auto request = within(site.get("/challenge"), deadline);
    if (!request) return Error(out_of_time);
    request->max_body(nonce_reply_limit);
    auto reply = send_site_request(site, *request);
    if (!reply) return std::move(reply).error();
    if (reply->status < 200 || reply->status > 299)
        return Error("номер запроса: HTTP " + status_with_reason(static_cast<std::uint16_t>(reply->status)));
    if (reply->body_error) return std::move(*reply->body_error);
    auto nonce = reply->read_body(deserialize_nonce_data);
    if (!nonce || nonce->nonce.empty() || nonce->nonce.size() > nonce_length_limit || !one_line(nonce->nonce))
        return Error("номер запроса: " + std::string(decode_body_text));
    return std::move(nonce->nonce);
}

Result<int> send_report(const IntegrityReportJob& job, steady_clock::time_point deadline) {
    const SiteLink site = site_link(job.http, job.endpoints, job.api_base);
    // The token goes with the report: never to a base the launcher does not trust.
    if (!site.trusted()) return Error(untrusted_base_error(site.base));
    auto nonce = fetch_nonce(site, deadline);
    if (!nonce) return std::move(nonce).error();
    std::string text = integrity_report_text(job.draft, *nonce);
    auto signature = device_sign(job.device_key, text);
    if (!signature) return std::move(signature).error();

    auto request = within(HttpRequest::post(site.api_url(VY_INTEGRITY_REPORT_PATH)), deadline);
    if (!request) return Error(out_of_time);
    request->bearer(job.token)
        .header(integrity_signature_header, *signature)
        .bytes_body(std::move(text), "text/plain; charset=utf-8");
    // The status is the whole answer: the body is dropped unread.
    HttpStreamHandler handler;
    handler.on_head = [](const HttpResponseHead&) { return false; };
    auto sent = job.http.stream(*request, handler);
    if (!sent) return std::move(sent).error();
    return sent->head.status;
}

}  // namespace

std::string integrity_report_text(const IntegrityReportDraft& draft, std::string_view nonce) {
    std::string text = signed_text({integrity_report_tag, draft.did, nonce, draft.manifest_version});
    for (const HashedFile& f : draft.files) text += "\n" + f.sha256 + " " + std::to_string(f.size) + " " + f.path;
    return text;
}

Result<IntegrityReportDraft> integrity_report_draft(const std::optional<std::string>& token,
                                                    const std::optional<std::string>& session, const Manifest& manifest,
                                                    const LaunchCheck& check) {
    if (!token || token->empty()) return Error("нет входа в лаунчер");
    std::optional<std::string> did = session ? session_device_id(*session) : std::nullopt;
    if (!did || did->empty() || !one_line(*did)) return Error("вход не привязан к ПК");
    if (!one_line(manifest.version)) return Error("версия манифеста не годится для отчёта");
    IntegrityReportDraft draft{std::move(*did), manifest.version, {}};
    for (const HashedFile& f : check.hashed)
        if (one_line(f.path)) draft.files.push_back(f);
    return draft;
}

void send_integrity_report(const IntegrityReportJob& job) {
    const auto deadline = steady_clock::now() + integrity_report_limit;
    auto status = send_report(job, deadline);
    if (!status) {
        log_line(not_sent + status.error().display());
        return;
    }
    log_line("отчёт о целостности клиента: HTTP " + std::to_string(*status));
}

void start_integrity_report(IntegrityReportJob job) {
    ++in_flight;
    try {
        spawn_task([job = std::move(job)] {
            struct Done {
                ~Done() { --in_flight; }
            } done;
            send_integrity_report(job);
        });
    } catch (...) {
        --in_flight;
        log_line(std::string(not_sent) + "задача не запущена");
    }
}

std::size_t integrity_reports_in_flight() { return in_flight.load(); }

}  // namespace vy
