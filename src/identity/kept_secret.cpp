#include "src/identity/kept_secret.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/protect.h"
#include "platform/regular_file.h"
#include "records/unicode_text.h"
#include "src/identity/session.h"

#include <openssl/crypto.h>

#include <array>

namespace vy {
namespace {

namespace fs = std::filesystem;

// What a removal the keyring did not take leaves at the secret's file. No secret's protected form and no
// token (base64url and dots) reads so.
constexpr std::string_view removal_mark = "vy-removed-v1\n";
constexpr std::uint64_t secret_file_limit = 64 * 1024;

void wipe(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

// What lies at a secret's file, read once.
struct FileReading {
    bool mark = false;
    std::optional<std::string> secret;
};

FileReading read_at(const fs::path& path, bool plain_too) {
    auto content = platform::read_regular_file(path, secret_file_limit);
    if (!content) return {};
    if (*content == removal_mark) return {true, std::nullopt};
    std::optional<std::string> secret = platform::unprotect(*content);
    if (!secret && plain_too) secret = *content;
    wipe(*content);
    if (secret && !text::is_valid_utf8(*secret)) {
        wipe(*secret);
        return {};
    }
    return {false, std::move(secret)};
}

// The secret as its readers take it: a token trimmed, a blank one none; every other copy is wiped.
std::optional<std::string> usable(const SecretHome& home, std::optional<std::string> secret) {
    if (!secret || !home.token) return secret;
    std::string token = text::trim_white_space(*secret);
    wipe(*secret);
    if (token.empty()) return std::nullopt;
    return token;
}

// The mark removed while it is the mark that was read: a secret a keep put at the name since stays.
void discard_mark(const fs::path& path) {
    auto folder = platform::Folder::open(path.parent_path());
    if (!folder) return;
    const std::string name = path.filename().native();
    auto file = folder->open_reading(name);
    if (!file) return;
    std::array<char, removal_mark.size() + 1> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        auto n = file->read(std::span<char>(bytes).subspan(got));
        if (!n || *n == 0) break;
        got += *n;
    }
    if (std::string_view(bytes.data(), got) == removal_mark) (void)folder->discard(*file, name);
}

// The removal tried again; once the keyring has no entry the mark goes. True when it has gone.
bool clear_removal_mark(platform::CredentialStore& store, const SecretHome& home) {
    if (auto r = store.remove(home.target);
        !r && platform::credential_status_of(r.error()) != platform::CredentialStatus::not_found) {
        return false;
    }
    discard_mark(home.file);
    return true;
}

}  // namespace

std::string_view secret_place_name(SecretPlace place) { return place == SecretPlace::owner_file ? "file" : "keyring"; }

std::optional<std::string> read_secret_file(const fs::path& path, bool plain_too) {
    return read_at(path, plain_too).secret;
}

Result<SecretPlace, KeepFailure> keep_secret(platform::CredentialStore& store, const SecretHome& home,
                                             std::string_view secret) {
    // Every keep follows something the player did (a sign-in, a save), so the keyring may ask in its window.
    if (cred_write(store, home.target, home.user_name, secret, platform::MissingCollection::create)) {
        auto removed = platform::remove_secret_file(home.file);
        if (removed) return SecretPlace::keyring;
        // What is read first stays: an older secret, or a removal mark, would stand for this one at every
        // later look, so the keep is taken back. What no read takes a secret from (a folder) is left alone.
        FileReading left = read_at(home.file, home.token);
        auto older = usable(home, std::move(left.secret));
        const bool stands = left.mark || older;
        if (older) wipe(*older);
        if (!stands) return SecretPlace::keyring;
        (void)store.remove(home.target);
        return KeepFailure{KeepFailure::Kind::older_left, std::move(removed).error()};
    }
    if (auto written = platform::write_protected_file(home.file, secret); !written) {
        return KeepFailure{KeepFailure::Kind::not_kept, std::move(written).error()};
    }
    // Usually there is none; a keyring that is away keeps its older entry, which the file stands over.
    (void)store.remove(home.target);
    return SecretPlace::owner_file;
}

FoundSecret find_secret(platform::CredentialStore& store, const SecretHome& home) {
    using Source = FoundSecret::Source;
    FileReading at_file = read_at(home.file, home.token);
    if (at_file.mark) return {clear_removal_mark(store, home) ? Source::none : Source::removed, {}};
    if (auto secret = usable(home, std::move(at_file.secret))) return {Source::file, std::move(*secret)};
    if (auto secret = usable(home, cred_read(store, home.target))) return {Source::keyring, std::move(*secret)};
    return {};
}

Removal retry_removal(platform::CredentialStore& store, const SecretHome& home) {
    if (!read_at(home.file, home.token).mark) return Removal::none;
    return clear_removal_mark(store, home) ? Removal::taken : Removal::pending;
}

Result<ForgottenSecret, ForgetFailure> forget_secret(platform::CredentialStore& store, const SecretHome& home) {
    auto removed = cred_delete(store, home.target);
    if (!removed && platform::credential_status_of(removed.error()) != platform::CredentialStatus::not_found) {
        // The keyring may still hold it: the mark, put over whatever the file held, stands for the removal.
        if (!platform::write_private_file(home.file, removal_mark)) {
            return ForgetFailure{ForgetFailure::Kind::keyring_kept, std::move(removed).error()};
        }
        return ForgottenSecret{true, std::move(removed).error(), true};
    }
    ForgottenSecret forgotten{removed.ok(), std::nullopt, false};
    if (!removed) forgotten.keyring_refusal = std::move(removed).error();
    if (platform::is_missing(home.file)) return forgotten;
    auto secret = usable(home, read_at(home.file, home.token).secret);
    const bool file_held = secret.has_value();
    if (secret) wipe(*secret);
    // A file that still holds the secret would be read first; a mark or a blank file left is harmless.
    if (auto gone = platform::remove_secret_file(home.file); !gone && file_held) {
        return ForgetFailure{ForgetFailure::Kind::file_left, std::move(gone).error()};
    }
    forgotten.held |= file_held;
    return forgotten;
}

}  // namespace vy
