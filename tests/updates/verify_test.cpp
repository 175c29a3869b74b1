/*
 * Checks how client files are judged against manifest entries, from one file up to a parallel run
 * with progress, pause and cancellation. A single check gives a verdict and may add a record to
 * the hash cache; verdicts are then gathered into an outcome with the failed entries in manifest
 * order, and the runs save the cache before they return. Files are spoiled without changing their
 * length, so the size alone cannot reveal them, and injected read errors prove when an answer came
 * without reading. The parallel tests start paused on a manual clock, which fixes the moment at
 * which work may begin.
 */
#include "src/updates/verify.h"

#include "manifest/hashing.h"
#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/manual_clock.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

namespace vy {
namespace {

using testing::put_file;
namespace fs = std::filesystem;

// The largest size that is still hashed without being asked for. One byte more, and a file with no
// usable record passes on its size unless the check is forced or the entry is marked for
// rehashing.
constexpr std::uint64_t MiB = 1'048'576;

FileEntry entry_for(std::string path, std::string_view content) {
    FileEntry e;
    e.path = std::move(path);
    e.size = content.size();
    e.sha256 = sha256_hex(content);
    return e;
}

// The same length as `content`, other bytes.
std::string spoiled(std::string content) {
    // Flips the lowest bit of the last byte, so "m" becomes "l". The content must not be empty,
    // since back() needs a character.
    content.back() ^= 1;
    return content;
}

void set_modified(const fs::path& file, std::chrono::seconds since_1970) {
    // The first value is the access time and the second the modification time. The seconds are
    // signed, so a moment before 1970 can be set too.
    const timespec times[2] = {{since_1970.count(), 0}, {since_1970.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A cache record claiming `hash` for the file as it stands.
void cache_claims(VerifyCache& cache, const fs::path& file, const std::string& hash) {
    // The record takes the length and time the file has now, so the file must exist, and its
    // contents and time must be set before this is called.
    cache.insert(verify_cache_key(file), *platform::file_info(file, false), hash);
}

// Metadata stays available while reads fail, so verdicts that rest on presence, size or a cache
// record can still be reached.
int fail_reads(platform::FileOp op, const fs::path&) { return op == platform::FileOp::read ? EACCES : 0; }

TEST(VerifyFileEntry, TheRulesInOrder) {
    const std::string small = "small file body";
    const std::string at_limit(MiB, 'm');
    const std::string over_limit(MiB + 1, 'o');

    struct Case {
        const char* name;
        FileEntry entry;
        // Sets up the folder and the cache before the check. It may be empty, which leaves the
        // folder without files.
        std::function<void(const fs::path& dir, VerifyCache&)> arrange;
        bool forced;
        FileVerdict expected;
        bool hashed;  // a record for the file was written into the cache
        bool reads_fail = false;
    };
    auto put = [](std::string path, std::string content) {
        // Captured by value, because the returned function runs in the loop below, long after the
        // arguments are gone.
        return [path, content](const fs::path& dir, VerifyCache&) { put_file(dir / path, content); };
    };
    auto with_class = [](FileEntry e, std::string c) {
        e.file_class = std::move(c);
        return e;
    };
    auto with_rehash = [](FileEntry e) {
        e.rehash = true;
        return e;
    };
    auto upper = [](FileEntry e) {
        // The hash of the file is written in lower case and compared byte for byte, so this entry
        // fails even against the right contents. The cast to unsigned char keeps toupper within
        // the range it accepts.
        for (char& c : e.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return e;
    };
    // Rules come in this order: an unsafe path is a mismatch, anything but a regular file is
    // missing, a present seed-once or player file is fine whatever it holds, and a wrong size is a
    // mismatch. None of these hashes anything, even when forced. After that a usable record
    // decides unless the check is forced, then size alone for a large unmarked file, and otherwise
    // the hash.
    const Case cases[] = {
        {"unsafe path", entry_for("../outside.dat", small), put("x", small), false, FileVerdict::Mismatch, false},
        {"unsafe even when forced", entry_for("C:/x.dat", small), {}, true, FileVerdict::Mismatch, false},
        {"missing", entry_for("data/a.dat", small), {}, false, FileVerdict::Missing, false},
        {"metadata unreadable: a file in the way of the folder", entry_for("data/a.dat", small), put("data", small),
         false, FileVerdict::Missing, false},
        {"a folder at the path", entry_for("data/a.dat", small),
         [](const fs::path& dir, VerifyCache&) { fs::create_directories(dir / "data/a.dat"); }, false,
         FileVerdict::Missing, false},
        {"a link to a correct file", entry_for("data/a.dat", small),
         [&](const fs::path& dir, VerifyCache&) {
             // The target has the right contents and the check is forced, yet the verdict is
             // missing: a link is not followed to the file behind it.
             put_file(dir / "real.dat", small);
             fs::create_directories(dir / "data");
             fs::create_symlink(dir / "real.dat", dir / "data/a.dat");
         },
         true, FileVerdict::Missing, false},
        {"seed-once present with other size", with_class(entry_for("data/seed.cfg", small), "seed-once"),
         put("data/seed.cfg", "x"), true, FileVerdict::Ok, false},
        {"seed-once absent",
         with_class(entry_for("data/seed.cfg", small), "seed-once"),
         {},
         false,
         FileVerdict::Missing,
         false},
        {"player file with other content", entry_for("system/User.ini", small), put("system/User.ini", spoiled(small)),
         true, FileVerdict::Ok, false},
        {"a folder at a player file", entry_for("system/User.ini", small),
         [](const fs::path& dir, VerifyCache&) { fs::create_directories(dir / "system/User.ini"); }, false,
         FileVerdict::Missing, false},
        {"size differs", entry_for("a.dat", small), put("a.dat", small + "!"), false, FileVerdict::Mismatch, false},
        {"size differs on a large file", entry_for("a.dat", over_limit), put("a.dat", over_limit + "!"), false,
         FileVerdict::Mismatch, false},
        {"small file correct", entry_for("a.dat", small), put("a.dat", small), false, FileVerdict::Ok, true},
        {"small file spoiled", entry_for("a.dat", small), put("a.dat", spoiled(small)), false, FileVerdict::Mismatch,
         true},
        {"manifest hash in upper case never matches", upper(entry_for("a.dat", small)), put("a.dat", small), false,
         FileVerdict::Mismatch, true},
        {"exactly 1 MiB is hashed on a miss", entry_for("a.dat", at_limit), put("a.dat", spoiled(at_limit)), false,
         FileVerdict::Mismatch, true},
        {"over 1 MiB passes on its size", entry_for("a.dat", over_limit), put("a.dat", spoiled(over_limit)), false,
         FileVerdict::Ok, false},
        {"over 1 MiB forced", entry_for("a.dat", over_limit), put("a.dat", spoiled(over_limit)), true,
         FileVerdict::Mismatch, true},
        {"over 1 MiB marked rehash", with_rehash(entry_for("a.dat", over_limit)), put("a.dat", spoiled(over_limit)),
         false, FileVerdict::Mismatch, true},
        {"over 1 MiB forced and correct", entry_for("a.dat", over_limit), put("a.dat", over_limit), true,
         FileVerdict::Ok, true},
        {"cache hit decides without reading", entry_for("a.dat", small),
         [&](const fs::path& dir, VerifyCache& cache) {
             // The contents are wrong while the record claims the right hash. With reads failing
             // as well, an Ok verdict can come from nothing but the record.
             put_file(dir / "a.dat", spoiled(small));
             cache_claims(cache, dir / "a.dat", sha256_hex(small));
         },
         false, FileVerdict::Ok, false, true},
        {"cache hit with another hash", entry_for("a.dat", over_limit),
         [&](const fs::path& dir, VerifyCache& cache) {
             // Contents and size are right and the record is wrong. The mismatch shows that a
             // record is consulted before a large file may pass on its size.
             put_file(dir / "a.dat", over_limit);
             cache_claims(cache, dir / "a.dat", sha256_hex(spoiled(over_limit)));
         },
         false, FileVerdict::Mismatch, false},
        {"forced ignores the cache", entry_for("a.dat", small),
         [&](const fs::path& dir, VerifyCache& cache) {
             // Same setup as the cache hit above, but forced: the file is read, found wrong, and
             // the false record is replaced with its real hash.
             put_file(dir / "a.dat", spoiled(small));
             cache_claims(cache, dir / "a.dat", sha256_hex(small));
         },
         true, FileVerdict::Mismatch, true},
        {"touched since hashed: small file hashed again", entry_for("a.dat", small),
         [&](const fs::path& dir, VerifyCache& cache) {
             put_file(dir / "a.dat", spoiled(small));
             // The time is set, then recorded, then moved on by one second, so the record
             // describes an earlier state. It no longer counts, and the spoiled contents are found
             // by hashing.
             set_modified(dir / "a.dat", std::chrono::seconds(1'600'000'000));
             cache_claims(cache, dir / "a.dat", sha256_hex(small));
             set_modified(dir / "a.dat", std::chrono::seconds(1'600'000'001));
         },
         false, FileVerdict::Mismatch, true},
        {"touched since hashed: large file passes on size", entry_for("a.dat", over_limit),
         [&](const fs::path& dir, VerifyCache& cache) {
             put_file(dir / "a.dat", over_limit);
             set_modified(dir / "a.dat", std::chrono::seconds(1'600'000'000));
             // The outdated record would give a mismatch if it still counted. Without it the size
             // rule applies and nothing is read.
             cache_claims(cache, dir / "a.dat", sha256_hex(spoiled(over_limit)));
             set_modified(dir / "a.dat", std::chrono::seconds(1'600'000'001));
         },
         false, FileVerdict::Ok, false},
        {"modified before 1970: never a hit", entry_for("a.dat", small),
         [&](const fs::path& dir, VerifyCache& cache) {
             put_file(dir / "a.dat", spoiled(small));
             set_modified(dir / "a.dat", std::chrono::seconds(-100));
             // Length and time are those of the file itself, and still the record is not used: the
             // file is hashed, which uncovers the spoiled contents.
             cache_claims(cache, dir / "a.dat", sha256_hex(small));
         },
         false, FileVerdict::Mismatch, true},
        {"unreadable when hashing is due", entry_for("a.dat", small), put("a.dat", small), false, FileVerdict::Mismatch,
         false, true},
        {"unreadable but decided by size", entry_for("a.dat", over_limit), put("a.dat", over_limit), false,
         FileVerdict::Ok, false, true},
        {"unreadable and forced", entry_for("a.dat", over_limit), put("a.dat", over_limit), true, FileVerdict::Mismatch,
         false, true},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        VerifyCache cache(dir / "verify-cache.json");
        if (c.arrange) c.arrange(dir.path(), cache);
        // Taken after the arrangement, so records planted by cache_claims are not mistaken for
        // ones written by the check.
        const auto records_before = cache.entries();
        FileVerdict verdict;
        {
            // The fault covers nothing but the check itself. The real hash of the file is computed
            // further down and needs working reads.
            platform::ScopedFileFault fault(c.reads_fail ? platform::FileFaultHook(fail_reads) : nullptr);
            verdict = verify_file_entry(dir.path(), c.entry, PathKey{}, c.forced, &cache);
        }
        EXPECT_EQ(verdict, c.expected) << c.name;
        // Gives no path for an unsafe entry, in which case there is no key under which a record
        // could be expected.
        const auto file = safe_join(dir.path(), c.entry.path);
        const bool recorded = file && cache.entries() != records_before;
        EXPECT_EQ(recorded, c.hashed) << c.name;
        if (c.hashed && file) {
            // The record holds what the file really hashes to, not what the manifest asks for, so
            // this is true of mismatched files too.
            EXPECT_EQ(cache.entries().at(verify_cache_key(*file)).sha256, sha256_file(*file).value()) << c.name;
        }
    }
}

TEST(VerifyFileEntry, AForcedCheckRefreshesTheCacheSoTheNextCheckHits) {
    testing::TempDir dir;
    VerifyCache cache(dir / "verify-cache.json");
    // Over the limit, so without the forced check this file would pass on its size and leave no
    // record.
    const std::string content(2 * MiB, 'z');
    put_file(dir / "big.pak", content);
    const FileEntry e = entry_for("big.pak", content);
    EXPECT_EQ(verify_file_entry(dir.path(), e, PathKey{}, true, &cache), FileVerdict::Ok);
    platform::ScopedFileFault no_reads(fail_reads);
    FileEntry rehash = e;
    // The mark rules out passing on size but, unlike forcing, accepts a record. With reads
    // failing, a new hash would end in a mismatch.
    rehash.rehash = true;
    EXPECT_EQ(verify_file_entry(dir.path(), rehash, PathKey{}, false, &cache), FileVerdict::Ok)
        << "answered from the cache";
}

TEST(CollectFailedEntries, CountsEachVerdict) {
    const FileEntry a = entry_for("a", "1"), b = entry_for("b", "22"), c = entry_for("c", "333"),
                    d = entry_for("d", "4444"), e = entry_for("e", "55555");
    // A skipped entry counts nowhere, so four of the five are checked. The bytes are those to be
    // fetched again: 1 for a, 4 for d and 5 for e.
    const auto outcome = collect_failed_entries({{FileVerdict::Mismatch, &a},
                                                 {FileVerdict::Ok, &b},
                                                 {FileVerdict::Skipped, &c},
                                                 {FileVerdict::Missing, &d},
                                                 {FileVerdict::Mismatch, &e}});
    EXPECT_EQ(outcome.missing, std::vector<FileEntry>{d});
    EXPECT_EQ(outcome.mismatched, (std::vector<FileEntry>{a, e}));
    EXPECT_EQ(outcome.ok, 1u);
    EXPECT_EQ(outcome.bytes, 1u + 4u + 5u);
    EXPECT_EQ(outcome.checked, 4u);
    EXPECT_FALSE(outcome.cancelled);
}

// A folder of `count` small files in which every seventh is missing and every eleventh spoiled.
struct Client {
    explicit Client(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string content = "file " + std::to_string(i);
            files.push_back(entry_for("data/" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".dat", content));
            // Missing wins where both rules apply: 38 leaves 3 when divided by 7 and 5 when
            // divided by 11, and it is left out instead of spoiled. expect_outcome tests the two
            // in the same order.
            if (i % 7 == 3) continue;
            put_file(dir / files.back().path, i % 11 == 5 ? spoiled(content) : content);
        }
        // Pointers are taken once the list is complete, because adding to the vector can move its
        // elements.
        for (const auto& f : files) refs.push_back(&f);
    }
    void expect_outcome(const VerifyOutcome& outcome) const {
        std::vector<FileEntry> missing, mismatched;
        std::uint64_t bytes = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i % 7 == 3)
                missing.push_back(files[i]);
            else if (i % 11 == 5)
                mismatched.push_back(files[i]);
            else
                continue;
            // Reached for missing and mismatched files alone, as sound ones have already gone on
            // to the next round. The bytes are thus what a repair would have to fetch.
            bytes += files[i].size;
        }
        EXPECT_EQ(outcome.missing, missing);
        EXPECT_EQ(outcome.mismatched, mismatched);
        EXPECT_EQ(outcome.ok, files.size() - missing.size() - mismatched.size());
        EXPECT_EQ(outcome.bytes, bytes);
        EXPECT_EQ(outcome.checked, files.size());
        EXPECT_FALSE(outcome.cancelled);
    }
    testing::TempDir dir;
    std::vector<FileEntry> files;
    EntryRefs refs;
};

TEST(VerifyEntries, ResultsInEntryOrderAndTheCacheSaved) {
    Client client(500);
    VerifyCache cache(client.dir / "state" / "verify-cache.json");
    fs::create_directories(client.dir / "state");
    client.expect_outcome(verify_entries(client.dir.path(), client.refs, PathKey{}, false, &cache));
    EXPECT_FALSE(cache.dirty());
    const auto stored = read_verify_cache_file(client.dir / "state" / "verify-cache.json");
    // Of the numbers 0 to 499, 71 leave a remainder of 3 when divided by 7, so 429 files exist.
    // The spoiled ones among them are recorded too, with the hash they really have.
    EXPECT_EQ(stored.size(), 500u - 71u) << "every present file was hashed and saved";

    // The second check answers from the cache alone.
    platform::ScopedFileFault no_reads(fail_reads);
    // The outcome has to be the same with reads failing, since the saved hashes tell spoiled files
    // from sound ones just as well.
    client.expect_outcome(verify_entries(client.dir.path(), client.refs, PathKey{}, false, &cache));
    EXPECT_EQ(verify_entries(client.dir.path(), {}, PathKey{}, true, &cache), VerifyOutcome{});
}

// Collects reports from the reporter and the driver.
class Reports {
public:
    ProgressSink sink() {
        // Reports arrive on threads of the run, hence the lock. The sink keeps a plain pointer to
        // this object, which therefore has to outlive the run.
        return [this](DownloadProgress p) {
            std::lock_guard lock(mutex_);
            seen_.push_back(std::move(p));
            cv_.notify_all();
        };
    }
    bool wait_for(const std::function<bool(const DownloadProgress&)>& match) {
        std::unique_lock lock(mutex_);
        // Looks through everything received so far, so a report that came before the wait still
        // counts. The match runs with the mutex held and must not call back into this class. After
        // 20 seconds the wait gives up and returns false instead of hanging.
        return cv_.wait_for(lock, std::chrono::seconds(20),
                            [&] { return std::any_of(seen_.begin(), seen_.end(), match); });
    }
    std::vector<DownloadProgress> all() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<DownloadProgress> seen_;
};

// A run over a client started while paused; the clock moves only when the test moves it.
struct PausedRun {
    PausedRun(std::size_t files, bool forced) : client(files) {
        // Set before the run starts, so no entry can be checked before the test lets it.
        control->paused = true;
        run = std::async(std::launch::async, [this, forced] {
            return run_verify_parallel(client.dir.path(), client.refs, PathKey{}, control, reports.sink(), forced,
                                       {&cache, clock});
        });
    }
    ~PausedRun() {
        // A paused run would not end by itself, so it is cancelled before the wait. This matters
        // when a failed assertion leaves a test early; after get() the future is no longer valid
        // and there is nothing to wait for.
        control->cancelled = true;
        if (run.valid()) run.wait();
    }
    // The first report comes at once, so it is there without the clock moving.
    bool held() {
        return reports.wait_for([](const DownloadProgress& p) { return p.paused; });
    }

    // Declared before the cache, whose path is built from the client's folder. The run uses all
    // these members by address, and the destructor waits for it before any of them goes away.
    Client client;
    VerifyCache cache{client.dir / "verify-cache.json"};
    std::shared_ptr<testing::ManualClock> clock =
        std::make_shared<testing::ManualClock>(testing::ManualClock::Sleep::waits_for_test);
    std::shared_ptr<TaskControl> control = std::make_shared<TaskControl>();
    Reports reports;
    std::future<VerifyOutcome> run;
};

TEST(RunVerifyParallel, ReportsAtOnceAndEndsWithTheDoneReport) {
    PausedRun paused(60, false);
    // The names are bound by position, so they have to follow the order in which PausedRun
    // declares its members.
    auto& [client, cache, clock, control, reports, run] = paused;
    ASSERT_TRUE(paused.held());
    control->paused = false;
    const VerifyOutcome outcome = run.get();
    client.expect_outcome(outcome);

    const auto seen = reports.all();
    // At least the opening report and the final one. How many come between them depends on timing
    // and is left open.
    ASSERT_GE(seen.size(), 2u);
    std::uint64_t total = 0;
    // Sizes come from the manifest, so missing files add to the total as well, and the progress
    // can still reach it at the end.
    for (const auto& f : client.files) total += f.size;
    EXPECT_EQ(seen.front().phase, "verify");
    EXPECT_EQ(seen.front().files_done, 0u);
    EXPECT_EQ(seen.front().total, total);
    EXPECT_EQ(seen.front().files_total, 60u);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_FALSE(seen[i].done);
    const auto& last = seen.back();
    EXPECT_TRUE(last.done);
    EXPECT_FALSE(last.paused);
    EXPECT_EQ(last.processed, total) << "manifest bytes of every finished entry, whatever the verdict";
    EXPECT_EQ(last.files_done, 60u);
    EXPECT_FALSE(cache.dirty()) << "saved before returning";
}

TEST(RunVerifyParallel, ForcedHashesLargeFiles) {
    testing::TempDir dir;
    const std::string content(MiB + 10, 'q');
    put_file(dir / "a.pak", spoiled(content));
    const FileEntry e = entry_for("a.pak", content);
    VerifyCache cache(dir / "verify-cache.json");
    auto clock = std::make_shared<testing::ManualClock>();
    auto control = std::make_shared<TaskControl>();
    Reports reports;
    // Not forced, the spoiled file passes because its size is right. It leaves no record behind,
    // so the second run differs by the flag alone.
    EXPECT_EQ(run_verify_parallel(dir.path(), {&e}, PathKey{}, control, reports.sink(), false, {&cache, clock}).ok, 1u);
    const auto forced =
        run_verify_parallel(dir.path(), {&e}, PathKey{}, control, reports.sink(), true, {&cache, clock});
    EXPECT_EQ(forced.mismatched, std::vector<FileEntry>{e});
    EXPECT_EQ(forced.bytes, e.size);
}

TEST(RunVerifyParallel, CancelWhilePausedSkipsTheWaitingEntries) {
    PausedRun paused(40, true);
    auto& [client, cache, clock, control, reports, run] = paused;
    ASSERT_TRUE(paused.held());
    // The pause flag stays set, so the waiting workers have to notice the cancellation while
    // paused; otherwise get() below would block.
    control->cancelled = true;
    const VerifyOutcome outcome = run.get();
    // Waiting entries are skipped, not failed: both lists are empty, the counts of sound files,
    // bytes and checked entries are 0, and just the cancelled flag tells this from an empty run.
    EXPECT_EQ(outcome, (VerifyOutcome{{}, {}, 0, 0, 0, true, {}, nullptr}));
    EXPECT_TRUE(cache.entries().empty());
    const auto last = reports.all().back();
    EXPECT_TRUE(last.done);
    EXPECT_FALSE(last.paused) << "the last report is never paused, even with the flag still set";
    EXPECT_EQ(last.files_done, 0u);
}

TEST(RunVerify, HashesOnlyTheMarkedPaths) {
    testing::TempDir dir;
    const std::string content(MiB + 1, 'r');
    std::vector<FileEntry> files;
    for (const char* name : {"a.pak", "b.pak", "c.pak"}) {
        // All three files are wrong but of the right size and over the limit, so the verdict
        // depends on whether a file gets hashed.
        put_file(dir / name, spoiled(content));
        files.push_back(entry_for(name, content));
    }
    const EntryRefs refs{&files[0], &files[1], &files[2]};
    VerifyCache cache(dir / "verify-cache.json");
    auto control = std::make_shared<TaskControl>();
    Reports reports;
    // The marks are given out of order and one names no entry. The unknown name has no effect, and
    // the results follow the entries: a.pak, then c.pak. The unmarked b.pak passes on its size.
    const auto outcome = run_verify(dir.path(), refs, PathKey{}, control, reports.sink(), {"c.pak", "a.pak", "other"},
                                    {&cache, std::make_shared<testing::ManualClock>()});
    EXPECT_EQ(outcome.mismatched, (std::vector<FileEntry>{files[0], files[2]}));
    EXPECT_EQ(outcome.ok, 1u);
    EXPECT_EQ(outcome.checked, 3u);
    // One record for each of the two marked files; b.pak was not hashed and has none.
    EXPECT_EQ(read_verify_cache_file(dir / "verify-cache.json").size(), 2u);
}

}  // namespace
}  // namespace vy
