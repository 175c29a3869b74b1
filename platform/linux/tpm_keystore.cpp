// The TPM key storage provider over the TPM 2.0 enhanced system API. Keys are made under the TPM's
// storage key (a primary key the TPM derives again from its owner seed on every open) and kept as the
// wrapped public and private parts in owner-only files "<name>.tpmkey"; only this TPM can load them.
// The endorsement key is derived from the endorsement seed with the standard RSA 2048 template.

#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/keystore.h"
#include "platform/linux/keystore_files.h"
#include "platform/linux/tpm_templates.h"

#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_rc.h>
#include <tss2/tss2_tctildr.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vy::platform {
namespace {

// Implements a key provider on a TPM 2.0: it derives primary keys from fixed templates, creates
// child keys under the storage key and reloads them from files. Opening the provider yields one
// connection that the provider and its keys share through a shared_ptr, so a key may outlive its
// provider. A key is either loaded from its file at once or starts unsaved, takes its properties,
// and exists in the TPM and on disk only after finalize. Signing, export, binding and activation
// all need the loaded handle. TPM objects and sessions made for a single step are flushed when
// that step ends.
constexpr std::uint32_t rsa_public_magic = 0x31415352;  // "RSA1"
constexpr std::string_view key_file_magic = "VYTPMKEY1";
constexpr std::uint32_t identity_key_usage = 8;

Error tss_error(TSS2_RC rc) { return Error(keystore_error_text(rc, Tss2_RC_Decode(rc))); }

// Owns one buffer that an ESAPI call allocates. out() passes the address of the pointer to the
// call and does not free an earlier value, so use each object for one call only. The destructor
// also runs on early returns, and p stays null when the call set nothing.
template <class T>
struct EsysPtr {
    T* p = nullptr;
    ~EsysPtr() { Esys_Free(p); }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// The TPM of this provider: its connection and the storage key loaded for the provider's life.
class Tpm {
public:
    // Takes over both contexts: after this the destructor closes them, and the caller must not
    // finalize either one itself.
    Tpm(TSS2_TCTI_CONTEXT* tcti, ESYS_CONTEXT* esys) : tcti_(tcti), esys_(esys) {}
    ~Tpm() {
        // The ESAPI context talks through the TCTI, so it has to go first. Esys_Finalize leaves a
        // TCTI supplied by the caller open, which is why that one is closed separately.
        Esys_Finalize(&esys_);
        Tss2_TctiLdr_Finalize(&tcti_);
    }
    // A copy would finalize the same two contexts a second time.
    Tpm(const Tpm&) = delete;
    Tpm& operator=(const Tpm&) = delete;

    ESYS_CONTEXT* esys() const { return esys_; }

private:
    TSS2_TCTI_CONTEXT* tcti_;
    ESYS_CONTEXT* esys_;
};

// The storage key, derived again for one step and flushed after it: TPMs hold only a few objects at a
// time, and a loaded child stays usable without its parent.
class StorageKey {
public:
    explicit StorageKey(ESYS_CONTEXT* esys) : esys_(esys) {}
    ~StorageKey() {
        // The handle is still ESYS_TR_NONE when handle() was never called or failed, and then
        // there is nothing to flush.
        if (handle_ != ESYS_TR_NONE) Esys_FlushContext(esys_, handle_);
    }
    StorageKey(const StorageKey&) = delete;
    StorageKey& operator=(const StorageKey&) = delete;
    Result<ESYS_TR> handle();

private:
    ESYS_CONTEXT* esys_;
    ESYS_TR handle_ = ESYS_TR_NONE;
};

// The TPM derives a primary key from its seed and this whole template, so a change to any field
// here gives a different storage key, and key files wrapped under the present one would no longer
// load.
TPM2B_PUBLIC storage_key_template() {
    TPM2B_PUBLIC t{};
    auto& a = t.publicArea;
    a.type = TPM2_ALG_ECC;
    a.nameAlg = TPM2_ALG_SHA256;
    a.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                         TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_NODA | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT;
    // A restricted decryption key acts as a parent, and a parent must name the symmetric cipher
    // that protects its children's private parts. The signing templates use TPM2_ALG_NULL here
    // instead.
    a.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_AES;
    a.parameters.eccDetail.symmetric.keyBits.aes = 128;
    a.parameters.eccDetail.symmetric.mode.aes = TPM2_ALG_CFB;
    a.parameters.eccDetail.scheme.scheme = TPM2_ALG_NULL;
    a.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
    a.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
    // The coordinates are zero bytes at full P-256 width. They are input to the derivation, so a
    // size of 0 would name another key than a size of 32.
    a.unique.ecc.x.size = 32;
    a.unique.ecc.y.size = 32;
    return t;
}

// The key signs digests computed outside the TPM, so it is left unrestricted. Its scheme is fixed
// to ECDSA with SHA-256, and the scheme that sign_digest passes has to agree with it.
TPM2B_PUBLIC device_key_template() {
    TPM2B_PUBLIC t{};
    auto& a = t.publicArea;
    a.type = TPM2_ALG_ECC;
    a.nameAlg = TPM2_ALG_SHA256;
    a.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                         TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_SIGN_ENCRYPT;
    a.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_NULL;
    a.parameters.eccDetail.scheme.scheme = TPM2_ALG_ECDSA;
    a.parameters.eccDetail.scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
    a.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
    a.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
    return t;
}

// An identity key: it signs only what the TPM itself produced (restricted).
TPM2B_PUBLIC identity_key_template(std::uint16_t bits) {
    TPM2B_PUBLIC t{};
    auto& a = t.publicArea;
    a.type = TPM2_ALG_RSA;
    a.nameAlg = TPM2_ALG_SHA256;
    a.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                         TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_SIGN_ENCRYPT;
    a.parameters.rsaDetail.symmetric.algorithm = TPM2_ALG_NULL;
    // A restricted signing key must carry its scheme in the template. binding() relies on this
    // when it passes a null scheme and lets the key's own apply.
    a.parameters.rsaDetail.scheme.scheme = TPM2_ALG_RSASSA;
    a.parameters.rsaDetail.scheme.details.rsassa.hashAlg = TPM2_ALG_SHA256;
    a.parameters.rsaDetail.keyBits = bits;
    // Zero is the TPM's way of writing the default exponent 65537; rsa_public_blob turns it back
    // into the real number.
    a.parameters.rsaDetail.exponent = 0;
    return t;
}

// Makes a primary key in the given hierarchy and returns its transient handle, which the caller
// must flush. The public part and creation outputs are not requested; a caller that wants the
// public part reads it through the handle, as the provider's property() does.
Result<ESYS_TR> create_primary(ESYS_CONTEXT* esys, ESYS_TR hierarchy, const TPM2B_PUBLIC& tmpl) {
    const TPM2B_SENSITIVE_CREATE sensitive{};
    const TPM2B_DATA outside{};
    const TPML_PCR_SELECTION pcrs{};
    ESYS_TR handle = ESYS_TR_NONE;
    const TSS2_RC rc = Esys_CreatePrimary(esys, hierarchy, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive,
                                          &tmpl, &outside, &pcrs, &handle, nullptr, nullptr, nullptr, nullptr);
    if (rc != TSS2_RC_SUCCESS) return tss_error(rc);
    return handle;
}

// Derives the key on the first call and returns the same handle afterwards. The handle is valid
// only while this object lives. A failure is not remembered, so another call tries the derivation
// again.
Result<ESYS_TR> StorageKey::handle() {
    if (handle_ != ESYS_TR_NONE) return handle_;
    auto made = create_primary(esys_, ESYS_TR_RH_OWNER, storage_key_template());
    if (made) handle_ = *made;
    return made;
}

// The endorsement key, made again from the endorsement seed: the same key every time.
Result<ESYS_TR> endorsement_key(ESYS_CONTEXT* esys) {
    return create_primary(esys, ESYS_TR_RH_ENDORSEMENT, endorsement_key_template());
}

// Builds six little-endian 32-bit words (magic, key bits, exponent length, modulus length, two
// zeros), then the exponent and the modulus, both big-endian. With a 2048-bit key and exponent
// 65537 that is 24 + 3 + 256 = 283 bytes.
std::string rsa_public_blob(const TPM2B_PUBLIC& pub) {
    const auto& rsa = pub.publicArea.parameters.rsaDetail;
    const std::uint32_t e = rsa.exponent == 0 ? 65537 : rsa.exponent;
    std::string exponent;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto b = static_cast<char>((e >> shift) & 0xFF);
        // Drops leading zero bytes but keeps inner ones: 65537 is 00 01 00 01, the first byte is
        // skipped while the string is empty, and 01 00 01 remains.
        if (!exponent.empty() || b != 0) exponent.push_back(b);
    }
    const auto& modulus = pub.publicArea.unique.rsa;
    std::string blob;
    put_u32le(blob, rsa_public_magic);
    put_u32le(blob, rsa.keyBits);
    put_u32le(blob, static_cast<std::uint32_t>(exponent.size()));
    put_u32le(blob, modulus.size);
    put_u32le(blob, 0);
    put_u32le(blob, 0);
    blob += exponent;
    blob.append(reinterpret_cast<const char*>(modulus.buffer), modulus.size);
    return blob;
}

// Widens each byte with a zero high byte, which is correct UTF-16 for ASCII input only. No
// terminator is added: the seven characters of "TPM-2.0" give 14 bytes.
std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

std::optional<std::uint32_t> u32le_value(std::string_view bytes) {
    if (bytes.size() != 4) return std::nullopt;
    std::uint32_t v = 0;
    // Goes from the highest byte down: 00 08 00 00 gives 0, 0, 8 and then 8 * 256 + 0 = 2048. The
    // cast to an unsigned byte keeps values from 0x80 up from being sign-extended over the higher
    // bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    return v;
}

Error not_supported(std::string_view what) { return key_error(KeyStoreStatus::not_supported, what); }

// The parts of a TPM key kept on disk.
struct WrappedKey {
    TPM2B_PUBLIC pub{};
    TPM2B_PRIVATE priv{};
    TPM2B_CREATION_DATA creation_data{};
    TPM2B_DIGEST creation_hash{};
    TPMT_TK_CREATION creation_ticket{};
};

template <class T, class F>
bool marshal(std::string& out, const T& value, F fn) {
    // The marshalled form is packed and takes its sized buffers at their used length, so the size
    // of the structure plus some slack holds it. Only the offset bytes actually written are
    // appended.
    std::uint8_t buf[sizeof(T) + 16];
    std::size_t offset = 0;
    if (fn(&value, buf, sizeof buf, &offset) != TSS2_RC_SUCCESS) return false;
    out.append(reinterpret_cast<const char*>(buf), offset);
    return true;
}

// Reads one structure at offset and moves offset past it, so successive calls walk through the
// same input. The full input size is passed each time because offset counts from its start.
template <class T, class F>
bool unmarshal(std::string_view in, std::size_t& offset, T& value, F fn) {
    return fn(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), &offset, &value) == TSS2_RC_SUCCESS;
}

// The order of the five parts is the file format and must match decode. A change of order or magic
// makes existing key files unreadable, and open_key then reports them as damaged.
std::optional<std::string> encode(const WrappedKey& k) {
    std::string out(key_file_magic);
    if (!marshal(out, k.pub, Tss2_MU_TPM2B_PUBLIC_Marshal) || !marshal(out, k.priv, Tss2_MU_TPM2B_PRIVATE_Marshal) ||
        !marshal(out, k.creation_data, Tss2_MU_TPM2B_CREATION_DATA_Marshal) ||
        !marshal(out, k.creation_hash, Tss2_MU_TPM2B_DIGEST_Marshal) ||
        !marshal(out, k.creation_ticket, Tss2_MU_TPMT_TK_CREATION_Marshal)) {
        return std::nullopt;
    }
    return out;
}

std::optional<WrappedKey> decode(std::string_view in) {
    // Input shorter than the magic is handled too: substr then returns what there is, and the
    // comparison fails.
    if (in.substr(0, key_file_magic.size()) != key_file_magic) return std::nullopt;
    WrappedKey k;
    std::size_t offset = key_file_magic.size();
    // The last condition demands that the five parts use up the input exactly, so a file with
    // trailing bytes is refused as well as a truncated one.
    if (!unmarshal(in, offset, k.pub, Tss2_MU_TPM2B_PUBLIC_Unmarshal) ||
        !unmarshal(in, offset, k.priv, Tss2_MU_TPM2B_PRIVATE_Unmarshal) ||
        !unmarshal(in, offset, k.creation_data, Tss2_MU_TPM2B_CREATION_DATA_Unmarshal) ||
        !unmarshal(in, offset, k.creation_hash, Tss2_MU_TPM2B_DIGEST_Unmarshal) ||
        !unmarshal(in, offset, k.creation_ticket, Tss2_MU_TPMT_TK_CREATION_Unmarshal) || offset != in.size()) {
        return std::nullopt;
    }
    return k;
}

// handle_ tells the two states apart: ESYS_TR_NONE means not yet saved, anything else means loaded
// in the TPM. finalize is the only step from the first to the second, and an opened key starts in
// the second.
class TpmKey final : public StoredKey {
public:
    // A persisted key, loaded.
    TpmKey(std::shared_ptr<Tpm> tpm, WrappedKey wrapped, ESYS_TR handle)
        : tpm_(std::move(tpm)), wrapped_(wrapped), handle_(handle) {}
    // A key still to be made by finalize.
    TpmKey(std::shared_ptr<Tpm> tpm, std::string algorithm, std::filesystem::path path)
        : tpm_(std::move(tpm)), algorithm_(std::move(algorithm)), path_(std::move(path)) {}
    ~TpmKey() override {
        // The body runs before the members are destroyed, so tpm_ still holds the connection open
        // for this flush, even when this key is its last owner.
        if (handle_ != ESYS_TR_NONE) Esys_FlushContext(tpm_->esys(), handle_);
        OPENSSL_cleanse(activated_.data(), activated_.size());
    }

    Result<void> finalize() override {
        // Makes a repeated call harmless and also covers a key that was opened from its file,
        // which has neither algorithm nor path.
        if (handle_ != ESYS_TR_NONE) return ok();
        TPM2B_PUBLIC tmpl;
        if (algorithm_ == "ECDSA_P256") {
            tmpl = device_key_template();
        } else if (usage_ == identity_key_usage) {
            tmpl = identity_key_template(static_cast<std::uint16_t>(bits_));
        } else {
            return not_supported("Only identity keys are made with the RSA algorithm");
        }
        const TPM2B_SENSITIVE_CREATE sensitive{};
        const TPM2B_DATA outside{};
        const TPML_PCR_SELECTION pcrs{};
        EsysPtr<TPM2B_PRIVATE> priv;
        EsysPtr<TPM2B_PUBLIC> pub;
        EsysPtr<TPM2B_CREATION_DATA> data;
        EsysPtr<TPM2B_DIGEST> hash;
        EsysPtr<TPMT_TK_CREATION> ticket;
        // One storage key serves both the creation and the load that follows; as a local it is
        // flushed on whichever return is taken.
        StorageKey storage(tpm_->esys());
        auto srk = storage.handle();
        if (!srk) return std::move(srk).error();
        // Esys_Create only returns the wrapped parts and leaves nothing loaded, so Esys_Load below
        // is needed to get a usable handle.
        TSS2_RC rc = Esys_Create(tpm_->esys(), *srk, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive,
                                 &tmpl, &outside, &pcrs, priv.out(), pub.out(), data.out(), hash.out(), ticket.out());
        if (rc != TSS2_RC_SUCCESS) return tss_error(rc);
        WrappedKey k{*pub.p, *priv.p, *data.p, *hash.p, *ticket.p};
        const auto bytes = encode(k);
        if (!bytes) return key_error(KeyStoreStatus::crypto_failed, "The key could not be encoded");
        // The key's folder is the configuration folder: it holds secrets.
        if (auto made = create_folder_tree(path_.parent_path(), FolderAccess::owner_only); !made)
            return errno_error(made.error().os_code());
        if (auto r = create_key_file(path_, *bytes); !r) return r;
        ESYS_TR handle = ESYS_TR_NONE;
        rc = Esys_Load(tpm_->esys(), *srk, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &k.priv, &k.pub,
                       &handle);
        if (rc != TSS2_RC_SUCCESS) return tss_error(rc);
        // Set only after the load has succeeded. On any earlier return handle_ is still
        // ESYS_TR_NONE, so the methods that need a saved key go on refusing.
        wrapped_ = k;
        handle_ = handle;
        return ok();
    }

    Result<std::string> export_public_blob() override {
        if (handle_ == ESYS_TR_NONE) return not_supported("The key is not saved yet");
        const auto& a = wrapped_.pub.publicArea;
        if (a.type != TPM2_ALG_ECC) return not_supported("The key is not an elliptic-curve key");
        const auto& x = a.unique.ecc.x;
        const auto& y = a.unique.ecc.y;
        const std::size_t n = 32;
        // Must come before the padding: the sizes are unsigned, so n - x.size would wrap to a huge
        // count for a longer coordinate.
        if (x.size > n || y.size > n) return not_supported("The key is not a P-256 key");
        std::string blob;
        put_u32le(blob, ecdsa_p256_public_magic);
        put_u32le(blob, static_cast<std::uint32_t>(n));
        // Coordinates are padded on the left to a fixed width, so a 31-byte x gets one zero byte
        // in front. The blob is thus 8 header bytes and 2 * 32 bytes of coordinates, 72 in all.
        blob.append(n - x.size, '\0');
        blob.append(reinterpret_cast<const char*>(x.buffer), x.size);
        blob.append(n - y.size, '\0');
        blob.append(reinterpret_cast<const char*>(y.buffer), y.size);
        return blob;
    }

    // Signs a digest the caller has already computed and returns r followed by s, each padded on
    // the left to 32 bytes. The result is 64 raw bytes, not a DER structure.
    Result<std::string> sign_digest(std::string_view digest) override {
        if (handle_ == ESYS_TR_NONE) return not_supported("The key is not saved yet");
        if (wrapped_.pub.publicArea.type != TPM2_ALG_ECC) return not_supported("The key does not sign with ECDSA");
        TPM2B_DIGEST d{};
        if (digest.size() > sizeof d.buffer) return not_supported("The digest is too long");
        d.size = static_cast<UINT16>(digest.size());
        std::memcpy(d.buffer, digest.data(), digest.size());
        TPMT_SIG_SCHEME scheme{};
        scheme.scheme = TPM2_ALG_ECDSA;
        scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
        // This is the null ticket, which says that the TPM did not compute the digest itself. Only
        // an unrestricted key accepts it, as the device key is.
        TPMT_TK_HASHCHECK validation{};
        validation.tag = TPM2_ST_HASHCHECK;
        validation.hierarchy = TPM2_RH_NULL;
        EsysPtr<TPMT_SIGNATURE> sig;
        const TSS2_RC rc = Esys_Sign(tpm_->esys(), handle_, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &d, &scheme,
                                     &validation, sig.out());
        if (rc != TSS2_RC_SUCCESS) return tss_error(rc);
        const auto& r = sig->signature.ecdsa.signatureR;
        const auto& s = sig->signature.ecdsa.signatureS;
        if (r.size > 32 || s.size > 32) return key_error(KeyStoreStatus::crypto_failed, "Unexpected signature");
        std::string out;
        out.append(32 - r.size, '\0');
        out.append(reinterpret_cast<const char*>(r.buffer), r.size);
        out.append(32 - s.size, '\0');
        out.append(reinterpret_cast<const char*>(s.buffer), s.size);
        return out;
    }

    std::optional<std::string> property(std::string_view name) override {
        if (name == "PCP_TPM12_IDBINDING") return binding();
        // The credential is returned only after a successful activation; until then the property
        // counts as absent.
        if (name == "PCP_TPM12_IDACTIVATION" && activated_ready_) return activated_;
        return std::nullopt;
    }

    // Length and usage shape the template, so they are accepted only before finalize and only for
    // RSA. Activation needs the loaded key and is accepted only after it. The usage value is
    // stored as given and judged in finalize.
    Result<void> set_property(std::string_view name, std::string_view value) override {
        if (handle_ == ESYS_TR_NONE && (name == "Length" || name == "PCP_KEY_USAGE_POLICY")) {
            const auto v = u32le_value(value);
            if (!v || algorithm_ != "RSA") return not_supported("The property does not fit this key");
            if (name == "Length") {
                if (*v != 2048) return not_supported("Unsupported key length");
                bits_ = *v;
            } else {
                usage_ = *v;
            }
            return ok();
        }
        if (handle_ != ESYS_TR_NONE && name == "PCP_TPM12_IDACTIVATION") return activate(value);
        return not_supported("The property is not supported");
    }

private:
    // The TPM's statement that it made this key itself: the key's public part, its creation data, the
    // creation attestation and the key's own signature over it.
    std::optional<std::string> binding() {
        if (handle_ == ESYS_TR_NONE || wrapped_.pub.publicArea.type != TPM2_ALG_RSA) return std::nullopt;
        const TPM2B_DATA qualifying{};
        TPMT_SIG_SCHEME scheme{};
        scheme.scheme = TPM2_ALG_NULL;
        EsysPtr<TPM2B_ATTEST> attest;
        EsysPtr<TPMT_SIGNATURE> sig;
        // The key is passed twice, as the signer and as the object certified. The TPM checks the
        // stored hash and ticket against the key, so values from another key's creation make the
        // call fail.
        const TSS2_RC rc = Esys_CertifyCreation(tpm_->esys(), handle_, handle_, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                                                ESYS_TR_NONE, &qualifying, &wrapped_.creation_hash, &scheme,
                                                &wrapped_.creation_ticket, attest.out(), sig.out());
        if (rc != TSS2_RC_SUCCESS) return std::nullopt;
        std::string out;
        // The four parts follow each other with no header or count, so a reader must take them in
        // this order. The wrapped private part is left out.
        if (!marshal(out, wrapped_.pub, Tss2_MU_TPM2B_PUBLIC_Marshal) ||
            !marshal(out, wrapped_.creation_data, Tss2_MU_TPM2B_CREATION_DATA_Marshal) ||
            !marshal(out, *attest.p, Tss2_MU_TPM2B_ATTEST_Marshal) ||
            !marshal(out, *sig.p, Tss2_MU_TPMT_SIGNATURE_Marshal)) {
            return std::nullopt;
        }
        return out;
    }

    // The blob is a credential (TPM2B_ID_OBJECT) and its encrypted seed (TPM2B_ENCRYPTED_SECRET), made for
    // this key's name and the endorsement key; the TPM gives the credential back only to that pair.
    Result<void> activate(std::string_view blob) {
        // Unpacks the blob, derives the endorsement key, satisfies its policy in a session and has
        // the TPM release the credential, which property() then hands out. A failed attempt leaves
        // the result of an earlier one in place.
        TPM2B_ID_OBJECT credential{};
        TPM2B_ENCRYPTED_SECRET secret{};
        std::size_t offset = 0;
        if (!unmarshal(blob, offset, credential, Tss2_MU_TPM2B_ID_OBJECT_Unmarshal) ||
            !unmarshal(blob, offset, secret, Tss2_MU_TPM2B_ENCRYPTED_SECRET_Unmarshal) || offset != blob.size()) {
            return key_error(KeyStoreStatus::not_supported, "The activation blob is malformed");
        }
        ESYS_CONTEXT* esys = tpm_->esys();
        auto ek = endorsement_key(esys);
        if (!ek) return std::move(ek).error();
        TPMT_SYM_DEF symmetric{};
        symmetric.algorithm = TPM2_ALG_NULL;
        ESYS_TR session = ESYS_TR_NONE;
        // A real policy session is needed, as a trial session cannot authorize a command. Its
        // SHA-256 must equal the endorsement key's name algorithm, or the policy digests could not
        // match.
        TSS2_RC rc = Esys_StartAuthSession(esys, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE,
                                           nullptr, TPM2_SE_POLICY, &symmetric, TPM2_ALG_SHA256, &session);
        if (rc == TSS2_RC_SUCCESS) {
            // Brings the session's policy digest to the value stored as authPolicy in
            // endorsement_key_template. The endorsement key does not allow plain authorization, so
            // without this step the TPM would refuse its use.
            rc = Esys_PolicySecret(esys, ESYS_TR_RH_ENDORSEMENT, session, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                                   nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        }
        EsysPtr<TPM2B_DIGEST> out;
        // Errors travel on in rc instead of returning at once, so that the session and the
        // endorsement key are flushed below on every outcome.
        if (rc == TSS2_RC_SUCCESS) {
            // The two authorizations follow the order of the two handles: the password session is
            // for this key, the policy session for the endorsement key.
            rc = Esys_ActivateCredential(esys, handle_, *ek, ESYS_TR_PASSWORD, session, ESYS_TR_NONE, &credential,
                                         &secret, out.out());
        }
        // The session is made to continue after the command, so it stays in the TPM on success as well; a
        // TPM without a resource manager has only a few session slots for every later activation.
        if (session != ESYS_TR_NONE) Esys_FlushContext(esys, session);
        Esys_FlushContext(esys, *ek);
        if (rc != TSS2_RC_SUCCESS) return tss_error(rc);
        // The old credential is wiped before the assignment, which could otherwise move to a new
        // buffer and release the old one with its contents intact.
        OPENSSL_cleanse(activated_.data(), activated_.size());
        activated_.assign(reinterpret_cast<const char*>(out->buffer), out->size);
        // The library's buffer holds the credential in the clear, and EsysPtr frees it without
        // wiping.
        OPENSSL_cleanse(out->buffer, sizeof out->buffer);
        activated_ready_ = true;
        return ok();
    }

    std::shared_ptr<Tpm> tpm_;
    std::string algorithm_;
    std::filesystem::path path_;
    std::uint32_t bits_ = 2048;
    std::uint32_t usage_ = 0;
    WrappedKey wrapped_{};
    ESYS_TR handle_ = ESYS_TR_NONE;
    std::string activated_;
    bool activated_ready_ = false;
};

// Maps key names to files in one folder and hands out TpmKey objects. It holds no endorsement or
// storage key between calls; each call that needs one derives it again.
class TpmProvider final : public KeyProvider {
public:
    TpmProvider(std::shared_ptr<Tpm> tpm, std::filesystem::path folder)
        : tpm_(std::move(tpm)), folder_(std::move(folder)) {}

    Result<std::unique_ptr<StoredKey>> open_key(std::string_view name) override {
        if (!usable_key_name(name)) return not_supported("Unusable key name");
        auto bytes = read_key_file(file_of(name));
        if (!bytes) return std::move(bytes).error();
        // No key of that name is not an error: the result is a success holding a null pointer, so
        // callers must test the pointer as well as the result.
        if (!*bytes) return std::unique_ptr<StoredKey>();
        auto wrapped = decode(**bytes);
        if (!wrapped) return key_error(KeyStoreStatus::bad_key_file, "The key file is damaged");
        StorageKey storage(tpm_->esys());
        auto srk = storage.handle();
        if (!srk) return std::move(srk).error();
        ESYS_TR handle = ESYS_TR_NONE;
        const TSS2_RC rc = Esys_Load(tpm_->esys(), *srk, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                                     &wrapped->priv, &wrapped->pub, &handle);
        if (rc != TSS2_RC_SUCCESS) return tss_error(rc);
        return std::unique_ptr<StoredKey>(std::make_unique<TpmKey>(tpm_, *wrapped, handle));
    }

    // Only checks the arguments and records them. Nothing is made in the TPM or on disk before
    // finalize, so a key dropped earlier leaves no trace.
    Result<std::unique_ptr<StoredKey>> create_key(std::string_view algorithm, std::string_view name) override {
        if (algorithm != "ECDSA_P256" && algorithm != "RSA") return not_supported("Unsupported algorithm");
        if (!usable_key_name(name)) return not_supported("Unusable key name");
        return std::unique_ptr<StoredKey>(std::make_unique<TpmKey>(tpm_, std::string(algorithm), file_of(name)));
    }

    std::optional<std::string> property(std::string_view name) override {
        if (name == "PCP_EKPUB") {
            auto ek = endorsement_key(tpm_->esys());
            if (!ek) return std::nullopt;
            EsysPtr<TPM2B_PUBLIC> pub;
            const TSS2_RC rc = Esys_ReadPublic(tpm_->esys(), *ek, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, pub.out(),
                                               nullptr, nullptr);
            // Flushed before rc is looked at, so that a failed read does not leave the endorsement
            // key loaded.
            Esys_FlushContext(tpm_->esys(), *ek);
            if (rc != TSS2_RC_SUCCESS) return std::nullopt;
            return rsa_public_blob(*pub.p);
        }
        if (name == "PCP_PLATFORM_TYPE") return utf16le("TPM-2.0");
        return std::nullopt;
    }

private:
    // The name becomes part of a path unchanged, so callers must pass it through usable_key_name
    // first, as open_key and create_key do.
    std::filesystem::path file_of(std::string_view name) const { return folder_ / (std::string(name) + ".tpmkey"); }

    std::shared_ptr<Tpm> tpm_;
    std::filesystem::path folder_;
};

// TPM2TOOLS_TCTI when set, else the kernel's resource manager; nothing when neither is there.
std::optional<std::string> tcti_config() {
    // A variable that is set but empty counts as unset and falls through to the device.
    if (auto conf = env_var("TPM2TOOLS_TCTI"); conf && !conf->empty()) return conf;
    // Both directions are asked for because commands are written to the device and answers read
    // from it. A device this user may not open is treated as no TPM.
    if (::access("/dev/tpmrm0", R_OK | W_OK) == 0) return std::string("device:/dev/tpmrm0");
    return std::nullopt;
}

}  // namespace

// Every field, the policy and the zeroed modulus included, feeds the derivation, so any change
// gives a different endorsement key. User authorization is left out of the attributes, so using
// the key takes the policy session that activate() sets up.
TPM2B_PUBLIC endorsement_key_template() {
    // The policy digest of PolicySecret(endorsement hierarchy): the standard EK's admin policy.
    static constexpr std::uint8_t policy[32] = {0x83, 0x71, 0x97, 0x67, 0x44, 0x84, 0xB3, 0xF8, 0x1A, 0x90, 0xCC,
                                                0x8D, 0x46, 0xA5, 0xD7, 0x24, 0xFD, 0x52, 0xD7, 0x6E, 0x06, 0x52,
                                                0x0B, 0x64, 0xF2, 0xA1, 0xDA, 0x1B, 0x33, 0x14, 0x69, 0xAA};
    TPM2B_PUBLIC t{};
    auto& a = t.publicArea;
    a.type = TPM2_ALG_RSA;
    a.nameAlg = TPM2_ALG_SHA256;
    a.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                         TPMA_OBJECT_ADMINWITHPOLICY | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT;
    a.authPolicy.size = sizeof policy;
    std::memcpy(a.authPolicy.buffer, policy, sizeof policy);
    a.parameters.rsaDetail.symmetric.algorithm = TPM2_ALG_AES;
    a.parameters.rsaDetail.symmetric.keyBits.aes = 128;
    a.parameters.rsaDetail.symmetric.mode.aes = TPM2_ALG_CFB;
    a.parameters.rsaDetail.scheme.scheme = TPM2_ALG_NULL;
    a.parameters.rsaDetail.keyBits = 2048;
    a.parameters.rsaDetail.exponent = 0;
    // 2048 bits are 256 bytes, left at zero here; a size of 0 would be another template and so
    // another key.
    a.unique.rsa.size = 256;
    return t;
}

// Connects, then proves the TPM usable by deriving the storage key once; that trial key is flushed
// at once and only its success counts. A missing TPM gives no_tpm, other failures the TPM
// library's error.
Result<std::unique_ptr<KeyProvider>> open_tpm_provider(const KeyStoreLocation& location) {
    const auto conf = tcti_config();
    if (!conf) return key_error(KeyStoreStatus::no_tpm, "No TPM is available");
    TSS2_TCTI_CONTEXT* tcti = nullptr;
    TSS2_RC rc = Tss2_TctiLdr_Initialize(conf->c_str(), &tcti);
    if (rc != TSS2_RC_SUCCESS) return tss_error(rc);
    ESYS_CONTEXT* esys = nullptr;
    rc = Esys_Initialize(&esys, tcti, nullptr);
    if (rc != TSS2_RC_SUCCESS) {
        // No Tpm object owns the TCTI yet, so it is closed by hand. From the make_shared below on,
        // an early return closes both contexts through the destructor.
        Tss2_TctiLdr_Finalize(&tcti);
        return tss_error(rc);
    }
    auto tpm = std::make_shared<Tpm>(tcti, esys);
    // The provider opens only when the TPM answers and can derive its storage key.
    if (auto srk = StorageKey(esys).handle(); !srk) return std::move(srk).error();
    return std::unique_ptr<KeyProvider>(std::make_unique<TpmProvider>(std::move(tpm), location.soft_key_folder));
}

}  // namespace vy::platform
