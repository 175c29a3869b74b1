#include "manifest/signature.h"

#include "manifest/strict_base64.h"
#include "records/unicode_text.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>

namespace vy {
namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BnCtx = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

const std::string signature_error = "signature error";

// OpenSSL's verify also refuses a key that is no curve point, but only as a failed signature; the key's
// own fault is reported apart. A compressed point is y (255 bits, reduced mod p) and the sign of x; it
// decodes when x^2 = (y^2 - 1) / (d y^2 + 1) has a root mod p = 2^255 - 19, d = -121665 / 121666, which
// holds exactly when (y^2 - 1)(d y^2 + 1) is zero or a square (the denominator is never zero).
// A non-canonical y and the sign bit set with x = 0 are accepted, as the verification then does.
bool is_edwards_point(const Ed25519PublicKey& key) {
    BnCtx ctx(BN_CTX_new());
    if (!ctx) return false;
    BN_CTX_start(ctx.get());
    BIGNUM* p = BN_CTX_get(ctx.get());
    BIGNUM* d = BN_CTX_get(ctx.get());
    BIGNUM* t = BN_CTX_get(ctx.get());
    BIGNUM* y = BN_CTX_get(ctx.get());
    BIGNUM* yy = BN_CTX_get(ctx.get());
    BIGNUM* u = BN_CTX_get(ctx.get());
    BIGNUM* v = BN_CTX_get(ctx.get());
    Ed25519PublicKey y_bytes = key;
    y_bytes[31] &= 0x7f;
    const bool computed =
        v != nullptr &&
        // p = 2^255 - 19
        BN_set_bit(p, 255) == 1 && BN_sub_word(p, 19) == 1 &&
        // d = -121665 * 121666^-1 mod p
        BN_set_word(t, 121666) == 1 && BN_mod_inverse(d, t, p, ctx.get()) != nullptr &&
        BN_set_word(t, 121665) == 1 && BN_sub(t, p, t) == 1 && BN_mod_mul(d, d, t, p, ctx.get()) == 1 &&
        BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), y) != nullptr &&
        BN_nnmod(y, y, p, ctx.get()) == 1 && BN_mod_sqr(yy, y, p, ctx.get()) == 1 &&
        BN_copy(u, yy) != nullptr && BN_sub_word(u, 1) == 1 && BN_nnmod(u, u, p, ctx.get()) == 1 &&
        BN_mod_mul(v, d, yy, p, ctx.get()) == 1 && BN_add_word(v, 1) == 1 &&
        BN_mod_mul(t, u, v, p, ctx.get()) == 1;
    const int symbol = computed ? BN_kronecker(t, p, ctx.get()) : -2;
    BN_CTX_end(ctx.get());
    return symbol == 0 || symbol == 1;
}

bool ed25519_holds(const Ed25519PublicKey& key, std::string_view message, const std::string& signature) {
    Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    MdCtx md(EVP_MD_CTX_new());
    if (!pkey || !md) return false;
    if (EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace

std::string ManifestError::display() const {
    if (kind_ == Kind::BadSignature) return "неверная подпись манифеста";
    return "неверный формат ключа/подписи: " + detail_;
}

std::optional<ManifestError> verify_signature(const Ed25519PublicKey& public_key, std::string_view message,
                                              std::string_view signature_text) {
    if (!is_edwards_point(public_key)) {
        return ManifestError::key_format(signature_error + ": Cannot decompress Edwards point");
    }
    auto decoded = decode_base64_strict(text::trim_white_space(signature_text));
    if (!decoded) return ManifestError::key_format(decoded.error().display());
    if (decoded->size() != 64) return ManifestError::key_format(signature_error);
    if (!ed25519_holds(public_key, message, *decoded)) return ManifestError::bad_signature();
    return std::nullopt;
}

}  // namespace vy
