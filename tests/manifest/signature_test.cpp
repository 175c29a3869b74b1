#include "manifest/signature.h"

#include "tests/fixtures/signing_key.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace vy {
namespace {

using Bytes32 = std::array<std::uint8_t, 32>;

// Scalar arithmetic modulo the group order L, to build signatures that only the verification equation
// (not a signer) would produce.
struct BnFree {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
struct BnCtxFree {
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Scalar arithmetic modulo the group order L, to build signatures that only the verification equation
// (not a signer) would produce.
class Scalars {
public:
    Scalars() : ctx_(BN_CTX_new()), l_(BN_new()) {
        BIGNUM* low = nullptr;
        BN_dec2bn(&low, "27742317777372353535851937790883648493");
        BN_set_bit(l_.get(), 252);
        BN_add(l_.get(), l_.get(), low);
        BN_free(low);
    }

    static Bn from_le(std::string_view bytes) {
        return Bn(BN_lebin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                              nullptr));
    }
    static std::string to_le32(const BIGNUM* a) {
        std::string out(32, '\0');
        BN_bn2lebinpad(a, reinterpret_cast<unsigned char*>(out.data()), 32);
        return out;
    }
    Bn reduce(const BIGNUM* a) const {
        Bn r(BN_new());
        BN_nnmod(r.get(), a, l_.get(), ctx_.get());
        return r;
    }
    Bn mul(const BIGNUM* a, const BIGNUM* b) const {
        Bn r(BN_new());
        BN_mod_mul(r.get(), a, b, l_.get(), ctx_.get());
        return r;
    }
    Bn plus_order(const BIGNUM* a) const {
        Bn r(BN_new());
        BN_add(r.get(), a, l_.get());
        return r;
    }
    // The secret scalar of a seed: the clamped first half of SHA-512(seed), reduced.
    Bn secret_scalar(const Bytes32& seed) const {
        std::string h = sha512(std::string(seed.begin(), seed.end()));
        h[0] = static_cast<char>(h[0] & 248);
        h[31] = static_cast<char>((h[31] & 127) | 64);
        return reduce(from_le(h.substr(0, 32)).get());
    }
    // k = SHA-512(R || A || M) mod L.
    Bn challenge(std::string_view r, const Bytes32& a, std::string_view m) const {
        return reduce(from_le(sha512(std::string(r) + std::string(a.begin(), a.end()) + std::string(m))).get());
    }

private:
    static std::string sha512(const std::string& data) {
        std::string out(64, '\0');
        unsigned int len = 0;
        EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len, EVP_sha512(), nullptr);
        return out;
    }
    std::unique_ptr<BN_CTX, BnCtxFree> ctx_;
    Bn l_;
};

std::string as_text(const Bytes32& b) { return std::string(b.begin(), b.end()); }

Bytes32 key_bytes(std::initializer_list<std::pair<std::size_t, std::uint8_t>> set, std::uint8_t fill = 0) {
    Bytes32 k{};
    k.fill(fill);
    for (auto [i, v] : set) k[i] = v;
    return k;
}

// Small-order and non-canonical encodings.
const Bytes32 identity = key_bytes({{0, 1}});                           // y = 1
const Bytes32 identity_plus_p = key_bytes({{0, 0xee}, {31, 0x7f}}, 0xff);  // y = p + 1, the same point
const Bytes32 identity_signed = key_bytes({{0, 1}, {31, 0x80}});     // y = 1, sign bit set on x = 0
const Bytes32 order_two = key_bytes({{0, 0xec}, {31, 0x7f}}, 0xff);        // (0, -1)

std::string describe(const std::optional<ManifestError>& e) { return e ? e->display() : "ok"; }

}  // namespace

TEST(Signature, GenuineSignatureHoldsWithSurroundingWhiteSpace) {
    const testing::SigningKey key;
    const std::string message = R"({"version":"1.0.0","files":[]})";
    const std::string sig = key.sign_base64(message);
    // Unicode white space too: an ideographic space before, a no-break space after.
    for (const std::string& text :
         {sig, sig + "\n", sig + "\r\n", "  " + sig + " \t", "\xe3\x80\x80" + sig + "\xc2\xa0"}) {
        EXPECT_EQ(describe(verify_signature(key.public_key(), message, text)), "ok") << text;
    }
}

TEST(Signature, ChangedMessageOtherKeyOrChangedSignatureIsBad) {
    const testing::SigningKey key;
    const testing::SigningKey other;
    const std::string message = "manifest body";
    const std::string raw = key.sign(message);
    std::string flipped = raw;
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    struct Case {
        Bytes32 key;
        std::string message;
        std::string signature;
    };
    for (const Case& c : {Case{key.public_key(), "manifest bodY", testing::base64_encode(raw)},
                          Case{key.public_key(), message + " ", testing::base64_encode(raw)},
                          Case{other.public_key(), message, testing::base64_encode(raw)},
                          Case{key.public_key(), message, testing::base64_encode(flipped)},
                          Case{key.public_key(), message, testing::base64_encode(std::string(64, '\0'))}}) {
        auto e = verify_signature(c.key, c.message, c.signature);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->kind(), ManifestError::Kind::BadSignature);
        EXPECT_EQ(e->display(), "неверная подпись манифеста");
    }
}

TEST(Signature, UndecodableKeyOrSignatureTextIsAFormatError) {
    const testing::SigningKey key;
    const std::string message = "body";
    const std::string raw = key.sign(message);
    const Bytes32 not_a_point = key_bytes({{0, 2}});  // y = 2 has no x on the curve
    const Bytes32 not_a_point_high = key_bytes({{0, 0xef}, {31, 0x7f}}, 0xff);  // y = p + 2
    struct Case {
        Bytes32 key;
        std::string signature;
        std::string text;
    };
    for (const Case& c : {
             Case{not_a_point, testing::base64_encode(raw), "signature error: Cannot decompress Edwards point"},
             Case{not_a_point_high, testing::base64_encode(raw), "signature error: Cannot decompress Edwards point"},
             Case{not_a_point, "", "signature error: Cannot decompress Edwards point"},  // the key is judged first
             Case{key.public_key(), "", "signature error"},
             Case{key.public_key(), testing::base64_encode(raw + "x"), "signature error"},
             Case{key.public_key(), testing::base64_encode(raw.substr(0, 63)), "signature error"},
             Case{key.public_key(), testing::base64_encode(raw).substr(0, 86), "Invalid padding"},
             Case{key.public_key(), testing::base64_encode(raw) + "=", "Invalid symbol 61, offset 86."},
             Case{key.public_key(), "sig:" + testing::base64_encode(raw), "Invalid symbol 58, offset 3."},
         }) {
        auto e = verify_signature(c.key, message, c.signature);
        ASSERT_TRUE(e.has_value()) << c.text;
        EXPECT_EQ(e->kind(), ManifestError::Kind::KeyFormat) << c.text;
        EXPECT_EQ(e->detail(), c.text);
        EXPECT_EQ(e->display(), "неверный формат ключа/подписи: " + c.text);
    }
}

// A scalar half at or above the group order is refused even where the equation would hold: s + L
// denotes the same multiple of the base point as s.
TEST(Signature, ScalarAtOrAboveTheGroupOrderIsBad) {
    const Scalars sc;
    const testing::SigningKey key;
    const std::string message = "body";
    const std::string raw = key.sign(message);
    auto s = sc.from_le(raw.substr(32));
    const std::string high = raw.substr(0, 32) + Scalars::to_le32(sc.plus_order(s.get()).get());
    auto e = verify_signature(key.public_key(), message, testing::base64_encode(high));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind(), ManifestError::Kind::BadSignature);
    std::string all_ones = raw.substr(0, 32) + std::string(32, '\xff');
    EXPECT_EQ(describe(verify_signature(key.public_key(), message, testing::base64_encode(all_ones))),
              "неверная подпись манифеста");
}

// With A of small order, [k]A vanishes, so R = [s]B holds for any message: the check does not refuse
// such keys. The encoding of [a]B for a known scalar a is the public key of that seed.
TEST(Signature, SmallOrderKeysAreNotRefused) {
    const Scalars sc;
    const testing::SigningKey helper;
    const std::string r = as_text(helper.public_key());
    const std::string s = Scalars::to_le32(sc.secret_scalar(helper.seed()).get());
    for (const Bytes32& key : {identity, identity_plus_p, identity_signed}) {
        for (std::string_view message : {"", "anything", "manifest"}) {
            EXPECT_EQ(describe(verify_signature(key, message, testing::base64_encode(r + s))), "ok") << message;
        }
    }
}

// With A of order two, [k]A vanishes only for even k: the signature holds exactly then. A check with the
// cofactor would accept both; this one must not.
TEST(Signature, OrderTwoKeyHoldsOnlyForAnEvenChallenge) {
    const Scalars sc;
    const testing::SigningKey helper;
    const std::string r = as_text(helper.public_key());
    const std::string sig = testing::base64_encode(r + Scalars::to_le32(sc.secret_scalar(helper.seed()).get()));
    int even = 0;
    int odd = 0;
    for (int i = 0; i < 16 || even == 0 || odd == 0; ++i) {
        ASSERT_LT(i, 200);
        const std::string message = "message " + std::to_string(i);
        const bool k_even = !BN_is_odd(sc.challenge(r, order_two, message).get());
        (k_even ? even : odd)++;
        EXPECT_EQ(describe(verify_signature(order_two, message, sig)),
                  k_even ? "ok" : "неверная подпись манифеста")
            << message;
    }
}

// R the identity: with s = k a, [s]B - [k]A is the identity again, so the signature holds.
TEST(Signature, SmallOrderRIsNotRefused) {
    const Scalars sc;
    const testing::SigningKey key;
    const std::string r = as_text(identity);
    for (std::string_view message : {"body", "other body"}) {
        auto k = sc.challenge(r, key.public_key(), message);
        auto s = sc.mul(k.get(), sc.secret_scalar(key.seed()).get());
        const std::string sig = testing::base64_encode(r + Scalars::to_le32(s.get()));
        EXPECT_EQ(describe(verify_signature(key.public_key(), message, sig)), "ok") << message;
        EXPECT_EQ(describe(verify_signature(key.public_key(), std::string(message) + "!", sig)),
                  "неверная подпись манифеста");
    }
}

}  // namespace vy
