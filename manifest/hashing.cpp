/*
 * Turns bytes, an opened stream or a file's content into a SHA-256 digest in lower-case
 * hexadecimal. These roads share one `Sha256` object, set up by its constructor, fed by `update`
 * as often as needed and closed by a single `hex`. A failed open or read is returned to the
 * caller, while a failure of OpenSSL itself ends the process.
 */
#include "manifest/hashing.h"

#include "platform/file_ops.h"
#include "records/hex.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace vy {
namespace {

// Fetched once: an implicit fetch on every digest costs more than hashing a small file.
const EVP_MD* sha256_md() {
    // Not freed, because later digests share the pointer until the process ends. A failed fetch
    // leaves null, which the `Sha256` constructor tests.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// OpenSSL fails here only when memory or its own provider is gone; a digest that "cannot fail" has no
// honest value to return then.
[[noreturn]] void digest_unavailable() { std::abort(); }

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || sha256_md() == nullptr || EVP_DigestInit_ex(ctx_.get(), sha256_md(), nullptr) != 1) {
            digest_unavailable();
        }
    }
    void update(std::string_view bytes) {
        if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) digest_unavailable();
    }
    // Finishes the context, so it may be called once and no `update` may follow. The 32 digest
    // bytes become 64 digits.
    std::string hex() {
        std::array<std::uint8_t, 32> digest{};
        unsigned int len = 0;
        if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &len) != 1 || len != digest.size()) { digest_unavailable(); }
        return to_hex(digest);
    }

private:
    MdCtx ctx_;
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.hex();
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    return sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool is_sha256_hex(std::string_view text) {
    const auto lower_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return text.size() == 64 && std::all_of(text.begin(), text.end(), lower_hex);
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
    auto file = platform::StreamFile::open_for_reading(path);
    if (!file) return std::move(file).error();
    return sha256_stream(*file);
}

Result<std::string> sha256_stream(platform::StreamFile& file) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(sha256_file_buffer_size);
    Sha256 sha;
    for (;;) {
        auto n = file.read(std::span(buffer.get(), sha256_file_buffer_size));
        if (!n) return std::move(n).error();
        // A read of zero bytes is the end of the file; an empty file gets the digest of no bytes,
        // not an error.
        if (*n == 0) return sha.hex();
        sha.update(std::string_view(buffer.get(), *n));
    }
}

}  // namespace vy
