/*
 * Finds or creates the PC's signing key, describes its public half and signs texts with it.
 * device_info and device_sign each take tpm_lock and open the key afresh through
 * ensure_device_key, holding it only for that call. The blobs and property bytes they get back are
 * decoded by public_point_of, ek_hash_of and platform_text_of, which work on plain bytes and need
 * no key store. sign_with_device chains the two calls, so a caller can sign a message that
 * contains the description.
 */
#include "src/identity/device.h"

#include "manifest/hashing.h"
#include "platform/sysinfo.h"
#include "records/hex.h"
#include "records/json_writer.h"
#include "records/unicode_text.h"
#include "src/core/base64url.h"

#include <openssl/evp.h>

#include <cstdint>

namespace vy {
namespace {

using platform::KeyProvider;
using platform::KeyStoreLocation;
using platform::StoredKey;

// Goes from the highest byte down, so the byte at `at` ends up lowest: 20 00 00 00 in hex gives
// 32. The cast keeps bytes of 0x80 and above from being sign-extended. The caller must have
// checked that four bytes are there.
std::uint32_t u32le(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Gives the 32 raw digest bytes, as sign_digest takes them; sha256_hex is the one for text.
std::string sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), n);
}

// Looks for the device key in one provider: the key, a null key when the provider opened but holds none,
// or an error when the provider opened and could not say.
struct Search {
    // Never set together with `error`. Both empty means that the search may go on to the next
    // provider.
    std::optional<DeviceKey> found;
    std::optional<Error> error;
};

Search find_in(KeyStorageKind kind, const KeyStoreLocation& location) {
    auto provider = open_key_storage(kind, location);
    if (!provider) return {};  // a provider that does not open holds no key
    auto key = open_named_key(**provider, device_key_name);
    if (!key) {
        return {std::nullopt, Error("хранилище ключей " + std::string(display_text(kind)) + ": " +
                                        key.error().display(),
                                    key.error())};
    }
    if (!*key) return {};
    return {DeviceKey{std::move(*provider), kind, std::move(*key)}, std::nullopt};
}

// The key counts as created only once finalize succeeds. An error at any step lets
// ensure_device_key try the next kind.
Result<DeviceKey> create_in(KeyStorageKind kind, const KeyStoreLocation& location) {
    auto provider = open_key_storage(kind, location);
    if (!provider) return std::move(provider).error();
    auto key = (*provider)->create_key("ECDSA_P256", device_key_name);
    if (!key) return Error("создание ключа: " + key.error().display(), key.error());
    if (auto r = (*key)->finalize(); !r) return Error("сохранение ключа: " + r.error().display(), r.error());
    return DeviceKey{std::move(*provider), kind, std::move(*key)};
}

}  // namespace

std::string_view display_text(KeyStorageKind kind) { return kind == KeyStorageKind::tpm ? "Tpm" : "Soft"; }
std::string_view class_text(KeyStorageKind kind) { return kind == KeyStorageKind::tpm ? "tpm" : "soft"; }

std::string device_info_json(const DeviceInfo& info) {
    json::Writer w;
    // ek_hash is keyed here and gets its value below, so the member is present in either case.
    w.begin_object().field("class", info.key_class).field("x", info.x).field("y", info.y).key("ek_hash");
    if (info.ek_hash) {
        w.string(*info.ek_hash);
    } else {
        w.null();
    }
    w.field("platform", info.platform).end_object();
    return w.take();
}

// Created on first use, which the language makes thread-safe. The mutex is not recursive: a caller
// that holds it and calls device_info or device_sign would block itself.
std::mutex& tpm_lock() {
    static std::mutex lock;
    return lock;
}

Result<std::unique_ptr<KeyProvider>> open_key_storage(KeyStorageKind kind, const KeyStoreLocation& location) {
    auto provider = platform::open_key_provider(kind, location);
    if (!provider) {
        return Error("хранилище ключей " + std::string(display_text(kind)) + ": " + provider.error().display(),
                     provider.error());
    }
    return provider;
}

Result<std::unique_ptr<StoredKey>> open_named_key(KeyProvider& provider, std::string_view name) {
    return provider.open_key(name);
}

std::optional<std::string> key_property(KeyProvider& provider, std::string_view name) {
    return provider.property(name);
}
std::optional<std::string> key_property(StoredKey& key, std::string_view name) { return key.property(name); }

// Both kinds are searched before anything is created. With a single pass, a PC whose key sits in
// the software provider would get a second key as soon as its TPM opened without one.
Result<DeviceKey> ensure_device_key(const KeyStoreLocation& location) {
    for (KeyStorageKind kind : {KeyStorageKind::tpm, KeyStorageKind::soft}) {
        Search s = find_in(kind, location);
        if (s.found) return std::move(*s.found);
        if (s.error) return std::move(*s.error);
    }
    // Holds the error of the latest attempt, so when both fail the software provider's error is
    // the one returned. The loop leaves only after storing one, which makes the dereference below
    // valid.
    std::optional<Error> last;
    for (KeyStorageKind kind : {KeyStorageKind::tpm, KeyStorageKind::soft}) {
        auto created = create_in(kind, location);
        if (created) return created;
        last = std::move(created).error();
    }
    return std::move(*last);
}

Result<PublicPoint> public_point_of(std::string_view blob) {
    // The length field takes bytes 4 to 7, so eight bytes are needed before it can be read.
    if (blob.size() <= 7) return Error("открытый ключ: короткий блок");
    const std::uint32_t key_length = u32le(blob, 4);
    // An 8-byte header and two 32-byte coordinates make 72 bytes: X starts at 8, Y at 40. The
    // first four bytes are not examined, and extra bytes at the end are ignored.
    if (blob.size() < 72 || key_length != 32) {
        return Error("открытый ключ: неожиданная длина " + std::to_string(key_length));
    }
    return PublicPoint{std::string(blob.substr(8, 32)), std::string(blob.substr(40, 32))};
}

std::optional<std::string> ek_hash_of(std::string_view blob) {
    if (blob.size() < 4 || blob.substr(0, 4) != "RSA1" || blob.size() < 16) return std::nullopt;
    // Kept in 64 bits so that the sum below cannot wrap, whatever two 32-bit lengths the blob
    // states.
    const std::uint64_t exponent_length = u32le(blob, 8);
    const std::uint64_t modulus_length = u32le(blob, 12);
    // The exponent follows a 24-byte header and the modulus follows the exponent. With a 3-byte
    // exponent and a 256-byte modulus, the modulus starts at 27 and the blob needs at least 283
    // bytes.
    if (modulus_length == 0 || 24 + exponent_length + modulus_length > blob.size()) return std::nullopt;
    return to_hex(sha256(blob.substr(24 + exponent_length, modulus_length)));
}

std::string platform_text_of(std::string_view bytes) {
    std::string units(bytes);
    // The bytes 41 00 42 become 41 00 42 00 and read as "AB".
    if (units.size() % 2 != 0) units.push_back('\0');
    std::string text = text::utf16le_to_utf8(units);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// May create the key as a side effect, when neither provider has one yet.
Result<DeviceInfo> device_info(const KeyStoreLocation& location) {
    std::lock_guard hold(tpm_lock());
    auto device = ensure_device_key(location);
    if (!device) return std::move(device).error();
    auto blob = device->key->export_public_blob();
    if (!blob) return Error("открытый ключ: " + blob.error().display(), blob.error());
    auto point = public_point_of(*blob);
    if (!point) return std::move(point).error();

    // Nothing fails from here on: a TPM that does not open, or lacks a property, leaves ek_hash
    // absent or the platform text empty.
    DeviceInfo info;
    // The TPM describes the PC even when the device key sits in the software provider.
    if (auto tpm = platform::open_key_provider(KeyStorageKind::tpm, location)) {
        if (auto ek = key_property(**tpm, "PCP_EKPUB")) info.ek_hash = ek_hash_of(*ek);
        if (auto type = key_property(**tpm, "PCP_PLATFORM_TYPE")) info.platform = platform_text_of(*type);
    }
    // Tells where the key sits, not whether a TPM answered, so "soft" can appear together with an
    // ek_hash.
    info.key_class = std::string(class_text(device->kind));
    info.x = base64url_encode(point->x);
    info.y = base64url_encode(point->y);
    return info;
}

Result<std::string> device_sign(const KeyStoreLocation& location, std::string_view text) {
    std::lock_guard hold(tpm_lock());
    auto device = ensure_device_key(location);
    if (!device) return std::move(device).error();
    auto signature = device->key->sign_digest(sha256(text));
    if (!signature) return Error("подпись: " + signature.error().display(), signature.error());
    // r and s at a fixed 32 bytes each make 64; a signature of any other length cannot be in that
    // form.
    if (signature->size() != 64) return Error("подпись: неожиданная длина " + std::to_string(signature->size()));
    return base64url_encode(*signature);
}

// Never fails: an absent GUID hashes the bare prefix, so PCs whose GUID cannot be read share one
// identifier.
std::string machine_hwid_of(const std::optional<std::string>& machine_guid) {
    return sha256_hex("vyhwid:" + machine_guid.value_or(""));
}

std::string machine_hwid() { return machine_hwid_of(platform::machine_guid()); }

// The lock is taken and released by each of the two calls, so `message` runs without it. Holding
// tpm_lock around this function would deadlock.
Result<std::pair<DeviceInfo, std::string>> sign_with_device(const platform::KeyStoreLocation& location,
                                                            const std::function<std::string(const DeviceInfo&)>& message) {
    auto info = device_info(location);
    if (!info) return std::move(info).error();
    auto sig = device_sign(location, message(*info));
    if (!sig) return std::move(sig).error();
    return std::make_pair(std::move(*info), std::move(*sig));
}

}  // namespace vy
