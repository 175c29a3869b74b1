#pragma once
// The process-wide cache of file hashes, keyed by the file's full path and trusted only while the file's
// length and last-write time are what they were when it was hashed, so a routine check of an unchanged
// client reads metadata and no file content. Stored in "verify-cache.json" beside config.json.

#include "platform/file_info.h"
#include "records/error.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vy {

struct CachedHash {
    std::uint64_t size = 0;
    std::uint64_t modified_ns = 0;  // 0: the time was unknown, and the record never counts
    std::string sha256;

    bool operator==(const CachedHash&) const = default;
};

using VerifyCacheEntries = std::unordered_map<std::string, CachedHash>;

// The cache key of a file: its path as text, invalid characters replaced, separators and case kept.
std::string verify_cache_key(const std::filesystem::path& file);

// The cache file's form: one compact JSON object of "key": [size, time, "hash"]. Any member of another
// shape spoils the whole text.
std::optional<VerifyCacheEntries> parse_verify_cache(std::string_view text);
std::string serialize_verify_cache(const VerifyCacheEntries& entries);
// The entries stored in `file`; empty when it is missing, unreadable or malformed.
VerifyCacheEntries read_verify_cache_file(const std::filesystem::path& file);

class VerifyCache {
public:
    explicit VerifyCache(std::filesystem::path file, VerifyCacheEntries entries = {});

    // The hash recorded for `key` when the record's length and time equal the file's and the time is known.
    std::optional<std::string> lookup(const std::string& key, const platform::FileInfo& info) const;
    void insert(const std::string& key, const platform::FileInfo& info, std::string sha256);
    // Writes the file through "verify-cache.tmp" and a rename when something was inserted since the last
    // save. Saves are serialised; a failed write keeps the old file and waits for the next insertion.
    void save();

    const std::filesystem::path& file() const { return file_; }
    bool dirty() const { return dirty_.load(); }
    VerifyCacheEntries entries() const;

private:
    const std::filesystem::path file_;
    mutable std::shared_mutex entries_mutex_;
    VerifyCacheEntries entries_;
    std::atomic<bool> dirty_{false};
    std::mutex save_mutex_;
};

// Sets the process's cache from `file` once; later calls read nothing and change nothing. Never fails.
void load_verify_cache(const std::filesystem::path& file);
// The process's cache, or nullptr before load_verify_cache.
VerifyCache* process_verify_cache();
// Saves the process's cache when there is one.
void save_verify_cache();

// The hash of `file` (whose metadata is `info`): the cached one unless forced, else computed and recorded
// in `cache` (when there is one). The error is the system's error of reading the file.
Result<std::string> hash_file_cached(const std::filesystem::path& file, const platform::FileInfo& info, bool forced,
                                     VerifyCache* cache = process_verify_cache());
// The same with the file read by `hash` (a file of the game folder, opened beneath it).
Result<std::string> hash_file_cached(const std::filesystem::path& file, const platform::FileInfo& info, bool forced,
                                     VerifyCache* cache, const std::function<Result<std::string>()>& hash);
std::optional<std::string> verify_cache_lookup(const std::filesystem::path& file, const platform::FileInfo& info,
                                               const VerifyCache* cache = process_verify_cache());

}  // namespace vy
