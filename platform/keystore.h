#pragma once
// Key storage providers that hold persisted, named keys and sign with them; the private key never leaves
// the provider. Two providers: the TPM, and the software provider, which keeps each key as an owner-only
// PEM file in a folder it is given. The TPM provider talks to the TPM through the TCTI named in
// TPM2TOOLS_TCTI, else /dev/tpmrm0; without either it is absent (the "no TPM" status). Its keys are wrapped
// by the TPM under its storage key and kept, so wrapped, as owner-only files in the same folder.

#include "records/error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vy::platform {

enum class KeyStorageKind { tpm, soft };

// Status codes in the platform's error texts ("<message> (0x%08X)"). A failure of a system call is shown
// with 0x80070000 plus its errno.
enum class KeyStoreStatus : std::uint32_t {
    no_tpm = 0xA0C20001,         // no usable TPM on this machine
    bad_key_file = 0xA0C20002,   // a key file that is there but cannot be read as a key
    not_supported = 0xA0C20003,  // an algorithm or key name the provider does not take
    crypto_failed = 0xA0C20004,  // the cryptographic library refused
    exists = 0xA0C20005,         // a key of that name appeared while this one was being saved
};
std::string keystore_error_text(std::uint32_t status, std::string_view message);
std::uint32_t keystore_status_of_errno(int code);

// Where the providers keep their keys.
struct KeyStoreLocation {
    std::filesystem::path soft_key_folder;  // the launcher's configuration folder
};

class StoredKey {
public:
    virtual ~StoredKey() = default;
    // Persists a key made by KeyProvider::create_key; the key exists under its name only afterwards.
    virtual Result<void> finalize() = 0;
    // The public part in the "ECCPUBLICBLOB" layout: u32 magic, u32 key length n (little-endian), then X
    // and Y, n bytes each, big-endian.
    virtual Result<std::string> export_public_blob() = 0;
    // The ECDSA signature of `digest`: r then s, big-endian, each as long as the key.
    virtual Result<std::string> sign_digest(std::string_view digest) = 0;
    virtual std::optional<std::string> property(std::string_view name) = 0;
    // Sets a property: before finalize, "Length" and "PCP_KEY_USAGE_POLICY" (4-byte little-endian
    // integers); on a persisted attestation key, "PCP_TPM12_IDACTIVATION" (the activation blob, whose
    // secret that property then reads back).
    virtual Result<void> set_property(std::string_view name, std::string_view value) = 0;
};

class KeyProvider {
public:
    virtual ~KeyProvider() = default;
    // The persisted key `name`; a null key when the provider certainly holds none under that name. Every
    // other failure is an error, so that a passing fault never looks like a missing key.
    virtual Result<std::unique_ptr<StoredKey>> open_key(std::string_view name) = 0;
    // A new key `name` of `algorithm` ("ECDSA_P256", or "RSA" in the TPM), not yet persisted.
    virtual Result<std::unique_ptr<StoredKey>> create_key(std::string_view algorithm, std::string_view name) = 0;
    virtual std::optional<std::string> property(std::string_view name) = 0;
};

Result<std::unique_ptr<KeyProvider>> open_key_provider(KeyStorageKind kind, const KeyStoreLocation& location);

}  // namespace vy::platform
