#include "platform/credentials.h"

#include "records/unicode_text.h"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vy::platform {
namespace {

// Every entry of the launcher: the target names the entry, the user name is kept beside it. The schema's name
// is matched by every search, so entries of another namespace (another schema name) are never found.
struct CredentialSchema {
    explicit CredentialSchema(std::string_view keyring_namespace)
        : name(keyring_namespace.empty() ? std::string(launcher_schema)
                                         : std::string(launcher_schema) + "." + std::string(keyring_namespace)),
          label_suffix(keyring_namespace.empty() ? std::string() : " (" + std::string(keyring_namespace) + ")") {
        schema.name = name.c_str();
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
    CredentialSchema(const CredentialSchema&) = delete;
    CredentialSchema& operator=(const CredentialSchema&) = delete;

    // The launcher's own entries, which every launcher of this user finds.
    static constexpr std::string_view launcher_schema = "uk.tarnwick.vylauncher.Credential";
    const std::string name;
    // Tells the entries apart where the keyring shows them by label.
    const std::string label_suffix;
    SecretSchema schema{};
};

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ItemList {
    GList* list = nullptr;
    ~ItemList() { g_list_free_full(list, g_object_unref); }
};

struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

Error failure(CredentialStatus status, std::string_view message) { return credential_error(status, message); }

bool is_unavailable(const GError* e) {
    if (e->domain == G_DBUS_ERROR) {
        switch (e->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_UNKNOWN_OBJECT:
            case G_DBUS_ERROR_UNKNOWN_METHOD: return true;
            default: return false;
        }
    }
    // Connecting, a closed connection, a missing bus address; a cancelled call is the caller's own doing.
    return e->domain == G_IO_ERROR && e->code != G_IO_ERROR_CANCELLED;
}

Error from_gerror(GErrorPtr error) {
    if (!error) return failure(CredentialStatus::failed, "");
    g_dbus_error_strip_remote_error(error.get());
    CredentialStatus status = CredentialStatus::failed;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        status = CredentialStatus::locked;
    } else if (is_unavailable(error.get())) {
        status = CredentialStatus::unavailable;
    }
    return failure(status, error->message ? error->message : "");
}

std::atomic<std::int64_t> prompt_limit_ms{keyring_prompt_limit.count()};

// Cancels a call that waits on the keyring's window once the limit has passed; libsecret then dismisses the
// window. `fired` tells a closed window from one the user cancelled.
class PromptDeadline {
public:
    PromptDeadline() : cancellable_(g_cancellable_new()) {
        const std::chrono::milliseconds limit(prompt_limit_ms.load());
        thread_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!ended_cv_.wait_for(lock, limit, [this] { return ended_; })) {
                fired_ = true;
                g_cancellable_cancel(cancellable_.get());
            }
        });
    }
    ~PromptDeadline() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        ended_cv_.notify_all();
        thread_.join();
    }
    PromptDeadline(const PromptDeadline&) = delete;
    PromptDeadline& operator=(const PromptDeadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    GRef<GCancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// The keyring's window ended without a collection: closed by the limit, cancelled by the user, or refused by
// the keyring (one that has no window to ask in dismisses at once). A dismissed window reads as an empty
// collection path, which libsecret then fails to open with an I/O error; the service has answered all the
// same, so no failure here counts as a missing service.
Error prompt_refusal(PromptDeadline& deadline, GErrorPtr error) {
    if (deadline.fired()) return failure(CredentialStatus::prompt_timeout, "The keyring's prompt got no answer");
    if (error) g_dbus_error_strip_remote_error(error.get());
    return failure(CredentialStatus::dismissed,
                   error && error->message ? error->message : "The keyring's prompt was dismissed");
}

// A service proxy of its own for each call, so a keyring that restarted is found again. The session bus
// connection is GLib's shared one; by default it would raise SIGTERM when the bus goes away, which must not
// end the launcher.
Result<GRef<SecretService>> open_service() {
    GError* raw = nullptr;
    GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    if (!bus) {
        GErrorPtr e(raw);
        return failure(CredentialStatus::unavailable, e && e->message ? e->message : "");
    }
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    if (g_dbus_connection_is_closed(bus.get())) {
        return failure(CredentialStatus::unavailable, "The session bus connection is closed");
    }
    GRef<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    if (!service) return from_gerror(GErrorPtr(raw));
    return service;
}

Attributes target_attributes(std::string_view target) {
    Attributes a(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(a.get(), g_strdup("target"), g_strndup(target.data(), target.size()));
    return a;
}

// Items of our schema that match `attributes`; `flags` as libsecret takes them. Never unlocks: a locked
// item is returned as it is, so the caller can refuse without a prompt.
Result<std::shared_ptr<ItemList>> search(SecretService* service, const SecretSchema* schema, GHashTable* attributes,
                                         SecretSearchFlags flags) {
    GError* raw = nullptr;
    auto items = std::make_shared<ItemList>();
    items->list = secret_service_search_sync(service, schema, attributes, flags, nullptr, &raw);
    if (raw) return from_gerror(GErrorPtr(raw));
    return items;
}

std::string attribute_of(SecretItem* item, const char* name) {
    Attributes attrs(secret_item_get_attributes(item));
    if (!attrs) return {};
    const auto* v = static_cast<const char*>(g_hash_table_lookup(attrs.get(), name));
    return v ? v : "";
}

Result<void> delete_item(SecretItem* item) {
    if (secret_item_get_locked(item)) return failure(CredentialStatus::locked, "The collection is locked");
    GError* raw = nullptr;
    if (!secret_item_delete_sync(item, nullptr, &raw)) return from_gerror(GErrorPtr(raw));
    return ok();
}

Result<void> check_text(std::string_view s) {
    if (!text::is_valid_utf8(s) || s.find('\0') != std::string_view::npos) {
        return failure(CredentialStatus::invalid_text, "Invalid text");
    }
    return ok();
}

bool matches(std::string_view name, std::string_view filter) {
    if (!filter.empty() && filter.back() == '*') {
        filter.remove_suffix(1);
        return name.starts_with(filter);
    }
    return name == filter;
}

class SecretServiceStore final : public CredentialStore {
public:
    explicit SecretServiceStore(std::string_view keyring_namespace) : schema_(keyring_namespace) {}

    Result<void> write(std::string_view target, std::string_view user_name, std::string_view secret,
                       MissingCollection missing) override {
        if (auto r = check_text(target); !r) return r;
        if (auto r = check_text(user_name); !r) return r;
        auto service = open_service();
        if (!service) return std::move(service).error();
        SecretService* s = service->get();

        GError* raw = nullptr;
        GRef<SecretCollection> collection(
            secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
        if (raw) return from_gerror(GErrorPtr(raw));
        if (!collection && missing == MissingCollection::refuse) {
            return failure(CredentialStatus::no_collection, "No default collection");
        }
        if (!collection) {
            // A keyring that never made a login collection: have it make the default one, as the desktop's
            // own programs do. The keyring asks for the new collection's password in its own window.
            PromptDeadline deadline;
            collection.reset(secret_collection_create_sync(s, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                                           SECRET_COLLECTION_CREATE_NONE, deadline.cancellable(),
                                                           &raw));
            if (!collection) return prompt_refusal(deadline, GErrorPtr(raw));
        }
        // A locked collection would start a prompt that nobody may answer: refuse instead.
        if (secret_collection_get_locked(collection.get())) {
            return failure(CredentialStatus::locked, "The collection is locked");
        }

        // One entry per target: entries of this target under another user name go first, so a lookup
        // by target can only find the new secret.
        Attributes by_target = target_attributes(target);
        auto existing = search(s, &schema_.schema, by_target.get(), SECRET_SEARCH_ALL);
        if (!existing) return std::move(existing).error();
        const std::string user(user_name);
        for (GList* l = (*existing)->list; l; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            if (attribute_of(item, "user") == user) continue;
            if (auto r = delete_item(item); !r) return r;
        }

        Attributes attrs = target_attributes(target);
        g_hash_table_insert(attrs.get(), g_strdup("user"), g_strdup(user.c_str()));
        std::unique_ptr<SecretValue, ValueUnref> value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        const std::string label = std::string(target) + schema_.label_suffix;
        const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
        if (!secret_service_store_sync(s, &schema_.schema, attrs.get(), path, label.c_str(), value.get(), nullptr,
                                       &raw)) {
            return from_gerror(GErrorPtr(raw));
        }
        return ok();
    }

    Result<std::string> read(std::string_view target) override {
        if (auto r = check_text(target); !r) return std::move(r).error();
        auto service = open_service();
        if (!service) return std::move(service).error();
        Attributes attrs = target_attributes(target);
        auto found = search(service->get(), &schema_.schema, attrs.get(), SECRET_SEARCH_LOAD_SECRETS);
        if (!found) return std::move(found).error();
        if ((*found)->list == nullptr) return failure(CredentialStatus::not_found, "Element not found.");
        auto* item = static_cast<SecretItem*>((*found)->list->data);
        if (secret_item_get_locked(item)) return failure(CredentialStatus::locked, "The collection is locked");
        std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
        if (!value) {
            GError* raw = nullptr;
            if (!secret_item_load_secret_sync(item, nullptr, &raw)) return from_gerror(GErrorPtr(raw));
            value.reset(secret_item_get_secret(item));
            if (!value) return failure(CredentialStatus::failed, "The secret could not be read");
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::string(bytes, length);
    }

    Result<void> remove(std::string_view target) override {
        if (auto r = check_text(target); !r) return r;
        auto service = open_service();
        if (!service) return std::move(service).error();
        Attributes attrs = target_attributes(target);
        auto found = search(service->get(), &schema_.schema, attrs.get(), SECRET_SEARCH_ALL);
        if (!found) return std::move(found).error();
        if ((*found)->list == nullptr) return failure(CredentialStatus::not_found, "Element not found.");
        for (GList* l = (*found)->list; l; l = l->next) {
            if (auto r = delete_item(static_cast<SecretItem*>(l->data)); !r) return r;
        }
        return ok();
    }

    Result<std::vector<std::string>> enumerate(std::string_view filter) override {
        auto service = open_service();
        if (!service) return std::move(service).error();
        Attributes none(g_hash_table_new(g_str_hash, g_str_equal));
        auto found = search(service->get(), &schema_.schema, none.get(), SECRET_SEARCH_ALL);
        if (!found) return std::move(found).error();
        std::vector<std::string> names;
        for (GList* l = (*found)->list; l; l = l->next) {
            std::string name = attribute_of(static_cast<SecretItem*>(l->data), "target");
            if (matches(name, filter)) names.push_back(std::move(name));
        }
        return names;
    }

private:
    const CredentialSchema schema_;
};

}  // namespace

std::string credential_error_text(CredentialStatus status, std::string_view message) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
    if (message.empty()) return code;
    return std::string(message) + " (" + code + ")";
}

namespace {

constexpr std::pair<CredentialStatus, ErrorKind> status_kinds[] = {
    {CredentialStatus::not_found, ErrorKind::entry_not_found},
    {CredentialStatus::unavailable, ErrorKind::store_unavailable},
    {CredentialStatus::locked, ErrorKind::store_locked},
    {CredentialStatus::invalid_text, ErrorKind::name_not_text},
    {CredentialStatus::no_collection, ErrorKind::no_collection},
    {CredentialStatus::dismissed, ErrorKind::prompt_dismissed},
    {CredentialStatus::prompt_timeout, ErrorKind::prompt_timed_out},
};

}  // namespace

Error credential_error(CredentialStatus status, std::string_view message) {
    Error error(credential_error_text(status, message));
    for (const auto& [known, kind] : status_kinds)
        if (known == status) return std::move(error).with_kind(kind);
    return error;
}

CredentialStatus credential_status_of(const Error& error) {
    for (const auto& [status, kind] : status_kinds)
        if (kind == error.kind()) return status;
    return CredentialStatus::failed;
}

ScopedKeyringPromptLimit::ScopedKeyringPromptLimit(std::chrono::milliseconds limit) {
    prompt_limit_ms.store(limit.count());
}
ScopedKeyringPromptLimit::~ScopedKeyringPromptLimit() { prompt_limit_ms.store(keyring_prompt_limit.count()); }

CredentialStore& system_credential_store(std::string_view keyring_namespace) {
    static std::mutex mutex;
    static std::map<std::string, SecretServiceStore, std::less<>> stores;
    std::lock_guard lock(mutex);
    return stores.try_emplace(std::string(keyring_namespace), keyring_namespace).first->second;
}

}  // namespace vy::platform
