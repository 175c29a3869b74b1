#pragma once
// The system's store of generic credentials: one secret per target name, written, read, deleted and listed.
// Here it is the Secret Service on the user's session bus; it refuses when no service answers or when the
// collection that would hold the entry is locked (the only prompt is the keyring's own window for making a
// missing default collection, and only for a write that asks for it).

#include "records/error.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vy::platform {

// Status codes of credential-store failures, shown in the platform's error text as "0x%08X".
enum class CredentialStatus : std::uint32_t {
    not_found = 0x80070490,       // no entry under that target
    unavailable = 0xA0C10001,     // no Secret Service answers on the session bus
    locked = 0xA0C10002,          // the collection is locked and would have to prompt
    invalid_text = 0xA0C10003,    // a target or user name that is not valid UTF-8
    failed = 0xA0C10004,          // any other refusal of the service
    no_collection = 0xA0C10005,   // the keyring has no default collection to hold a new entry
    dismissed = 0xA0C10006,       // the user cancelled the keyring's window, or the keyring refused to ask
    prompt_timeout = 0xA0C10007,  // no one answered the keyring's window within keyring_prompt_limit
};

// How long a write waits for the user to answer the keyring's window before it closes the window and refuses.
inline constexpr std::chrono::milliseconds keyring_prompt_limit{std::chrono::minutes(2)};
// For tests: another limit for the lifetime of the object.
class ScopedKeyringPromptLimit {
public:
    explicit ScopedKeyringPromptLimit(std::chrono::milliseconds limit);
    ~ScopedKeyringPromptLimit();
    ScopedKeyringPromptLimit(const ScopedKeyringPromptLimit&) = delete;
    ScopedKeyringPromptLimit& operator=(const ScopedKeyringPromptLimit&) = delete;
};

// Whether a write may have the keyring make its default collection when it has none. Making one asks the
// user for the new collection's password in the keyring's own window, so only a write the user asked for
// may do it; a cancelled or unanswered window is a refusal (dismissed, prompt_timeout).
enum class MissingCollection { refuse, create };

// "<message> (0xXXXXXXXX)", or the status alone in that form when there is no message.
std::string credential_error_text(CredentialStatus status, std::string_view message);
// A refusal of the store: the text above, the status carried as the error's kind.
Error credential_error(CredentialStatus status, std::string_view message);
// The status of a refusal made by credential_error, also under wraps; `failed` for any other error.
CredentialStatus credential_status_of(const Error& error);

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Creates or replaces the entry of `target`, in the keyring's default collection. The store keeps its
    // own copy of `secret`. Errors carry the platform's error text.
    virtual Result<void> write(std::string_view target, std::string_view user_name, std::string_view secret,
                               MissingCollection missing = MissingCollection::refuse) = 0;
    // The secret bytes of `target`, exactly as written; not_found when there is none.
    virtual Result<std::string> read(std::string_view target) = 0;
    // Deletes the entry of `target`; not_found when there is none.
    virtual Result<void> remove(std::string_view target) = 0;
    // The targets that match `filter`: an exact name, or a prefix followed by "*". In the store's order.
    virtual Result<std::vector<std::string>> enumerate(std::string_view filter) = 0;
};

// The Secret Service of the current session. Every call connects afresh, so a keyring that restarts
// while the launcher runs is found again; losing the bus never ends the process.
// Its entries lie in `keyring_namespace`: without one, the launcher's own, which every launcher of this user
// finds; with one, entries of their own that no store of another namespace reads, lists, replaces or removes,
// whatever their targets.
CredentialStore& system_credential_store(std::string_view keyring_namespace = {});

}  // namespace vy::platform
