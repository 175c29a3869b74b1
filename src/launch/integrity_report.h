#pragma once
// The client-integrity report: once a launch whose check found the client's files sound has started the
// game, the launcher tells the site which files that check read whole and what they held, signed with the
// device key that the sign-in registered for this PC. The launch relies on nothing the report yields.
//
// What the signature proves, and what it does not. It proves that the report was made with the device key
// the site holds for the session's device (the key never leaves its key store, and a TPM key cannot be
// copied off the PC at all), after the site issued its nonce, and that the body arrived as it was signed.
// It does not prove that the files hold what the report says: the launcher runs on a PC its player
// controls, and a changed launcher, or one driven from outside, can sign any body it likes with the same
// key. The report only raises the cost of lying (the lie has to be told on the registered PC, at every
// launch, over a nonce of a minute) and shows the site a client whose files differ from the signed
// manifest. It is no anti-cheat.
//
// The signed text: lines joined by single line feeds, none at the end, UTF-8, the first line a tag of its
// own so that no other signed text of the device can be passed off as a report:
//   vellmora-integrity-report
//   {did}                      the device id that the session token names
//   {nonce}                    the site's nonce, from GET {api_base}/api/launcher/challenge
//   {manifest version}         the `version` of the signed manifest the check used
//   {sha256} {size} {path}     one line per file the check read whole, in entry order: the digest (64
//                              lower-case hexadecimal digits) and the length the file had, then the path
//                              as the manifest writes it
// The files are the launch program, the critical files and the check's random sample, topped up so that at
// least integrity_least_sampled files besides the program are among them when the client has that many
// (a path holding a control character cannot be one line and is left out). The site recomputes every line
// from its own manifest of that version.
//
// The request: POST {api_base}{path}, the path a build setting (VY_INTEGRITY_REPORT_PATH, by default
// "/api/launcher/integrity"), with the text as its body ("text/plain; charset=utf-8") and the headers
//   Authorization: Bearer {access token}     the site finds the session, the device and its key by this
//   X-Device-Signature: {signature}          base64url of r || s over the SHA-256 of the body's bytes
//
// The exchange runs on a task of its own, after the game has started: the nonce and the report together
// take at most 3 s, connecting included; neither follows a redirect (the body and the token go to the one
// address only); of the report's reply only the status is read. Every report logs one line,
// "отчёт о целостности клиента: HTTP {status}" or "отчёт о целостности клиента не отправлен: {why}".
// Signed out, or with a session that is not bound to the PC (there is no key the site could check), nothing
// is sent. Neither the token nor anything of the key is logged or kept.

#include "platform/keystore.h"
#include "records/error.h"
#include "records/game_manifest.h"
#include "src/core/endpoints.h"
#include "src/net/http_client.h"
#include "src/updates/launch_check.h"
#include "src/updates/verify.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

inline constexpr std::chrono::seconds integrity_report_limit{3};
inline constexpr std::size_t integrity_least_sampled = 3;
inline constexpr const char* integrity_signature_header = "X-Device-Signature";
inline constexpr std::string_view integrity_report_tag = "vellmora-integrity-report";

// What a report says, taken from the launch's check while the launch lock is held.
struct IntegrityReportDraft {
    std::string did;
    std::string manifest_version;
    std::vector<HashedFile> files;

    bool operator==(const IntegrityReportDraft&) const = default;
};

// The signed text of `draft` over the site's `nonce`.
std::string integrity_report_text(const IntegrityReportDraft& draft, std::string_view nonce);

// The draft for a launch signed in with `token` on the session `session`, or why nothing is sent: "нет входа
// в лаунчер" without a token, "вход не привязан к ПК" when the session names no device, "версия манифеста
// не годится для отчёта" when the version cannot be one line.
Result<IntegrityReportDraft> integrity_report_draft(const std::optional<std::string>& token,
                                                    const std::optional<std::string>& session, const Manifest& manifest,
                                                    const LaunchCheck& check);

// All that the report's task uses, owned by it: the task outlives the launch that started it.
struct IntegrityReportJob {
    HttpClient http;
    Endpoints endpoints;
    std::string api_base;
    platform::KeyStoreLocation device_key;
    std::string token;
    IntegrityReportDraft draft;
};

// Fetches the nonce, signs and sends the report, and logs its outcome; blocks for at most the report's limit.
void send_integrity_report(const IntegrityReportJob& job);
// The same on a task of its own.
void start_integrity_report(IntegrityReportJob job);
// Reports started and not yet ended, in the whole process.
std::size_t integrity_reports_in_flight();

}  // namespace vy
