#pragma once
// The client-integrity report: once the check before a launch has found the client's files sound, the
// launcher tells the site what that check saw, authenticated with a key made for this one report from the
// access token the site issued. The launch relies on nothing the report yields.
//
// The request. POST {api_base}{path}, the path a build setting (VY_INTEGRITY_REPORT_PATH, by default
// "/api/launcher/integrity"), sent only to a trusted base, with the headers
//   Authorization: Bearer {access token}   (the site finds the token, and with it the key, by this)
//   X-Integrity-Mac: {mac}                 HMAC-SHA256 under the report key of the body's exact bytes,
//                                          64 lower-case hexadecimal digits
// and a compact JSON body (content type of JSON), keys in this order:
//   "manifest_version"     string        the manifest's `version`
//   "install_fingerprint"  string, null  the fingerprint the installed-manifest record keeps; null when there
//                                        is no record or it is not 64 lower-case hexadecimal digits
//   "files_hashed"         number        how many files the check read whole (the critical and sampled ones)
//   "files_digest"         string        SHA-256, 64 lower-case hexadecimal digits, over the lines
//                                        "{path}\t{size}\t{sha256}\n" of those files sorted byte-wise: the
//                                        manifest's path as written, the length and digest the file had
//   "launcher_version"     string        this launcher's version
//   "launched_at"          number        Unix time in milliseconds when the report was made, just before start
//   "salt"                 string        the 16 random bytes drawn for this report, 32 lower-case hex digits
//
// The key. HKDF-SHA256 (extract and expand) with the access token's UTF-8 bytes as the input key material,
// the salt above, the info text "vy-launcher-integrity-v1" and 32 bytes of output. It exists only while the
// body is authenticated and is wiped then; neither it nor the token is logged, kept or put in the body.
// Signed out (no access token), nothing is sent.
//
// The exchange. At most 3 s in all, connecting included; the reply's status is all that is read (its body is
// dropped unread). Every outcome is one log line, "отчёт о целостности клиента: HTTP {status}" or
// "отчёт о целостности клиента не отправлен: {why}", and the launch goes on whatever it was.

#include "records/game_manifest.h"
#include "records/launcher_config.h"
#include "src/net/services.h"
#include "src/updates/launch_check.h"
#include "src/updates/verify.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

inline constexpr std::chrono::seconds integrity_report_limit{3};
inline constexpr const char* integrity_mac_header = "X-Integrity-Mac";
inline constexpr const char* integrity_key_info = "vy-launcher-integrity-v1";
inline constexpr std::size_t integrity_salt_bytes = 16;

// What the report says, before the salt is drawn.
struct IntegrityReport {
    std::string manifest_version;
    std::optional<std::string> install_fingerprint;
    std::uint64_t files_hashed = 0;
    std::string files_digest;
    std::uint64_t launched_at_ms = 0;
};

// The digest of "files_digest" over `files`, in any order.
std::string hashed_files_digest(const std::vector<HashedFile>& files);

// The report on the sound `check` of `install_dir` against `manifest`, made at `now`.
IntegrityReport make_integrity_report(const Manifest& manifest, const std::filesystem::path& install_dir,
                                      const LaunchCheck& check, std::chrono::system_clock::time_point now);

// The body, with `salt` written into it.
std::string integrity_report_body(const IntegrityReport& report, std::span<const std::uint8_t> salt);

// The value of the MAC header: the key made from `token` and `salt`, used on `body` and wiped.
Result<std::string> integrity_mac(std::string_view token, std::span<const std::uint8_t> salt, std::string_view body);

// Sends the report of a launch that passed its check, when `token` is there, to the snapshot's site base;
// logs its outcome and never fails.
void send_integrity_report(const Services& services, const LauncherConfig& config,
                           const std::optional<std::string>& token, const Manifest& manifest, const LaunchCheck& check);

}  // namespace vy
