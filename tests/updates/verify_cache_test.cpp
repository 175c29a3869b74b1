/*
 * Checks the store of file hashes that spares a later verification from reading files again.
 * Records pair a path key with a length, a modification time and a hash; they are loaded from a
 * JSON file, consulted by lookups, added by hashing and written back by save. A dirty flag ties
 * these together: an insertion sets it and a save clears it, so a save without new records leaves
 * the disk alone. Injected file faults show which steps touch the disk, and the last test covers
 * the single cache shared by the process.
 */
#include "src/updates/verify_cache.h"

#include "manifest/hashing.h"
#include "platform/file_ops.h"
#include "src/app/app_state.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/memory_credential_store.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vy {
namespace {

using testing::file_contents;
using testing::put_file;

// As long as a SHA-256 digest in hex, but not the hash of any contents written here. Getting it
// back therefore shows that the answer came from a record and not from reading a file.
const std::string hash_a(64, 'a');
const std::string hash_b(64, 'b');

platform::FileInfo info_of(const std::filesystem::path& file) {
    auto info = platform::file_info(file, false);
    EXPECT_TRUE(info) << file;
    // A failed query is reported above, and the empty info lets the calling test run on instead of
    // dereferencing nothing.
    return info ? *info : platform::FileInfo{};
}

TEST(VerifyCacheFile, RoundTripThroughSaveAndLoad) {
    testing::TempDir dir;
    const auto file = dir / "verify-cache.json";
    VerifyCache cache(file);
    cache.save();
    EXPECT_FALSE(file_contents(file)) << "nothing inserted, nothing written";

    // A quote, a backslash, Cyrillic letters and a control character all have to survive JSON
    // escaping. The time below needs more than 53 bits, so it would lose its last digits if it
    // passed through a double, and ~0 is the largest length that fits.
    const std::string odd_key = std::string("/games/\"q\"\\ру\x01.pak");
    cache.insert(odd_key, {platform::FileKind::regular, 10, 1'700'000'000'123'456'789ULL}, hash_a);
    cache.insert("/games/big.pak", {platform::FileKind::regular, ~std::uint64_t{0}, 5}, hash_b);
    EXPECT_TRUE(cache.dirty());
    cache.save();
    EXPECT_FALSE(cache.dirty());
    EXPECT_FALSE(file_contents(dir / "verify-cache.tmp")) << "the temporary file is renamed away";

    const auto text = file_contents(file);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find_first_of(" \n"), std::string::npos) << *text;
    const VerifyCacheEntries expected{
        {odd_key, {10, 1'700'000'000'123'456'789ULL, hash_a}},
        {"/games/big.pak", {~std::uint64_t{0}, 5, hash_b}},
    };
    EXPECT_EQ(read_verify_cache_file(file), expected);
    // The hash text is taken as it stands; its length is not checked, so a single letter passes.
    EXPECT_EQ(parse_verify_cache(R"({"/x":[1,2,"h"]})"), (VerifyCacheEntries{{"/x", {1, 2, "h"}}}));
    // An empty object is a valid cache with no records, unlike the malformed texts of the next
    // test, which give no value at all.
    EXPECT_EQ(parse_verify_cache("{}"), VerifyCacheEntries{});
}

TEST(VerifyCacheFile, AnyMalformedMemberSpoilsTheWholeFile) {
    // Several texts start with a sound record for /a, so keeping the good part of a bad file would
    // show up as a value. The number in the last one is 2^64, one more than 64 bits can hold.
    const char* texts[] = {
        "",
        "[]",
        "null",
        R"({"/a":[1,2,"h"],"/b":[1,2]})",
        R"({"/a":[1,2,"h"],"/b":[1,2,"h",4]})",
        R"({"/a":[-1,2,"h"]})",
        R"({"/a":[1,2.5,"h"]})",
        R"({"/a":["1",2,"h"]})",
        R"({"/a":[1,2,null]})",
        R"({"/a":{"size":1}})",
        R"({"/a":[1,2,"h"]} x)",
        R"({"/a":[1,2,"h"])",
        R"({"/a":[1,2,"h"],)",
        R"({"/a":[1,18446744073709551616,"h"]})",
    };
    testing::TempDir dir;
    for (const char* text : texts) {
        EXPECT_FALSE(parse_verify_cache(text)) << text;
        put_file(dir / "verify-cache.json", text);
        // Reading from disk turns both a malformed and an absent file into an empty map, so
        // callers start over instead of handling an error.
        EXPECT_TRUE(read_verify_cache_file(dir / "verify-cache.json").empty()) << text;
    }
    EXPECT_TRUE(read_verify_cache_file(dir / "absent.json").empty());
}

TEST(VerifyCacheFile, ACorruptFileIsReplacedByTheNextSaveAfterAHash) {
    testing::TempDir dir;
    const auto file = dir / "verify-cache.json";
    put_file(file, "{\"/a\":[1,2");
    VerifyCache cache(file, read_verify_cache_file(file));
    EXPECT_TRUE(cache.entries().empty());
    cache.save();
    EXPECT_EQ(file_contents(file), "{\"/a\":[1,2") << "not dirty: the broken file stays until something is hashed";

    put_file(dir / "game" / "a.dat", "abc");
    // The cache holds no record for this file, so it is read and its hash inserted. That marks the
    // cache dirty, and the next save replaces the broken text.
    auto hash = hash_file_cached(dir / "game" / "a.dat", info_of(dir / "game" / "a.dat"), false, &cache);
    ASSERT_TRUE(hash);
    EXPECT_EQ(*hash, sha256_hex(std::string("abc")));
    cache.save();
    const auto stored = read_verify_cache_file(file);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.at(verify_cache_key(dir / "game" / "a.dat")).sha256, *hash);
}

TEST(VerifyCacheFile, AFailedWriteKeepsTheOldFileUntilTheNextInsertion) {
    testing::TempDir dir;
    const auto file = dir / "verify-cache.json";
    VerifyCache cache(file);
    cache.insert("/a", {platform::FileKind::regular, 1, 1}, hash_a);
    cache.save();
    const auto before = file_contents(file);

    cache.insert("/b", {platform::FileKind::regular, 2, 2}, hash_b);
    std::vector<std::filesystem::path> created;
    {
        // Notes each file creation and fails just the rename, so the temporary file gets written
        // but cannot take the place of the old one.
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::filesystem::path& path) {
            if (op == platform::FileOp::create) created.push_back(path);
            return op == platform::FileOp::rename ? EIO : 0;
        });
        cache.save();
        // The first save cleared the dirty flag even though it failed, so this one creates nothing
        // and the list below holds a single path.
        cache.save();
    }
    EXPECT_EQ(created, std::vector<std::filesystem::path>{dir / "verify-cache.tmp"}) << "one try, then clean";
    EXPECT_EQ(file_contents(file), before);
    EXPECT_FALSE(file_contents(dir / "verify-cache.tmp"));
    cache.save();
    EXPECT_EQ(file_contents(file), before) << "the flag was cleared by the failed save";

    cache.insert("/c", {platform::FileKind::regular, 3, 3}, hash_a);
    cache.save();
    // The record for /b stayed in memory after its failed save, so the write caused by /c brings
    // all three to disk.
    EXPECT_EQ(read_verify_cache_file(file).size(), 3u);
}

// Four threads insert 50 different keys each and save after every insertion. Whichever save ends
// last has to leave all 200 on disk; if an older copy of the map could be renamed over a newer
// one, records would be lost.
TEST(VerifyCacheFile, ConcurrentSavesLeaveTheNewestMap) {
    testing::TempDir dir;
    VerifyCache cache(dir / "verify-cache.json");
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t) {
        savers.emplace_back([&cache, t] {
            for (int i = 0; i < 50; ++i) {
                cache.insert("/" + std::to_string(t) + "/" + std::to_string(i), {platform::FileKind::regular, 1, 1},
                             hash_a);
                cache.save();
            }
        });
    }
    for (auto& s : savers) s.join();
    EXPECT_EQ(read_verify_cache_file(dir / "verify-cache.json").size(), 200u);
}

TEST(VerifyCacheLookup, ARecordCountsOnlyForTheSameLengthAndKnownTime) {
    const std::string key = "/g/a.dat";
    // Lookups do not write, so the path of the cache file need not exist. The second record has a
    // time of 0, which stands for unknown.
    VerifyCache cache("/nowhere/verify-cache.json", {{key, {10, 7, hash_a}}, {"/g/zero", {10, 0, hash_b}}});
    const platform::FileInfo same{platform::FileKind::regular, 10, 7};
    EXPECT_EQ(verify_cache_lookup(key, same, &cache), hash_a);
    EXPECT_FALSE(verify_cache_lookup(key, {platform::FileKind::regular, 11, 7}, &cache));
    EXPECT_FALSE(verify_cache_lookup(key, {platform::FileKind::regular, 10, 8}, &cache));
    EXPECT_FALSE(verify_cache_lookup("/g/A.dat", same, &cache)) << "keys keep their case";
    EXPECT_FALSE(verify_cache_lookup("/g/zero", {platform::FileKind::regular, 10, 0}, &cache))
        << "an unknown time never hits";
    EXPECT_FALSE(verify_cache_lookup(key, same, nullptr));
}

TEST(HashFileCached, HitsWithoutReadingAndForcedHashingRefreshes) {
    testing::TempDir dir;
    const auto path = dir / "a.dat";
    put_file(path, "real content");
    const auto info = info_of(path);
    // The record fits the file's length and time but carries a wrong hash, so the result tells
    // whether the record or the contents were used.
    VerifyCache cache(dir / "verify-cache.json", {{verify_cache_key(path), {info.size, info.modified_ns, hash_a}}});

    {
        platform::ScopedFileFault no_reads([](platform::FileOp op, const std::filesystem::path&) {
            return op == platform::FileOp::read ? EACCES : 0;
        });
        EXPECT_EQ(hash_file_cached(path, info, false, &cache).value(), hash_a);
        // Forcing skips the matching record and goes to the file, where the injected error comes
        // back to the caller with its system code.
        const auto failed = hash_file_cached(path, info, true, &cache);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().os_code(), EACCES);
        EXPECT_FALSE(cache.dirty()) << "a failed hash records nothing";
    }
    const std::string real = sha256_hex(std::string("real content"));
    // Reads work again here, and the true hash replaces the wrong one under the same key.
    EXPECT_EQ(hash_file_cached(path, info, true, &cache).value(), real);
    EXPECT_TRUE(cache.dirty());
    EXPECT_EQ(verify_cache_lookup(path, info, &cache), real);
    EXPECT_EQ(hash_file_cached(path, info, false, nullptr).value(), real) << "no cache: plain hashing";
}

TEST(ProcessVerifyCache, SetUpLoadsItOnceFromBesideTheConfiguration) {
    testing::TempDir dir;
    const auto paths = state_paths_in(dir / "state");
    put_file(paths.verify_cache_path, R"({"/g/a":[1,2,"h"]})");
    put_file(dir / "other" / "verify-cache.json", R"({"/g/b":[1,2,"h"]})");
    // Has to be asked before build_app_state sets the cache up. If another test in the same
    // process did so earlier, the cache holds that test's records, and the checks on its path and
    // contents are skipped.
    const bool fresh_process = process_verify_cache() == nullptr;

    testing::MemoryCredentialStore store;
    auto state = build_app_state(paths, testing::test_endpoints(dir.path()), HttpClient(), store);
    VerifyCache* cache = process_verify_cache();
    ASSERT_NE(cache, nullptr);
    if (fresh_process) {
        EXPECT_EQ(cache->file(), dir / "state" / "verify-cache.json");
        EXPECT_EQ(cache->entries(), (VerifyCacheEntries{{"/g/a", {1, 2, "h"}}}));
    }
    const auto first = cache->entries();
    // The other file holds /g/b, so a second load that took effect would change the entries.
    // Keeping the same pointer matters as well, since callers hold on to it.
    load_verify_cache(dir / "other" / "verify-cache.json");
    EXPECT_EQ(process_verify_cache(), cache) << "a second load is dropped";
    EXPECT_EQ(cache->entries(), first);
}

}  // namespace
}  // namespace vy
