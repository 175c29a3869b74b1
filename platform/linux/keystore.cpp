/*
 * Keeps EC private keys as PEM files in one folder and signs with them through OpenSSL. A provider
 * either loads a key from its file or generates one in memory; a generated key reaches the disk
 * only when finalize is called, while a loaded one counts as stored already. Signatures and public
 * keys are converted from OpenSSL's encodings to fixed-width binary forms. Failures, whether from
 * the system or from OpenSSL, become error texts ending in a hexadecimal status, built by the
 * helpers here. Requests for the TPM kind are passed on to another provider.
 */
#include "platform/keystore.h"

#include "platform/linux/fd_io.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/linux/keystore_files.h"
#include "platform/regular_file.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vy::platform {

Error key_error(KeyStoreStatus status, std::string_view message) {
    return Error(keystore_error_text(static_cast<std::uint32_t>(status), message));
}

Error errno_error(int code) {
    char buf[256];
    // The GNU strerror_r may return a static string and leave buf untouched, so only the returned
    // pointer is used.
    const char* msg = strerror_r(code, buf, sizeof buf);
    return Error(keystore_error_text(keystore_status_of_errno(code), msg));
}

static Error crypto_error() {
    // Takes the oldest queued error, then empties the queue so that leftovers are not blamed on a
    // later, unrelated failure. The preset text stands when OpenSSL queued nothing.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    char buf[256] = "the cryptographic library refused";
    if (e != 0) ERR_error_string_n(e, buf, sizeof buf);
    return key_error(KeyStoreStatus::crypto_failed, buf);
}

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

}  // namespace

Result<std::optional<std::string>> read_key_file(const std::filesystem::path& path) {
    auto bytes = [&]() -> Result<std::string> {
        // An injected fault returns from the same lambda as a real read failure, so both go
        // through the same sorting of causes below.
        if (int e = injected_fault(FileOp::read, path)) return os_error(e);
        return read_regular_file(path, key_file_limit);
    }();
    if (bytes) return std::optional<std::string>(std::move(*bytes));
    const Error& why = bytes.error();
    // A missing file is a success with an empty optional, which lets open_key tell "no such key"
    // from a key it cannot read.
    if (why.os_code() == ENOENT) return std::optional<std::string>();
    // A cause the player can mend is said in their words, with the file it lies in.
    if (auto cause = player_cause(why)) {
        const std::uint32_t status = refused_for_its_kind(why)
                                         ? static_cast<std::uint32_t>(KeyStoreStatus::bad_key_file)
                                         : keystore_status_of_errno(why.os_code());
        return Error(keystore_error_text(status, path.string() + ": " + std::string(*cause)), why);
    }
    return Error(errno_error(why.os_code()).display(), why);
}

// Key names become file names: nothing that could leave the folder or hide the file.
bool usable_key_name(std::string_view name) {
    // The leading-dot test also refuses "..", and an embedded zero byte would cut the name short
    // once it reached a system call.
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Lowest byte first, whatever the machine's own order: 32 becomes 20 00 00 00 in hexadecimal.
void put_u32le(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes `bytes` to a fresh owner-only temporary file, then renames it to `path`, which must not exist:
// the key file appears whole or not at all, and an existing key is never replaced. The temporary's name is the
// process's own, so two launchers making a key at once never write one file.
Result<void> create_key_file(const std::filesystem::path& path, std::string_view bytes) {
    auto folder = Folder::open(path.parent_path());
    if (!folder) return errno_error(folder.error().os_code());
    const std::string name = path.filename().native();
    const std::string temp = name + "." + std::to_string(::getpid()) + ".tmp";
    auto written = folder->write_temporary(temp, bytes, FileAccess::owner_only);
    // Placing is tried only after a complete write; otherwise r carries the write's error, so both
    // kinds of failure are reported by the code below.
    auto r = written ? folder->place_new(*written, temp, name) : Result<void>(written.error());
    // Reached when the temporary was written but could not take its final name; without this it
    // would stay in the folder.
    if (written && !r) (void)folder->discard(*written, temp);
    if (r) return ok();
    const int code = r.error().os_code();
    if (code == EEXIST) return key_error(KeyStoreStatus::exists, "The key already exists");
    return errno_error(code);
}

namespace {

// One EC key held in memory, with the path it is or will be stored at. persisted_ tells whether
// that file exists, so finalize on a loaded key or a second time does nothing.
class SoftKey final : public StoredKey {
public:
    SoftKey(Pkey key, std::filesystem::path path, bool persisted)
        : key_(std::move(key)), path_(std::move(path)), persisted_(persisted) {}

    Result<void> finalize() override {
        if (persisted_) return ok();
        std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_secmem()));
        if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
            return crypto_error();
        }
        char* data = nullptr;
        // data points into the BIO's own buffer, so bio must live until create_key_file has
        // written the bytes.
        const long n = BIO_get_mem_data(bio.get(), &data);
        // The key's folder is the configuration folder: it holds secrets.
        if (auto made = create_folder_tree(path_.parent_path(), FolderAccess::owner_only); !made)
            return errno_error(made.error().os_code());
        if (auto r = create_key_file(path_, std::string_view(data, static_cast<size_t>(n))); !r) return r;
        // Set only after the file is in place, so a failed finalize leaves the key in memory and
        // may be called again.
        persisted_ = true;
        return ok();
    }

    Result<std::string> export_public_blob() override {
        unsigned char point[133];
        size_t len = 0;
        if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point,
                                            &len) != 1) {
            return crypto_error();
        }
        // Uncompressed point: 0x04, X, Y.
        if (len < 3 || point[0] != 0x04 || (len - 1) % 2 != 0) {
            return key_error(KeyStoreStatus::not_supported, "The key is not an uncompressed EC point");
        }
        // For P-256 the point has 65 bytes, so n is 32 and the blob has 72: the magic, the length,
        // then X and Y of 32 bytes each.
        const size_t n = (len - 1) / 2;
        std::string blob;
        put_u32le(blob, ecdsa_p256_public_magic);
        put_u32le(blob, static_cast<std::uint32_t>(n));
        blob.append(reinterpret_cast<const char*>(point + 1), 2 * n);
        return blob;
    }

    Result<std::string> sign_digest(std::string_view digest) override {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr), EVP_PKEY_CTX_free);
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) return crypto_error();
        const auto* in = reinterpret_cast<const unsigned char*>(digest.data());
        size_t der_len = 0;
        // The first call, without an output buffer, only asks for the largest possible size. The
        // second signs and lowers der_len to the real length, since a DER signature varies in
        // size; the parser below relies on that length. The digest is signed as given, with no
        // hashing here.
        if (EVP_PKEY_sign(ctx.get(), nullptr, &der_len, in, digest.size()) != 1) return crypto_error();
        std::string der(der_len, '\0');
        if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &der_len, in, digest.size()) != 1) {
            return crypto_error();
        }
        // The signature leaves the provider as r || s, each padded to the key's length.
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
            d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len)), ECDSA_SIG_free);
        if (!sig) return crypto_error();
        // Bits rounded up to bytes: for P-256, (256 + 7) / 8 gives 32, so the output is 64 bytes.
        // A shorter r or s is padded with leading zeros, which keeps s at offset 32.
        const int n = (EVP_PKEY_get_bits(key_.get()) + 7) / 8;
        std::string out(static_cast<size_t>(2 * n), '\0');
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), o, n) != n ||
            BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), o + n, n) != n) {
            return crypto_error();
        }
        return out;
    }

    std::optional<std::string> property(std::string_view) override { return std::nullopt; }
    Result<void> set_property(std::string_view, std::string_view) override {
        return key_error(KeyStoreStatus::not_supported, "The property is not supported");
    }

private:
    Pkey key_;
    std::filesystem::path path_;
    bool persisted_;
};

// Maps key names to PEM files in one folder. Both ways to a key check the name first, because
// file_of puts it into the path unchecked.
class SoftProvider final : public KeyProvider {
public:
    explicit SoftProvider(std::filesystem::path folder) : folder_(std::move(folder)) {}

    Result<std::unique_ptr<StoredKey>> open_key(std::string_view name) override {
        if (!usable_key_name(name)) return key_error(KeyStoreStatus::not_supported, "Unusable key name");
        const auto path = file_of(name);
        auto read = read_key_file(path);
        if (!read) return std::move(read).error();
        // No file gives a successful result holding a null pointer, so callers must test the
        // pointer as well as the result.
        if (!*read) return std::unique_ptr<StoredKey>();
        std::string& pem = **read;
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        // The BIO reads straight from pem's buffer without copying it, so it is freed before that
        // buffer is wiped. The wipe comes before the check of key, so the text is also cleared
        // when parsing fails.
        bio.reset();
        OPENSSL_cleanse(pem.data(), pem.size());
        if (!key) {
            ERR_clear_error();
            return key_error(KeyStoreStatus::bad_key_file, "The key file is damaged");
        }
        return std::unique_ptr<StoredKey>(std::make_unique<SoftKey>(std::move(key), path, true));
    }

    Result<std::unique_ptr<StoredKey>> create_key(std::string_view algorithm, std::string_view name) override {
        if (algorithm != "ECDSA_P256") return key_error(KeyStoreStatus::not_supported, "Unsupported algorithm");
        if (!usable_key_name(name)) return key_error(KeyStoreStatus::not_supported, "Unusable key name");
        Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        if (!key) return crypto_error();
        // Nothing is written yet, and a name already in use is not noticed here: finalize reports
        // it, as create_key_file never replaces a file.
        return std::unique_ptr<StoredKey>(std::make_unique<SoftKey>(std::move(key), file_of(name), false));
    }

    std::optional<std::string> property(std::string_view) override { return std::nullopt; }

private:
    std::filesystem::path file_of(std::string_view name) const { return folder_ / (std::string(name) + ".pem"); }

    std::filesystem::path folder_;
};

}  // namespace

std::string keystore_error_text(std::uint32_t status, std::string_view message) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
    if (message.empty()) return code;
    return std::string(message) + " (" + code + ")";
}

// The errno lands in the low bits: ENOENT, 2 on Linux, gives 0x80070002.
std::uint32_t keystore_status_of_errno(int code) { return 0x80070000u + static_cast<std::uint32_t>(code); }

Result<std::unique_ptr<KeyProvider>> open_key_provider(KeyStorageKind kind, const KeyStoreLocation& location) {
    if (kind == KeyStorageKind::tpm) return open_tpm_provider(location);
    return std::unique_ptr<KeyProvider>(std::make_unique<SoftProvider>(location.soft_key_folder));
}

}  // namespace vy::platform
