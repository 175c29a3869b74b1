/*
 * Proves to the site that the device key lives in this PC's TPM. collect_attestation gathers the
 * TPM's public data and the machine's names, and attest_device sends them, has the returned
 * activation blob turned into a secret, signs that secret with the device key and sends the proof
 * back. Each step needs the result of the one before, and the first failure ends the exchange. The
 * TPM work, the activation and the signing go through run_blocking.
 */
#include "src/identity/tpm_attestation.h"

#include "platform/sysinfo.h"
#include "records/command_results.h"
#include "records/hex.h"
#include "records/json_writer.h"
#include "src/identity/access_token.h"
#include "src/core/base64url.h"
#include "src/core/blocking_task.h"
#include "src/identity/device.h"
#include "src/identity/key_activation.h"
#include "src/core/log.h"
#include "src/identity/session.h"
#include "src/identity/signed_text.h"
#include "src/net/site_request.h"

#include <openssl/crypto.h>

#include <cstdint>

namespace vy {
namespace {

constexpr std::size_t smbios_max_chars = 100;

// Writes the lowest byte first whatever the host's byte order: 2048 (0x800) becomes the bytes 00
// 08 00 00.
std::string u32le(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// The length and the usage policy are set between create_key and finalize, so a refusal of either
// returns before the key is finalized. Each error names its step and keeps the provider's error as
// the cause.
Result<std::unique_ptr<platform::StoredKey>> create_attestation_key(platform::KeyProvider& provider) {
    auto key = provider.create_key("RSA", attestation_key_name);
    if (!key) return Error("создание AK: " + key.error().display(), key.error());
    if (auto r = (*key)->set_property("Length", u32le(2048)); !r) {
        return Error("AK длина: " + r.error().display(), r.error());
    }
    if (auto r = (*key)->set_property("PCP_KEY_USAGE_POLICY", u32le(8)); !r) {
        return Error("AK политика: " + r.error().display(), r.error());
    }
    if (auto r = (*key)->finalize(); !r) return Error("AK сохранение: " + r.error().display(), r.error());
    return std::move(*key);
}

std::string finish_body(std::string_view nonce, std::string_view secret_hex, std::string_view sig) {
    json::Writer w;
    w.begin_object().field("nonce", nonce).field("secret", secret_hex).field("sig", sig).end_object();
    return w.take();
}

}  // namespace

std::string attest_request_json(const AttestRequest& r) {
    json::Writer w;
    // The key "ek_cert" is written before the branch, so exactly one value, a string or null, has
    // to follow. collect_attestation does not set the certificate, and its requests therefore
    // carry null.
    w.begin_object().field("ek_pub", r.ek_pub).key("ek_cert");
    if (r.ek_cert) {
        w.string(*r.ek_cert);
    } else {
        w.null();
    }
    w.field("ak_binding", r.ak_binding)
        .field("smbios_vendor", r.smbios_vendor)
        .field("smbios_product", r.smbios_product)
        .end_object();
    return w.take();
}

std::string smbios_text(const std::optional<std::string>& value) {
    if (!value) return {};
    // Cut after 100 code points: a code point starts at every byte that is not a continuation byte.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < value->size(); ++i) {
        // The count rises only at the first byte of a character. At the 101st such byte `chars` is
        // 100, and the cut falls right before it, so no character is split: 150 two-byte letters
        // are cut to 100 letters, 200 bytes.
        if ((static_cast<unsigned char>((*value)[i]) & 0xC0) != 0x80 && chars++ == smbios_max_chars) {
            return value->substr(0, i);
        }
    }
    return *value;
}

Result<AttestRequest> collect_attestation(const platform::KeyStoreLocation& location) {
    // Declared first, so the provider and the key handles below are destroyed before the lock is
    // released.
    std::lock_guard guard(tpm_lock());
    auto provider = open_key_storage(KeyStorageKind::tpm, location);
    if (!provider) return std::move(provider).error();
    {
        // The key is opened only to show that the TPM holds it, and the inner block closes it
        // again before the next key is opened. A failed open and an absent key give the same
        // answer.
        auto device_key = open_named_key(**provider, device_key_name);
        if (!device_key || !*device_key) return Error("ключ ПК не в TPM — аттестация невозможна");
    }
    auto ak = open_named_key(**provider, attestation_key_name);
    if (!ak) return std::move(ak).error();
    // An empty pointer means that the open worked but there is no such key yet, so one is made. An
    // open that failed has already returned and never leads to a new key.
    if (!*ak) {
        auto created = create_attestation_key(**provider);
        if (!created) return std::move(created).error();
        *ak = std::move(*created);
    }
    // The EK is read from the provider itself, the binding from the attestation key.
    auto ek = key_property(**provider, "PCP_EKPUB");
    if (!ek) return Error("EK недоступен");
    auto binding = key_property(**ak, "PCP_TPM12_IDBINDING");
    if (!binding) return Error("привязка AK недоступна");
    AttestRequest request;
    request.ek_pub = base64url_encode(*ek);
    request.ak_binding = base64url_encode(*binding);
    request.smbios_vendor = smbios_text(platform::bios_system_manufacturer());
    request.smbios_product = smbios_text(platform::bios_system_product());
    return request;
}

std::string attest_message(std::string_view did, std::string_view nonce, std::string_view secret) {
    // The secret is raw bytes and may contain a line feed, which would shift the lines of the
    // signed text; in hex it cannot.
    return signed_text({"vellmora-device-attest", did, nonce, to_hex(secret)});
}

Result<AttestDone> attest_device(SessionParts parts, const ActivateStep& activate) {
    // A copy taken once: the device id comes from this token even if the shared session changes
    // during the exchange. A missing session or device id ends the call before the site or the TPM
    // is used.
    const std::optional<std::string> session = parts.session.session_token();
    if (!session) return Error("Сначала войдите в лаунчер");
    const std::optional<std::string> did = session_device_id(*session);
    if (!did) return Error("Войдите в лаунчер заново, чтобы привязать вход к ПК");
    auto token = current_access_token(parts, "Сайт недоступен или нужен новый вход");
    if (!token) return std::move(token).error();
    const SiteLink site = site_link(parts.services, parts.configuration);
    const platform::KeyStoreLocation location = device_key_location(parts.configuration);

    auto collected = run_blocking([&] { return collect_attestation(location); });
    // There are two layers of result: the outer one is run_blocking's own, the inner one is that
    // of the work it ran. Both are checked before the value is used, here and in the two calls
    // below.
    if (!collected) return std::move(collected).error();
    if (!*collected) return std::move(*collected).error();

    HttpRequest start = site.post("/device/attest");
    start.bearer(*token).json_body(attest_request_json(**collected));
    auto challenge = read_envelope<AttestStart>(site, start);
    if (!challenge) return std::move(challenge).error();

    // A view into `challenge`, which therefore has to outlive the decoding. Trailing padding is
    // dropped first.
    std::string_view activation = challenge->activation;
    while (activation.ends_with('=')) activation.remove_suffix(1);
    auto blob = base64url_decode(activation);
    if (!blob) return Error("Invalid base64url: the activation is not valid base64url text");

    // The activation step is passed in by the caller, so the rest of the exchange does not depend
    // on how the blob is opened.
    auto secret = run_blocking([&] { return activate(*blob); });
    if (!secret) return std::move(secret).error();
    if (!*secret) return std::move(*secret).error();

    std::string message = attest_message(*did, challenge->nonce, **secret);
    auto sig = run_blocking([&] { return device_sign(location, message); });
    // The message contains the secret in hex, so it is wiped before the signature's result is
    // checked, on success and failure alike.
    OPENSSL_cleanse(message.data(), message.size());
    if (!sig) return std::move(sig).error();
    if (!*sig) return std::move(*sig).error();

    // The body carries the same hex form of the secret that attest_message put into the signed
    // text.
    std::string secret_hex = to_hex(**secret);
    OPENSSL_cleanse((*secret)->data(), (*secret)->size());
    HttpRequest finish = site.post("/device/attest/finish");
    finish.bearer(*token).json_body(finish_body(challenge->nonce, secret_hex, **sig));
    OPENSSL_cleanse(secret_hex.data(), secret_hex.size());
    auto done = read_envelope<AttestDone>(site, finish);
    if (!done) return std::move(done).error();

    // The vendor is optional; without it the line ends after the hardware class and a blank.
    log_line("ПК подтверждён: " + done->hw_class + " " + done->ek_vendor.value_or(""));
    return std::move(*done);
}

Result<AttestDone> device_attest(SessionParts parts) {
    return attest_device(parts, [](std::string_view blob) { return activate_elevated(blob); });
}

}  // namespace vy
