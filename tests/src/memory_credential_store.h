#pragma once
// A credential store in memory for the logic above the system's store, with refusals that tests set per
// operation. The real store is covered by the Secret Service tests of the platform layer.

#include "platform/credentials.h"

#include <map>
#include <optional>
#include <string>

namespace vy::test {

class MemoryCredentialStore final : public platform::CredentialStore {
public:
    struct Entry {
        std::string user_name;
        std::string secret;
    };

    // When set, the operation fails with this platform error text and changes nothing.
    std::optional<std::string> refuse_write, refuse_read, refuse_remove, refuse_enumerate;
    std::map<std::string, Entry> entries;
    int writes = 0;

    Result<void> write(std::string_view target, std::string_view user_name, std::string_view secret) override {
        ++writes;
        if (refuse_write) return Error(*refuse_write);
        entries[std::string(target)] = Entry{std::string(user_name), std::string(secret)};
        return ok();
    }
    Result<std::string> read(std::string_view target) override {
        if (refuse_read) return Error(*refuse_read);
        auto it = entries.find(std::string(target));
        if (it == entries.end()) return Error(not_found());
        return it->second.secret;
    }
    Result<void> remove(std::string_view target) override {
        if (refuse_remove) return Error(*refuse_remove);
        if (entries.erase(std::string(target)) == 0) return Error(not_found());
        return ok();
    }
    Result<std::vector<std::string>> enumerate(std::string_view filter) override {
        if (refuse_enumerate) return Error(*refuse_enumerate);
        std::vector<std::string> names;
        // Newest-looking order on purpose, so callers must sort for themselves.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            const std::string_view prefix = filter.ends_with('*') ? filter.substr(0, filter.size() - 1) : filter;
            if (filter.ends_with('*') ? std::string_view(it->first).starts_with(prefix) : it->first == filter) {
                names.push_back(it->first);
            }
        }
        return names;
    }

    static std::string not_found() {
        return platform::credential_error_text(platform::CredentialStatus::not_found, "Element not found.");
    }
    static std::string locked() {
        return platform::credential_error_text(platform::CredentialStatus::locked, "The collection is locked");
    }
};

}  // namespace vy::test
