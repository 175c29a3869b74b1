#include "vyini/ini_container.h"

#include "records/unicode_text.h"
#include "vyini/cipher_constants.h"

#include <openssl/bn.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace vy::ini {
namespace {

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;

[[noreturn]] void broken_constant() {
    std::fputs("встроенная константа RSA испорчена\n", stderr);
    std::abort();
}

Bn parse_constant(std::string_view hex) {
    // BN_hex2bn would accept a sign and stop at the first non-digit; the whole text must be digits.
    if (hex.empty() || !std::all_of(hex.begin(), hex.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }))
        broken_constant();
    const std::string text(hex);
    BIGNUM* raw = nullptr;
    if (BN_hex2bn(&raw, text.c_str()) != static_cast<int>(text.size())) {
        BN_free(raw);
        broken_constant();
    }
    return Bn(raw);
}

// One modular exponentiation, with the block as a big-endian number. The output is the result's minimal
// big-endian form, or nothing when it needs more than one block.
class BlockCipher {
public:
    BlockCipher(std::string_view modulus_hex, std::string_view exponent_hex)
        : modulus_(parse_constant(modulus_hex)), exponent_(parse_constant(exponent_hex)), ctx_(BN_CTX_new()),
          in_(BN_new()), out_(BN_new()) {
        if (!ctx_ || !in_ || !out_) std::abort();  // out of memory
        // A zero modulus makes every exponentiation fail.
        if (BN_is_zero(modulus_.get())) broken_constant();
    }

    bool apply(const unsigned char* block, std::array<unsigned char, cipher_block_size>& result) {
        if (!BN_bin2bn(block, static_cast<int>(cipher_block_size), in_.get())) std::abort();
        if (!BN_mod_exp(out_.get(), in_.get(), exponent_.get(), modulus_.get(), ctx_.get())) broken_constant();
        if (BN_num_bytes(out_.get()) > static_cast<int>(cipher_block_size)) return false;
        BN_bn2binpad(out_.get(), result.data(), static_cast<int>(cipher_block_size));
        return true;
    }

private:
    Bn modulus_, exponent_;
    BnCtx ctx_;
    Bn in_, out_;
};

std::size_t rounded_to_4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

void put_u32le(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32le(std::string_view bytes) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return v;
}

const std::string& header_bytes() {
    static const std::string header = utf16le(container_header_text);
    return header;
}

Error zlib_error(int code, const z_stream& stream) {
    return Error(stream.msg != nullptr ? stream.msg : zError(code));
}

// Inflates `stream` but never past `declared` + 1 bytes of output: a file cannot make the decoder allocate
// more than it says the text holds.
Result<std::string> inflate_bounded(std::string_view stream, std::uint32_t declared) {
    z_stream z{};
    if (int rc = inflateInit(&z); rc != Z_OK) return zlib_error(rc, z).wrap("распаковка zlib");
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};

    const std::uint64_t cap = std::uint64_t{declared} + 1;
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(stream.size(), std::numeric_limits<uInt>::max()));
    std::size_t fed = z.avail_in;
    for (;;) {
        if (z.avail_in == 0 && fed < stream.size()) {
            const std::size_t more = std::min<std::size_t>(stream.size() - fed, std::numeric_limits<uInt>::max());
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + fed));
            z.avail_in = static_cast<uInt>(more);
            fed += more;
        }
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(cap - out.size(), 64 * 1024));
        const std::size_t before = out.size();
        out.resize(before + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.resize(before + room - z.avail_out);
        if (rc == Z_STREAM_END) break;
        if (out.size() > declared) {
            return Error("длина не сошлась: заявлено " + std::to_string(declared) + ", получено больше " +
                         std::to_string(declared));
        }
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed == stream.size())
            return Error("unexpected end of stream").wrap("распаковка zlib");
        if (rc != Z_OK && rc != Z_BUF_ERROR) return zlib_error(rc, z).wrap("распаковка zlib");
    }
    return out;
}

}  // namespace

const IniCipherKey& builtin_cipher_key() {
    static const IniCipherKey key{std::string(generated::modulus_hex), std::string(generated::decipher_exponent_hex),
                                  std::string(generated::encipher_exponent_hex)};
    return key;
}

std::string utf16le(std::string_view text) { return vy::text::to_utf16le(text); }

Result<IniBlob> decode(std::string_view file, const IniCipherKey& key) {
    if (file.size() < container_header_size || file.substr(0, container_header_size) != header_bytes())
        return IniBlob{std::string(file), false};

    BlockCipher cipher(key.modulus_hex, key.decipher_exponent_hex);
    const std::size_t blocks = (file.size() - container_header_size) / cipher_block_size;
    if (blocks == 0)
        return Error("файл заявляет " + std::string(container_header_text) + ", но не содержит ни одного блока");

    // Only whole blocks are read: the tail (and any shorter remainder) is not checked, as the client does not.
    std::string payload;
    std::array<unsigned char, cipher_block_size> plain{};
    for (std::size_t i = 0; i < blocks; ++i) {
        const auto* block =
            reinterpret_cast<const unsigned char*>(file.data() + container_header_size + cipher_block_size * i);
        if (!cipher.apply(block, plain))
            return Error("блок " + std::to_string(i) + ": расшифровка длиннее блока — не тот ключ");
        const std::size_t length = plain[3];
        if (length > block_payload_capacity) {
            return Error("блок " + std::to_string(i) + ": размер " + std::to_string(length) + " больше " +
                         std::to_string(block_payload_capacity) + " — файл повреждён или ключ не тот");
        }
        const std::size_t start = cipher_block_size - rounded_to_4(length);
        payload.append(reinterpret_cast<const char*>(plain.data() + start), length);
    }

    if (payload.size() < 4) return Error("поток короче заголовка длины");
    const std::uint32_t declared = get_u32le(payload);
    auto text = inflate_bounded(std::string_view(payload).substr(4), declared);
    if (!text) return std::move(text).error();
    if (text->size() != declared) {
        return Error("длина не сошлась: заявлено " + std::to_string(declared) + ", получено " +
                     std::to_string(text->size()));
    }
    return IniBlob{std::move(*text), true};
}

Result<std::string> encode(const IniBlob& blob, const IniCipherKey& key) {
    if (!blob.encrypted) return blob.data;

    BlockCipher cipher(key.modulus_hex, key.encipher_exponent_hex);
    // The length field has 32 bits; a longer text would be written with a wrong length.
    if (blob.data.size() > std::numeric_limits<std::uint32_t>::max())
        return Error("text longer than 4294967295 bytes").wrap("сжатие zlib");

    uLongf compressed_size = compressBound(static_cast<uLong>(blob.data.size()));
    std::string payload(4 + compressed_size, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(payload.data() + 4), &compressed_size,
                             reinterpret_cast<const Bytef*>(blob.data.data()), static_cast<uLong>(blob.data.size()),
                             9);
    if (rc != Z_OK) return Error(zError(rc)).wrap("сжатие zlib");
    payload.resize(4 + compressed_size);
    std::string length_field;
    put_u32le(length_field, static_cast<std::uint32_t>(blob.data.size()));
    payload.replace(0, 4, length_field);

    const std::size_t blocks = (payload.size() + block_payload_capacity - 1) / block_payload_capacity;
    std::string out = header_bytes();
    out.reserve(container_header_size + blocks * cipher_block_size + container_tail_size);
    std::array<unsigned char, cipher_block_size> plain{};
    std::array<unsigned char, cipher_block_size> enciphered{};
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::string_view chunk =
            std::string_view(payload).substr(i * block_payload_capacity, block_payload_capacity);
        plain.fill(0);
        plain[3] = static_cast<unsigned char>(chunk.size());
        const std::size_t start = cipher_block_size - rounded_to_4(chunk.size());
        std::copy(chunk.begin(), chunk.end(), plain.begin() + static_cast<std::ptrdiff_t>(start));
        if (!cipher.apply(plain.data(), enciphered))
            return Error("шифрование дало блок длиннее " + std::to_string(cipher_block_size));
        out.append(reinterpret_cast<const char*>(enciphered.data()), enciphered.size());
    }

    const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data()), out.size());
    out.append(12, '\0');
    put_u32le(out, static_cast<std::uint32_t>(crc));
    out.append(4, '\0');
    return out;
}

}  // namespace vy::ini
