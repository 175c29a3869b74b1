#include "src/launch/integrity_report.h"

#include "manifest/hashing.h"
#include "records/hex.h"
#include "records/json_writer.h"
#include "src/core/build_defaults.h"
#include "src/core/endpoints.h"
#include "src/core/log.h"
#include "src/net/site_request.h"
#include "src/updates/installed_manifest.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace vy {
namespace {

constexpr std::size_t key_bytes = 32;
constexpr const char* not_sent = "отчёт о целостности клиента не отправлен: ";

// The report key, wiped when it goes out of scope on every road.
struct ReportKey {
    std::array<unsigned char, key_bytes> bytes{};
    ~ReportKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

char* param_text(const char* text) { return const_cast<char*>(text); }
void* param_bytes(const void* bytes) { return const_cast<void*>(bytes); }

Result<void> derive_key(std::string_view token, std::span<const std::uint8_t> salt, ReportKey& key) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(kdf ? EVP_KDF_CTX_new(kdf) : nullptr);
    EVP_KDF_free(kdf);
    if (!ctx) return Error("ключ отчёта не построен: нет HKDF");
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, param_text("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, param_bytes(token.data()), token.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, param_bytes(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, param_bytes(integrity_key_info),
                                          std::strlen(integrity_key_info)),
        OSSL_PARAM_construct_end()};
    if (EVP_KDF_derive(ctx.get(), key.bytes.data(), key.bytes.size(), params) != 1)
        return Error("ключ отчёта не построен");
    return {};
}

}  // namespace

std::string hashed_files_digest(const std::vector<HashedFile>& files) {
    std::vector<std::string> lines;
    lines.reserve(files.size());
    for (const HashedFile& f : files) lines.push_back(f.path + "\t" + std::to_string(f.size) + "\t" + f.sha256 + "\n");
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line;
    return sha256_hex(text);
}

IntegrityReport make_integrity_report(const Manifest& manifest, const std::filesystem::path& install_dir,
                                      const LaunchCheck& check, std::chrono::system_clock::time_point now) {
    IntegrityReport report;
    report.manifest_version = manifest.version;
    // Only a fingerprint goes out: whatever else the record file holds stays on the PC.
    if (auto stored = stored_manifest_fingerprint(install_dir); stored && is_sha256_hex(*stored))
        report.install_fingerprint = std::move(*stored);
    report.files_hashed = check.hashed.size();
    report.files_digest = hashed_files_digest(check.hashed);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    report.launched_at_ms = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    return report;
}

std::string integrity_report_body(const IntegrityReport& report, std::span<const std::uint8_t> salt) {
    json::Writer w;
    w.begin_object().field("manifest_version", report.manifest_version).key("install_fingerprint");
    if (report.install_fingerprint)
        w.string(*report.install_fingerprint);
    else
        w.null();
    w.field("files_hashed", report.files_hashed)
        .field("files_digest", report.files_digest)
        .field("launcher_version", launcher_version)
        .field("launched_at", report.launched_at_ms)
        .field("salt", to_hex(salt))
        .end_object();
    return w.take();
}

Result<std::string> integrity_mac(std::string_view token, std::span<const std::uint8_t> salt, std::string_view body) {
    ReportKey key;
    if (auto made = derive_key(token, salt, key); !made) return std::move(made).error();
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(hmac ? EVP_MAC_CTX_new(hmac) : nullptr);
    EVP_MAC_free(hmac);
    if (!ctx) return Error("подпись отчёта не построена: нет HMAC");
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, param_text("SHA256"), 0),
                                 OSSL_PARAM_construct_end()};
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
    std::size_t length = 0;
    if (EVP_MAC_init(ctx.get(), key.bytes.data(), key.bytes.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(body.data()), body.size()) != 1 ||
        EVP_MAC_final(ctx.get(), mac.data(), &length, mac.size()) != 1) {
        return Error("подпись отчёта не построена");
    }
    return to_hex(std::span<const std::uint8_t>(mac.data(), length));
}

void send_integrity_report(const Services& services, const LauncherConfig& config,
                           const std::optional<std::string>& token, const Manifest& manifest,
                           const LaunchCheck& check) {
    if (!token || token->empty()) {
        log_line(std::string(not_sent) + "нет входа в лаунчер");
        return;
    }
    const SiteLink site = site_link(services.http_client, services.endpoints, config.api_base);
    if (!site.trusted()) {
        log_line(not_sent + untrusted_base_error(site.base));
        return;
    }
    std::array<std::uint8_t, integrity_salt_bytes> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        log_line(std::string(not_sent) + "нет случайных байтов");
        return;
    }
    const IntegrityReport report =
        make_integrity_report(manifest, config.install_dir, check, services.clock->wall_now());
    std::string body = integrity_report_body(report, salt);
    auto mac = integrity_mac(*token, salt, body);
    if (!mac) {
        log_line(not_sent + mac.error().display());
        return;
    }

    HttpRequest request = HttpRequest::post(site.api_url(VY_INTEGRITY_REPORT_PATH));
    request.bearer(*token).header(integrity_mac_header, *mac).json_body(std::move(body));
    request.total_timeout(integrity_report_limit);
    // The status is the whole answer: the body is dropped unread.
    HttpStreamHandler handler;
    handler.on_head = [](const HttpResponseHead&) { return false; };
    auto sent = services.http_client.stream(request, handler);
    if (!sent) {
        log_line(not_sent + sent.error().display());
        return;
    }
    log_line("отчёт о целостности клиента: HTTP " + std::to_string(sent->head.status));
}

}  // namespace vy
