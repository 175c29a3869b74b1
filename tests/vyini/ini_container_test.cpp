/*
 * Checks decode and encode of an INI container against bytes that the test lays out and enciphers
 * with its own OpenSSL and zlib calls. An enciphered file is a 28-byte header, then 128-byte RSA
 * blocks, then a 20-byte tail; the joined block payloads hold a 4-byte little-endian text length
 * followed by a zlib stream. The helpers build this from the inside out: stream, payload, plain
 * block, enciphered block, tail. Decode is fed such hand-made files, while encode's output is
 * taken apart by the same independent arithmetic, so a mistake shared by encode and decode still
 * shows. One generated key serves most tests.
 */
#include "vyini/ini_container.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vy::ini {
namespace {

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// BN_hex2bn allocates the number because it is handed a null pointer; the returned handle owns it.
Bn bn_from_hex(const std::string& hex) {
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex.c_str());
    return Bn(b);
}

// The hex text is copied out first because BN_bn2hex allocates it with OpenSSL's allocator, and
// OPENSSL_free must release it.
std::string hex_of(const BIGNUM* b) {
    char* h = BN_bn2hex(b);
    std::string out(h);
    OPENSSL_free(h);
    return out;
}

// A fresh 1024-bit RSA key with a small public exponent, made once per test run. The container enciphers
// with the private exponent and deciphers with the public one.
const IniCipherKey& test_key() {
    // A function-local static runs the lambda on the first call, so later callers share one key
    // and a file enciphered in one place deciphers in another.
    static const IniCipherKey key = [] {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024);
        Bn e(BN_new());
        BN_set_word(e.get(), 17);
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e.get());
        EVP_PKEY* pkey = nullptr;
        if (EVP_PKEY_generate(ctx, &pkey) != 1) std::abort();
        EVP_PKEY_CTX_free(ctx);
        // These start as null so that EVP_PKEY_get_bn_param allocates each number; the caller then
        // has to free all three.
        BIGNUM *n = nullptr, *pub = nullptr, *d = nullptr;
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &pub);
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &d);
        // The order matters: modulus, then the deciphering exponent (public), then the enciphering
        // one (private). The strings are copies, so the numbers can be freed right after.
        IniCipherKey k{hex_of(n), hex_of(pub), hex_of(d)};
        BN_free(n);
        BN_free(pub);
        BN_clear_free(d);
        EVP_PKEY_free(pkey);
        return k;
    }();
    return key;
}

// The test's own arithmetic, independent of the library: x^exp mod n over one 128-byte block.
std::string mod_exp_block(std::string_view block, const std::string& exp_hex, const std::string& n_hex) {
    // The block is read as one big-endian number, so its first byte is the most significant. That
    // is why byte 0 decides whether a block stays below the modulus.
    Bn x(BN_bin2bn(reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(block.size()), nullptr));
    Bn exp = bn_from_hex(exp_hex), n = bn_from_hex(n_hex), r(BN_new());
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(r.get(), x.get(), exp.get(), n.get(), ctx);
    BN_CTX_free(ctx);
    std::string out(128, '\0');
    // Left-pads the result with zeros to the full 128 bytes; without it a small result would come
    // out short and shift every block after it. The call returns -1 if the number does not fit.
    EXPECT_GE(BN_bn2binpad(r.get(), reinterpret_cast<unsigned char*>(out.data()), 128), 0);
    return out;
}
std::string encipher(std::string_view plain) {
    return mod_exp_block(plain, test_key().encipher_exponent_hex, test_key().modulus_hex);
}
std::string decipher(std::string_view block) {
    return mod_exp_block(block, test_key().decipher_exponent_hex, test_key().modulus_hex);
}

// The explicit length 28 (14 UTF-16LE characters) is needed because the literal holds NUL bytes.
// Digits are written as hex escapes since a digit straight after \0 would be read as part of an
// octal escape.
const std::string header_literal("M\0o\0r\0v\0a\0n\0y\0\x32\0V\0e\0r\0\x34\0\x31\0\x33\0", 28);

// Low byte first: 1000 becomes E8 03 00 00.
std::string u32le(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}
// Needs at least four bytes and ignores those after them. The cast to unsigned char stops bytes
// from 0x80 up from sign-extending over the higher ones.
std::uint32_t read_u32le(std::string_view s) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    return v;
}

// compress2 takes the buffer's capacity in `size` and leaves the real length there, hence the
// resize afterwards.
std::string zlib_stream(std::string_view text, int level) {
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
              level);
    out.resize(size);
    return out;
}

// A plain block laid out by hand: length byte 3, payload at the highest multiple of 4 that leaves room.
// With `noise`, the bytes the reader must ignore are not zero.
std::string plain_block(std::string_view chunk, bool noise = false, int length_byte = -1) {
    std::string b(128, noise ? '\x5A' : '\0');
    b[0] = noise ? '\x01' : '\0';  // keeps the number below the modulus
    b[3] = static_cast<char>(length_byte >= 0 ? length_byte : static_cast<int>(chunk.size()));
    const std::size_t r = (chunk.size() + 3) / 4 * 4;
    b.replace(128 - r, chunk.size(), chunk);
    return b;
}

// The 20-byte tail is 12 zeros, the CRC-32 and 4 zeros. The CRC covers the header and the
// enciphered blocks, not the plain text.
std::string with_tail(std::string body) {
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return body + std::string(12, '\0') + u32le(static_cast<std::uint32_t>(crc)) + std::string(4, '\0');
}

// A container whose payload is cut into blocks of `chunk` bytes (the last shorter), enciphered by the test.
std::string container_of_payload(std::string_view payload, bool noise = false) {
    std::string body = header_literal;
    // An empty payload yields no block at all, just header and tail. 125 bytes would give blocks
    // of 124 and 1.
    for (std::size_t at = 0; at < payload.size(); at += 124)
        body += encipher(plain_block(payload.substr(at, 124), noise));
    return with_tail(body);
}

// The fixed seed makes the bytes the same on every run, so a failure can be repeated.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

}  // namespace

TEST(IniContainer, PlainFilesPassThroughBothWays) {
    // The near misses matter here: a header one byte short, and a full-length one whose last digit
    // is 4 instead of 3. Either must count as plain text.
    const std::string cases[] = {
        "",
        header_literal.substr(0, 27),
        "[Auth]\r\nCmdLineLogin=true\r\n",
        std::string("M\0o\0r\0v\0a\0n\0y\0\x32\0V\0e\0r\0\x34\0\x31\0\x34\0", 28) + std::string(200, 'x'),
    };
    for (const std::string& file : cases) {
        auto blob = decode(file, test_key());
        ASSERT_TRUE(blob.ok()) << blob.error().chain();
        EXPECT_EQ(blob->data, file);
        EXPECT_FALSE(blob->encrypted);
        auto bytes = encode(*blob, test_key());
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(*bytes, file);
    }
    // Ties the hand-written literal to the library's own constant, so the tests that use the
    // literal cannot drift from it.
    EXPECT_EQ(utf16le(container_header_text), header_literal);
}

TEST(IniContainer, DecodesHandBuiltBlocksAtTheirOffsets) {
    // zlib's stored form is 11 bytes longer than its input, so the payload length is exact.
    struct Case {
        std::size_t text_length;
        std::size_t blocks;
    };
    // With 4 bytes of length and 11 of zlib framing, 233 gives 248 bytes, two full blocks; 114
    // gives 129, a full block and one of 5; 109 gives 124, exactly one full block; 0 gives 15, one
    // short block.
    for (Case c : {Case{233, 2}, Case{114, 2}, Case{109, 1}, Case{0, 1}}) {
        const std::string text = random_bytes(c.text_length, static_cast<unsigned>(c.text_length));
        const std::string stream = zlib_stream(text, 0);
        // The block counts in the table rest on this size, so it is asserted before use.
        ASSERT_EQ(stream.size(), text.size() + 11);
        const std::string payload = u32le(static_cast<std::uint32_t>(text.size())) + stream;
        for (bool noise : {false, true}) {
            const std::string file = container_of_payload(payload, noise);
            ASSERT_EQ(file.size(), 28 + 128 * c.blocks + 20);
            auto blob = decode(file, test_key());
            ASSERT_TRUE(blob.ok()) << c.text_length << ": " << blob.error().chain();
            EXPECT_TRUE(blob->encrypted);
            EXPECT_EQ(blob->data, text) << c.text_length << (noise ? " with noise" : "");
        }
    }
}

TEST(IniContainer, EncodeLaysOutBlocksAsTheClientReadsThem) {
    std::string repetitive;
    for (int i = 0; i < 4000; ++i) repetitive += "[Section" + std::to_string(i % 7) + "]\r\nKey=Value\r\n";
    // The empty text still needs a block, for its length field and an empty zlib stream. Random
    // bytes hardly compress and fill many blocks, and the four-byte text checks that NUL and 0xFF
    // survive.
    const std::string texts[] = {"", "[Auth]\r\nCmdLineLogin=true\r\n", random_bytes(3000, 7),
                                 std::string("a\0b\xff", 4), repetitive};
    for (const std::string& text : texts) {
        auto bytes = encode(IniBlob{text, true}, test_key());
        ASSERT_TRUE(bytes.ok()) << bytes.error().chain();
        const std::string& file = *bytes;

        ASSERT_EQ(file.substr(0, 28), header_literal);
        ASSERT_EQ((file.size() - 48) % 128, 0u);
        // 48 is the 28-byte header plus the 20-byte tail.
        const std::size_t k = (file.size() - 48) / 128;
        ASSERT_GE(k, 1u);
        const std::string_view tail = std::string_view(file).substr(28 + 128 * k);
        EXPECT_EQ(tail.substr(0, 12), std::string(12, '\0'));
        EXPECT_EQ(tail.substr(16), std::string(4, '\0'));
        EXPECT_EQ(read_u32le(tail.substr(12)),
                  crc32(0, reinterpret_cast<const Bytef*>(file.data()), static_cast<uInt>(28 + 128 * k)));

        std::string payload;
        for (std::size_t i = 0; i < k; ++i) {
            const std::string plain = decipher(std::string_view(file).substr(28 + 128 * i, 128));
            const std::size_t length = static_cast<unsigned char>(plain[3]);
            // Only the last block may be partly filled.
            if (i + 1 < k) {
                EXPECT_EQ(length, 124u);
            }
            ASSERT_GE(length, 1u);
            ASSERT_LE(length, 124u);
            const std::size_t start = 128 - (length + 3) / 4 * 4;
            // Gathers the bytes outside the length byte and payload: the first three, the gap
            // before the payload and the padding after it. For length 5 that is 0-2, 4-119 and
            // 125-127. Encode must leave them zero although decode ignores them.
            std::string zeros = plain.substr(0, 3) + plain.substr(4, start - 4) + plain.substr(start + length);
            EXPECT_EQ(zeros, std::string(zeros.size(), '\0')) << "block " << i;
            payload += plain.substr(start, length);
        }
        // Rounds up to whole blocks: 124 bytes need one, 125 need two. An extra block would fail
        // here.
        ASSERT_EQ(k, (payload.size() + 123) / 124);
        EXPECT_EQ(read_u32le(payload), text.size());
        EXPECT_EQ(static_cast<unsigned char>(payload[4]), 0x78);
        EXPECT_EQ(static_cast<unsigned char>(payload[5]), 0xDA);  // the header of a level-9 stream
        std::string inflated(text.size(), '\0');
        uLongf size = inflated.size();
        // The output buffer is exactly the declared size, so a stream holding more text, or one
        // cut short, does not return Z_OK.
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                             reinterpret_cast<const Bytef*>(payload.data() + 4), payload.size() - 4),
                  Z_OK);
        EXPECT_EQ(inflated, text);

        auto back = decode(file, test_key());
        ASSERT_TRUE(back.ok()) << back.error().chain();
        EXPECT_TRUE(back->encrypted);
        EXPECT_EQ(back->data, text);
    }
}

TEST(IniContainer, TheTailIsNotChecked) {
    const std::string text = "[Auth]\r\nCmdLineLogin=true\r\n";
    const std::string file = *encode(IniBlob{text, true}, test_key());
    const std::string body = file.substr(0, file.size() - 20);
    std::string wrong_crc = file;
    // Eight bytes from the end is the first CRC byte, as four zeros follow the four-byte CRC.
    wrong_crc[file.size() - 8] ^= 0x55;
    // Whatever follows the last whole block is ignored, be it missing, cut to 7 bytes or longer
    // than 20. 127 extra bytes is the largest remainder that does not make another block.
    for (const std::string& variant :
         {wrong_crc, body, body + std::string(127, '\x7F'), file.substr(0, file.size() - 13), file + "junk"}) {
        auto blob = decode(variant, test_key());
        ASSERT_TRUE(blob.ok()) << variant.size() << ": " << blob.error().chain();
        EXPECT_EQ(blob->data, text);
    }
}

TEST(IniContainer, BuiltInKeyRoundTrips) {
    const IniBlob blob{"[Auth]\nCmdLineLogin=true\n", true};
    auto bytes = encode(blob);
    ASSERT_TRUE(bytes.ok());
    auto back = decode(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().chain();
    EXPECT_EQ(back->data, blob.data);
    // Another key reads garbage from the same file, never the text.
    auto other = decode(*bytes, test_key());
    // Garbage may fail at different steps, so no particular error is expected; the data is looked
    // at only if decoding succeeded.
    EXPECT_TRUE(!other.ok() || other->data != blob.data);
}

TEST(IniContainer, DecodeErrors) {
    const std::string good_text = "[Auth]\nCmdLineLogin=true\n";
    const std::string good_stream = zlib_stream(good_text, 9);
    const auto payload_file = [](const std::string& payload) { return container_of_payload(payload); };
    const auto length = [](std::size_t n) { return u32le(static_cast<std::uint32_t>(n)); };

    struct Case {
        const char* what;
        std::string file;
        std::string display;
        // True where the error wraps an underlying cause, which here means the failures inside
        // zlib.
        bool has_source;
    };
    // Blocks are numbered from 0 in the messages. 125 is the first length over the limit, and 200
    // must be read as an unsigned byte. When the stream holds more than declared, the message says
    // "more than" the declared length, since reading stops there and the real total is unknown.
    const Case cases[] = {
        {"header and 127 bytes", header_literal + std::string(127, '\x11'),
         "файл заявляет Morvany2Ver413, но не содержит ни одного блока", false},
        {"length byte above 124 in the second block",
         with_tail(header_literal + encipher(plain_block(std::string(124, 'a'))) +
                   encipher(plain_block("", false, 200))),
         "блок 1: размер 200 больше 124 — файл повреждён или ключ не тот", false},
        {"length byte 125", with_tail(header_literal + encipher(plain_block("", false, 125))),
         "блок 0: размер 125 больше 124 — файл повреждён или ключ не тот", false},
        {"payload of 3 bytes", payload_file("abc"), "поток короче заголовка длины", false},
        {"header and tail only", payload_file(std::string()),
         "файл заявляет Morvany2Ver413, но не содержит ни одного блока", false},
        {"one empty block", with_tail(header_literal + encipher(plain_block(""))), "поток короче заголовка длины",
         false},
        {"no zlib stream", payload_file(length(5) + "not a zlib stream"), "распаковка zlib", true},
        {"truncated zlib stream",
         payload_file(length(good_text.size()) + good_stream.substr(0, good_stream.size() - 6)), "распаковка zlib",
         true},
        {"declared longer", payload_file(length(1000) + good_stream),
         "длина не сошлась: заявлено 1000, получено " + std::to_string(good_text.size()), false},
        {"declared at the 32-bit limit", payload_file(length(4294967295u) + good_stream),
         "длина не сошлась: заявлено 4294967295, получено " + std::to_string(good_text.size()), false},
        {"declared shorter", payload_file(length(10) + good_stream),
         "длина не сошлась: заявлено 10, получено больше 10", false},
        {"declared zero", payload_file(length(0) + good_stream), "длина не сошлась: заявлено 0, получено больше 0",
         false},
    };
    for (const Case& c : cases) {
        auto blob = decode(c.file, test_key());
        ASSERT_FALSE(blob.ok()) << c.what;
        // Messages are compared whole, so rewording one in the library means changing it here too.
        EXPECT_EQ(blob.error().display(), c.display) << c.what;
        EXPECT_EQ(blob.error().source() != nullptr, c.has_source) << c.what << ": " << blob.error().chain();
    }
}

TEST(IniContainer, InflatingStopsAtTheDeclaredLength) {
    // A valid zlib stream of 128 MiB of zeros in about 130 KB: one fully flushed raw-deflate segment of
    // 1 MiB repeats (it refers to nothing before it). A reader that inflated it whole would hold it all.
    const std::string zeros(1 << 20, '\0');
    z_stream z{};
    // Negative window bits select raw deflate, without zlib header or checksum, so that segments
    // can be joined and framed by hand.
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string segment(zeros.size(), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(segment.data());
    z.avail_out = static_cast<uInt>(segment.size());
    ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    ASSERT_EQ(z.avail_in, 0u);
    segment.resize(segment.size() - z.avail_out);
    std::array<unsigned char, 64> finish{};
    z.next_out = finish.data();
    z.avail_out = finish.size();
    // With no input left this emits just the closing block, which must come once, after the last
    // repeat.
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    const std::string last_block(reinterpret_cast<char*>(finish.data()), finish.size() - z.avail_out);
    deflateEnd(&z);

    std::string stream = "\x78\xDA";
    // The checksum runs over all 128 MiB of plain zeros, not over the compressed bytes.
    uLong adler = adler32(0, Z_NULL, 0);
    for (int i = 0; i < 128; ++i) {
        stream += segment;
        adler = adler32(adler, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    }
    stream += last_block;
    // zlib stores Adler-32 high byte first, unlike the container's little-endian fields.
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<char>(adler >> shift));

    // "More than 16" shows that the reader gave up at the declared length rather than reporting
    // the full size.
    auto blob = decode(container_of_payload(u32le(16) + stream), test_key());
    ASSERT_FALSE(blob.ok());
    EXPECT_EQ(blob.error().display(), "длина не сошлась: заявлено 16, получено больше 16");
    // The same stream is whole and valid: with the true length it decodes.
    std::string small_stream = "\x78\xDA" + segment + last_block;
    const uLong small_adler =
        adler32(adler32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    for (int shift = 24; shift >= 0; shift -= 8) small_stream.push_back(static_cast<char>(small_adler >> shift));
    auto small = decode(container_of_payload(u32le(1 << 20) + small_stream), test_key());
    ASSERT_TRUE(small.ok()) << small.error().chain();
    EXPECT_EQ(small->data, zeros);
}

TEST(IniContainer, KeyTooLargeForTheBlockIsReported) {
    // A 1041-bit modulus: results no longer fit in 128 bytes.
    Bn n(BN_new());
    // Sets n to 2^1040 + 1, so remainders can need up to 131 bytes.
    BN_set_bit(n.get(), 1040);
    BN_add_word(n.get(), 1);
    const IniCipherKey wide{hex_of(n.get()), "03", "03"};

    // 2^3 fits, so block 0 passes with no payload; block 1, all ones, cubes past 128 bytes.
    std::string small_block(128, '\0');
    small_block[127] = 2;
    // With x = 2^1024, block 1 is x - 1, and its cube modulo n is 3·2^1024 + 3·2^1008 + 2^992 - 1,
    // which needs 129 bytes.
    const std::string file = with_tail(header_literal + small_block + std::string(128, '\xFF'));
    auto blob = decode(file, wide);
    ASSERT_FALSE(blob.ok());
    EXPECT_EQ(blob.error().display(), "блок 1: расшифровка длиннее блока — не тот ключ");

    auto bytes = encode(IniBlob{"text", true}, wide);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().display(), "шифрование дало блок длиннее 128");
}

TEST(IniContainerDeathTest, BrokenConstantStopsTheProcess) {
    const std::string file = *encode(IniBlob{"x", true}, test_key());
    IniCipherKey broken = test_key();
    // BN_hex2bn stops at the first non-hex character and would yield 1 here, so a check for a null
    // result alone would not notice the damage.
    broken.decipher_exponent_hex = "1G";
    EXPECT_DEATH((void)decode(file, broken), "встроенная константа RSA испорчена");
    broken = test_key();
    // A leading minus is valid input to BN_hex2bn and gives a negative number, so the sign has to
    // be rejected separately. The key is restored first so that the modulus is the only broken
    // part.
    broken.modulus_hex = "-" + broken.modulus_hex;
    EXPECT_DEATH((void)encode(IniBlob{"x", true}, broken), "встроенная константа RSA испорчена");
    // A plain file never needs the constants.
    EXPECT_TRUE(decode("plain", broken).ok());
}

}  // namespace vy::ini
