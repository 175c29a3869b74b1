#pragma once
// The device key: one persistent ECDSA P-256 key per user that binds sign-in to this PC, found or created
// in a key storage provider (the TPM first when creating, the software provider otherwise), its public
// description, and signatures made with it. Also the machine identifier.
//
// All key-store work runs under tpm_lock(). Errors are plain texts; nothing here logs.

#include "platform/keystore.h"
#include "records/error.h"

#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <utility>
#include <string>
#include <string_view>

namespace vy {

using platform::KeyStorageKind;

inline constexpr std::string_view device_key_name = "Vellmora Launcher Device v1";

std::string_view display_text(KeyStorageKind kind);  // "Tpm", "Soft"
std::string_view class_text(KeyStorageKind kind);    // "tpm", "soft": what the site sees

// The opened device key. The key is released before its provider.
struct DeviceKey {
    std::unique_ptr<platform::KeyProvider> provider;
    KeyStorageKind kind = KeyStorageKind::soft;
    std::unique_ptr<platform::StoredKey> key;
};

struct DeviceInfo {
    std::string key_class;               // "tpm" or "soft"
    std::string x;                       // base64url of the 32-byte X coordinate
    std::string y;                       // base64url of the 32-byte Y coordinate
    std::optional<std::string> ek_hash;  // hex SHA-256 of the TPM endorsement key's modulus
    std::string platform;                // the TPM's platform text, "" when unknown
};
// {"class","x","y","ek_hash","platform"}; ek_hash is null when absent.
std::string device_info_json(const DeviceInfo& info);

// The process-wide lock of all key-store work: public-key export, signing, attestation, key activation.
std::mutex& tpm_lock();

// Small key-store operations, also for the attestation's own key.
// Error: "хранилище ключей {}: {}" with the kind's display text.
Result<std::unique_ptr<platform::KeyProvider>> open_key_storage(KeyStorageKind kind,
                                                                const platform::KeyStoreLocation& location);
// A null key when the provider certainly has no key of that name; any other failure is an error.
Result<std::unique_ptr<platform::StoredKey>> open_named_key(platform::KeyProvider& provider, std::string_view name);
std::optional<std::string> key_property(platform::KeyProvider& provider, std::string_view name);
std::optional<std::string> key_property(platform::StoredKey& key, std::string_view name);

// Finds the device key (TPM, then software) or creates it (TPM, then software). Only a definite "no such
// key" leads to creating one: any other failure to open is the result, so a passing fault never replaces
// the PC's key. Callers hold tpm_lock().
Result<DeviceKey> ensure_device_key(const platform::KeyStoreLocation& location);
// Both take tpm_lock() and block.
Result<DeviceInfo> device_info(const platform::KeyStoreLocation& location);
// base64url of r || s over the SHA-256 of `text`.
Result<std::string> device_sign(const platform::KeyStoreLocation& location, std::string_view text);
// The device's public description and its signature over the text that `message` builds from it.
Result<std::pair<DeviceInfo, std::string>> sign_with_device(const platform::KeyStoreLocation& location,
                                                            const std::function<std::string(const DeviceInfo&)>& message);

// Pieces of device_info over the key store's blobs.
struct PublicPoint {
    std::string x, y;  // 32 bytes each
};
// "открытый ключ: короткий блок" / "открытый ключ: неожиданная длина {}".
Result<PublicPoint> public_point_of(std::string_view ecc_public_blob);
// Present only for a well-formed RSA public blob ("RSA1") with a non-empty modulus.
std::optional<std::string> ek_hash_of(std::string_view rsa_public_blob);
// UTF-16LE text (an odd last byte pairs with a zero byte), unpaired surrogates as U+FFFD, NULs at the end
// removed.
std::string platform_text_of(std::string_view bytes);

// The machine identifier: lower-case hex SHA-256 of "vyhwid:" and the machine GUID (empty when unreadable).
std::string machine_hwid();
std::string machine_hwid_of(const std::optional<std::string>& machine_guid);

}  // namespace vy
