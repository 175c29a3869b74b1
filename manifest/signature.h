#pragma once
// Authenticity of signed release documents (the game manifest, the launcher release description): an
// Ed25519 signature, Base64 text, over the exact bytes received.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vy {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

class ManifestError {
public:
    enum class Kind {
        KeyFormat,    // the key or the signature text cannot be decoded
        BadSignature  // decoded, but it does not hold for this message
    };

    static ManifestError key_format(std::string detail) { return ManifestError(Kind::KeyFormat, std::move(detail)); }
    static ManifestError bad_signature() { return ManifestError(Kind::BadSignature, {}); }

    Kind kind() const { return kind_; }
    // The decoding failure a KeyFormat error carries; empty for BadSignature.
    const std::string& detail() const { return detail_; }
    // "неверный формат ключа/подписи: {detail}" or "неверная подпись манифеста".
    std::string display() const;

private:
    ManifestError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

// Nothing when `signature_text` (Base64, surrounding white space ignored) is a valid Ed25519 signature of
// `message` under `public_key`, else the reason. The check is the plain one without the cofactor: the
// scalar must be below the group order, and small-order keys or R values are not refused.
[[nodiscard]] std::optional<ManifestError> verify_signature(const Ed25519PublicKey& public_key,
                                                           std::string_view message,
                                                           std::string_view signature_text);

}  // namespace vy
