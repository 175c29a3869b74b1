/*
 * Remembers the SHA-256 of files already hashed, so a file whose length and time are unchanged
 * need not be read again. load_verify_cache fills one process-wide VerifyCache from disk;
 * hash_file_cached looks there first, runs the hash function on a miss and records the result;
 * save_verify_cache writes the map back when something was added. Until loading has run the
 * process pointer is null and hashing goes uncached. Threads share the map under a reader-writer
 * lock, while a dirty flag and a second mutex govern saving.
 */
#include "src/updates/verify_cache.h"

#include "manifest/hashing.h"
#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/regular_file.h"
#include "records/json_writer.h"
#include "records/strict_json.h"
#include "records/unicode_text.h"

#include <memory>
#include <utility>

namespace vy {
namespace {

// A cached entry takes a few hundred bytes: room for several clients of the largest manifest (50,000 files).
// A larger file is no cache of ours, and is read as none.
constexpr std::uint64_t verify_cache_limit = 64ull * 1024 * 1024;

bool read_record(const json::Node& n, CachedHash& out) {
    using Kind = json::Node::Kind;
    // The count is checked before the items are indexed below. `out` is written only once the
    // kinds match too, so a refused record leaves it alone.
    if (n.kind != Kind::array || !n.complete || n.items.size() != 3) return false;
    const auto& [size, time, hash] = std::tie(n.items[0], n.items[1], n.items[2]);
    if (size.kind != Kind::unsigned_int || time.kind != Kind::unsigned_int || hash.kind != Kind::string) return false;
    out = CachedHash{size.unsigned_value, time.unsigned_value, hash.text};
    return true;
}

}  // namespace

std::string verify_cache_key(const std::filesystem::path& file) {
    const std::string& text = file.native();
    // Valid text is used unchanged; only a path that is not valid UTF-8 is converted, since the
    // key ends up as a JSON string.
    return text::is_valid_utf8(text) ? text : text::from_utf8_lossy(text);
}

std::optional<VerifyCacheEntries> parse_verify_cache(std::string_view text) {
    const json::Document doc = json::Document::parse(text);
    const json::Node* root = doc.root();
    // Keys and items are parallel lists: their equal length is what keeps keys[i] in range in the
    // loop.
    if (doc.syntax_error() || root == nullptr || root->kind != json::Node::Kind::object || !root->complete ||
        root->keys.size() != root->items.size())
        return std::nullopt;
    VerifyCacheEntries entries;
    entries.reserve(root->items.size());
    for (std::size_t i = 0; i < root->items.size(); ++i) {
        CachedHash record;
        if (!read_record(root->items[i], record)) return std::nullopt;
        // Should a key occur twice, the later record replaces the earlier.
        entries.insert_or_assign(root->keys[i], std::move(record));
    }
    return entries;
}

std::string serialize_verify_cache(const VerifyCacheEntries& entries) {
    json::Writer w;
    w.begin_object();
    for (const auto& [key, record] : entries) {
        // Size, time, hash must stay in the order read_record takes them: both numbers are
        // unsigned, so a swap would still load and then make lookups miss.
        w.key(key).begin_array().number(record.size).number(record.modified_ns).string(record.sha256).end_array();
    }
    w.end_object();
    return w.take();
}

VerifyCacheEntries read_verify_cache_file(const std::filesystem::path& file) {
    auto text = platform::read_regular_file(file, verify_cache_limit);
    if (!text) return {};
    auto entries = parse_verify_cache(*text);
    return entries ? std::move(*entries) : VerifyCacheEntries{};
}

VerifyCache::VerifyCache(std::filesystem::path file, VerifyCacheEntries entries)
    : file_(std::move(file)), entries_(std::move(entries)) {}

std::optional<std::string> VerifyCache::lookup(const std::string& key, const platform::FileInfo& info) const {
    // An unknown time must not match a record that also holds 0.
    if (info.modified_ns == 0) return std::nullopt;
    std::shared_lock lock(entries_mutex_);
    const auto it = entries_.find(key);
    // A record of 100 bytes at time 5 answers for a file of 100 bytes at time 5; at time 6 it is a
    // miss, and stays until insert replaces it.
    if (it == entries_.end() || it->second.size != info.size || it->second.modified_ns != info.modified_ns)
        return std::nullopt;
    return it->second.sha256;
}

void VerifyCache::insert(const std::string& key, const platform::FileInfo& info, std::string sha256) {
    {
        std::unique_lock lock(entries_mutex_);
        entries_.insert_or_assign(key, CachedHash{info.size, info.modified_ns, std::move(sha256)});
    }
    // Set after the map has changed: set earlier, a concurrent save could clear the flag, copy the
    // map without this record and leave it unsaved.
    dirty_.store(true);
}

void VerifyCache::save() {
    // Cleared before the map is copied, so an insertion that comes after the copy sets it again
    // and the next save picks it up.
    if (!dirty_.exchange(false)) return;
    // Two drivers may end at once: one writer at a time, each writing the map as it stands when its turn
    // comes, so the file left last is never older than another save's.
    std::lock_guard saving(save_mutex_);
    std::string text;
    {
        // The lock covers only the building of the text; the disk write runs without it, so
        // lookups and insertions go on meanwhile.
        std::shared_lock lock(entries_mutex_);
        text = serialize_verify_cache(entries_);
    }
    std::filesystem::path temp = file_;
    temp.replace_extension(".tmp");
    (void)platform::write_file_atomic(file_, text, temp);  // a failure keeps the old file
}

VerifyCacheEntries VerifyCache::entries() const {
    std::shared_lock lock(entries_mutex_);
    return entries_;
}

namespace {

std::mutex process_cache_mutex;
std::unique_ptr<VerifyCache> process_cache_owner;
// Lets process_verify_cache read the pointer without taking the mutex, which guards loading.
std::atomic<VerifyCache*> process_cache{nullptr};

}  // namespace

void load_verify_cache(const std::filesystem::path& file) {
    std::lock_guard lock(process_cache_mutex);
    if (process_cache_owner) return;
    process_cache_owner = std::make_unique<VerifyCache>(file, read_verify_cache_file(file));
    // Published last, so another thread sees either null or a fully loaded cache.
    process_cache.store(process_cache_owner.get());
}

VerifyCache* process_verify_cache() { return process_cache.load(); }

void save_verify_cache() {
    if (VerifyCache* cache = process_verify_cache()) cache->save();
}

std::optional<std::string> verify_cache_lookup(const std::filesystem::path& file, const platform::FileInfo& info,
                                               const VerifyCache* cache) {
    if (cache == nullptr) return std::nullopt;
    return cache->lookup(verify_cache_key(file), info);
}

Result<std::string> hash_file_cached(const std::filesystem::path& file, const platform::FileInfo& info, bool forced,
                                     VerifyCache* cache) {
    // The callback borrows `file` by reference, which holds because it runs before this call
    // returns.
    return hash_file_cached(file, info, forced, cache, [&file] { return sha256_file(file); });
}

Result<std::string> hash_file_cached(const std::filesystem::path& file, const platform::FileInfo& info, bool forced,
                                     VerifyCache* cache, const std::function<Result<std::string>()>& hash_of) {
    const std::string key = cache != nullptr ? verify_cache_key(file) : std::string();
    // Forcing skips only the lookup: the fresh hash still replaces the old record below, for later
    // unforced calls to use.
    if (!forced && cache != nullptr) {
        if (auto hit = cache->lookup(key, info)) return std::move(*hit);
    }
    auto hash = hash_of();
    // A failed hash returns before the insertion, so an older record stays as it was.
    if (!hash) return hash;
    if (cache != nullptr) cache->insert(key, info, *hash);
    return hash;
}

}  // namespace vy
