/*
 * Exercises the check made before a launch, from choosing files to the verdict on the client
 * folder. A seed drawn from the clock picks a sample of entry indexes, the critical patterns add
 * to it, and a top-up guarantees a minimum; the files so marked are hashed from disk, while others
 * may pass on the word of the verify cache. The tests take these steps one by one, then run the
 * whole check on temporary folders whose files are wrong in known ways. The last group covers the
 * files treated as protected, which have their own tests for missing and changed, and the
 * permissions that spoil a file with the right bytes.
 */
#include "src/updates/launch_check.h"

#include "manifest/hashing.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/manual_clock.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace vy {
namespace {

using testing::put_file;
namespace fs = std::filesystem;

// Size and hash both come from `content`, so the entry agrees with a file on disk exactly when
// that file holds the same text. Tests make a mismatch by writing something else to the path.
FileEntry entry_for(std::string path, std::string_view content, std::optional<std::string> file_class = {}) {
    FileEntry e;
    e.path = std::move(path);
    e.size = content.size();
    e.sha256 = sha256_hex(content);
    e.file_class = std::move(file_class);
    return e;
}

// The result points into `files`, so that vector must outlive it and must not grow or be
// reassigned while it is in use.
EntryRefs refs_of(const std::vector<FileEntry>& files) {
    EntryRefs refs;
    for (const auto& f : files) refs.push_back(&f);
    return refs;
}

// The exact sets pin the generator: the same count and seed must give the same indexes on every
// run.
TEST(LaunchSample, XorshiftPicksAboutOneInTwenty) {
    EXPECT_EQ(launch_sample(100, 1), (std::set<std::size_t>{2, 13, 27, 73, 79, 84}));
    EXPECT_EQ(launch_sample(100, 0x123456789ABCDEF1ULL), (std::set<std::size_t>{10, 22, 37, 65, 68, 80}));
    // 5052 of 100,000 is 5.05%, close to one in twenty.
    EXPECT_EQ(launch_sample(100000, 12345).size(), 5052u);
    EXPECT_TRUE(launch_sample(0, 1).empty());
    EXPECT_NE(launch_sample(1000, launch_sample_seed(std::chrono::system_clock::time_point(std::chrono::seconds(1)))),
              launch_sample(1000, launch_sample_seed(std::chrono::system_clock::time_point(std::chrono::seconds(2)))))
        << "launches a moment apart pick other files";
}

// An odd seed cannot be zero, the one state a xorshift generator never leaves. The even time
// ending in 000 therefore becomes 001, while 7 is odd already and stays as it is.
TEST(LaunchSample, SeedIsTheWallTimeInNanosecondsMadeOdd) {
    using std::chrono::system_clock;
    EXPECT_EQ(launch_sample_seed(system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'000'000'000))),
              1'700'000'000'000'000'001ULL);
    EXPECT_EQ(launch_sample_seed(system_clock::time_point(std::chrono::nanoseconds(7))), 7u);
    EXPECT_EQ(launch_sample_seed(system_clock::time_point{}), 1u);
    // A time before the epoch is raised to 1. Setting the low bit of the negative count would have
    // given a huge unsigned number instead.
    EXPECT_EQ(launch_sample_seed(system_clock::time_point(std::chrono::seconds(-5))), 1u);
}

TEST(CollectMarkedPaths, CriticalOrSampled) {
    const std::vector<FileEntry> files{entry_for("a", "1"), entry_for("b", "2"), entry_for("c", "3")};
    // "c" is marked as critical and index 0 marks "a". The path "elsewhere" and the index 7 match
    // none of the three entries and are dropped without an error.
    EXPECT_EQ(collect_marked_paths(refs_of(files), {"c", "elsewhere"}, {0, 7}),
              (std::unordered_set<std::string>{"a", "c"}));
}

// A client whose every file has wrong content while the verify cache vouches for it: only the files the
// launch check hashes can fail.
struct VouchedClient {
    // Flipping the lowest bit of the last byte keeps the length, so "content 0" becomes "content
    // 1" on disk and only hashing can tell. The file has to be written before its cache record is
    // made, because the record pairs the information of the wrong file with the hash of the right
    // content.
    explicit VouchedClient(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string good = "content " + std::to_string(i);
            manifest.files.push_back(entry_for("data/f" + std::to_string(i) + ".dat", good));
            std::string bad = good;
            bad.back() ^= 1;
            put_file(dir / manifest.files.back().path, bad);
            const fs::path file = dir / manifest.files.back().path;
            cache.insert(verify_cache_key(file), *platform::file_info(file, false), sha256_hex(good));
        }
    }
    // The options hold a bare pointer to this client's cache, so the client must outlive the check
    // that uses them.
    LaunchCheckOptions options(std::uint64_t seed) { return {{&cache, clock}, seed}; }

    // Declared before `cache`, whose path is built from it: members are initialised in the order
    // of declaration and destroyed in reverse.
    testing::TempDir dir;
    Manifest manifest;
    VerifyCache cache{dir / "verify-cache.json"};
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
};

// However small the client or thin the sample, the check reads the launch program and a few files whose
// content it checks; never a preserved file, an unsafe path, or one the sample holds already.
TEST(TopUpSample, TheLaunchProgramAndEnoughCheckedFiles) {
    Manifest manifest;
    manifest.launch.exe = "system/Vy.exe";
    // Three entries that must not count as ordinary picks: the program, a file of a preserved
    // class and a path leading out of the folder. The six data files added below are the only ones
    // left to fill the minimum.
    manifest.files = {entry_for("system/Vy.exe", "exe"), entry_for("system/vy.ini", "ini", "seed-once"),
                      entry_for("../up", "up")};
    for (int i = 1; i <= 6; ++i) manifest.files.push_back(entry_for("data/" + std::to_string(i), "d"));
    const EntryRefs entries = refs_of(manifest.files);
    using Paths = std::unordered_set<std::string>;
    // Used after the program has been taken out of the result, so a preserved or unsafe path that
    // slipped in makes it false.
    const auto data_only = [](const Paths& paths) {
        return std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return p.starts_with("data/"); });
    };

    struct Case {
        const char* what;
        Paths marked;
        std::size_t least;
        bool exe_added;
        std::size_t data_added;
    };
    // The minimum counts checked files beside the program. With "system/Vy.exe" and "data/1"
    // marked and a minimum of 3, "data/1" is one of the three and two more are added. A marked
    // preserved file does not lower the number, and a minimum of 10 yields just the six data files
    // there are.
    const std::vector<Case> cases = {
        {"nothing sampled", {}, 3, true, 3},
        {"the sample is enough", {"data/1", "data/2", "data/3"}, 3, true, 0},
        {"the program sampled already", {"system/Vy.exe", "data/1"}, 3, false, 2},
        {"a preserved file counts for nothing", {"system/vy.ini"}, 3, true, 3},
        {"fewer files than asked for", {}, 10, true, 6},
    };
    // The program is its entry however the launch writes it.
    for (const char* exe : {"system/Vy.exe", ".\\SYSTEM\\vy.exe"}) {
        manifest.launch.exe = exe;
        for (const Case& c : cases) {
            // The result holds the additions alone, without the paths already marked; the loop
            // over `c.marked` below relies on that.
            Paths added = top_up_sample(entries, manifest, c.marked, c.least, 7);
            // Erasing both tells whether the program was added and leaves only the other picks for
            // the two checks that follow.
            EXPECT_EQ(added.erase("system/Vy.exe"), c.exe_added ? 1u : 0u) << exe << ": " << c.what;
            EXPECT_EQ(added.size(), c.data_added) << exe << ": " << c.what;
            EXPECT_TRUE(data_only(added)) << exe << ": " << c.what;
            for (const std::string& p : c.marked) EXPECT_FALSE(added.contains(p)) << exe << ": " << c.what;
        }
    }

    // A program the client does not install is not asked for; the picks depend on the seed.
    manifest.launch.exe = "bin/Other.exe";
    // One pair of seeds could pick the same three files by chance, so it is enough that one of
    // eight differs from the first.
    std::vector<Paths> picks;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) picks.push_back(top_up_sample(entries, manifest, {}, 3, seed));
    EXPECT_TRUE(std::any_of(picks.begin(), picks.end(), [&](const Paths& p) { return p != picks[0]; }));
    // The size is exactly 3, so a program without an entry neither appears nor takes up a place.
    for (const Paths& p : picks) EXPECT_TRUE(p.size() == 3 && !p.contains("bin/Other.exe") && !p.contains("../up"));
}

TEST(VerifyForLaunch, HashesTheCriticalFilesAndTheSample) {
    VouchedClient client(200);
    // The question mark stands for one character: the pattern takes f10 to f19, but not f1 or
    // f100. File numbers equal entry indexes here, hence the range 10 to 19 in the loop below.
    client.manifest.critical = {"data/f1?.dat"};
    const EntryRefs entries = refs_of(client.manifest.files);
    const std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    auto control = std::make_shared<TaskControl>();
    std::vector<DownloadProgress> reports;
    std::mutex reports_mutex;
    auto sink = [&](DownloadProgress p) {
        // The lock keeps the vector intact should reports arrive from more than one thread.
        std::lock_guard lock(reports_mutex);
        reports.push_back(std::move(p));
    };

    const LaunchCheck check =
        verify_for_launch(client.dir.path(), client.manifest, entries, control, sink, client.options(seed));

    std::vector<std::string> expected;
    // What the check read of those files: the bytes on disk, not what the cache or the manifest says.
    std::vector<HashedFile> read;
    // The same count and seed give the set the check itself used, so the expectation needs no list
    // of indexes written out.
    const auto sampled = launch_sample(entries.size(), seed);
    ASSERT_FALSE(sampled.empty());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool critical = i >= 10 && i <= 19;
        if (!critical && !sampled.contains(i)) continue;
        expected.push_back(entries[i]->path);
        const std::string on_disk = testing::file_text(client.dir / entries[i]->path);
        read.push_back({entries[i]->path, on_disk.size(), sha256_hex(on_disk)});
        EXPECT_NE(read.back().sha256, entries[i]->sha256);
    }
    // The two results are ordered differently. `hashed` follows the entries, so f2 precedes f10 if
    // both were read, while `failed` is sorted as text, where "data/f10.dat" comes before
    // "data/f2.dat".
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(check.failed, expected);
    EXPECT_EQ(check.hashed, read);
    // All 200 entries count as checked, including those that passed on the cache's word without
    // being hashed.
    EXPECT_EQ(check.checked, 200u);
    EXPECT_FALSE(check.ok);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().phase, "verify");
    EXPECT_TRUE(reports.back().done);

    // Without critical patterns the sample alone is hashed, and another seed picks other files.
    VouchedClient plain(200);
    const auto other = verify_for_launch(
        plain.dir.path(), plain.manifest, refs_of(plain.manifest.files), control, [](DownloadProgress) {},
        plain.options(seed + 2));
    // Every file of this client is wrong, so each hashed one fails and the number of failures
    // equals the size of the sample.
    EXPECT_EQ(other.failed.size(), launch_sample(200, seed + 2).size());
    EXPECT_NE(other.failed, check.failed);
}

TEST(VerifyForLaunch, FailedPathsSortedByteWiseAndTheEmptyAndCancelledCases) {
    testing::TempDir dir;
    Manifest manifest;
    // One entry for each outcome: wrong content of the right length, absent from disk, sound, and
    // a path outside the client folder.
    manifest.files = {entry_for("data/a", "x"), entry_for("System/b", "y"), entry_for("data/ok", "z"),
                      entry_for("../up", "w")};
    put_file(dir / "data/a", "X");
    put_file(dir / "data/ok", "z");
    VerifyCache cache(dir / "verify-cache.json");
    const LaunchCheckOptions options{{&cache, std::make_shared<testing::ManualClock>()}, 1};
    auto control = std::make_shared<TaskControl>();
    auto quiet = [](DownloadProgress) {};

    // Byte order puts "." before "S" and "S" before "d", which gives the order of the three
    // failures. "data/a" has the right length, no cache record and no place in the sample, yet its
    // content is still found wrong; it is just not listed among the files hashed for the sample.
    const auto check = verify_for_launch(dir.path(), manifest, refs_of(manifest.files), control, quiet, options);
    // Seed 1 samples index 2 alone: the one file read whole is the sound "data/ok".
    EXPECT_EQ(check,
              (LaunchCheck{{"../up", "System/b", "data/a"}, 4, false, {{"data/ok", 1, sha256_hex("z")}}, nullptr}));

    // The entries passed in decide what is checked, not the manifest's own list: with none, the
    // check succeeds with a count of zero.
    EXPECT_EQ(verify_for_launch(dir.path(), manifest, {}, control, quiet, options),
              (LaunchCheck{{}, 0, true, {}, nullptr}));

    // A cancelled check reports no failed file, but `ok` is false, so it cannot be mistaken for a
    // pass. The flag stays set on the shared control, which is why this case comes last.
    control->cancelled = true;
    EXPECT_EQ(verify_for_launch(dir.path(), manifest, refs_of(manifest.files), control, quiet, options),
              (LaunchCheck{{}, 0, false, {}, nullptr}));
}

TEST(LaunchVerifyTask, ChecksWhatTheLanguageSetsInstall) {
    testing::TempDir dir;
    Manifest manifest;
    manifest.files = {entry_for("system/Vy.exe", "exe"), entry_for("system/SysString-eu.dat", "eu", "optional"),
                      entry_for("system/SysString-ua.dat", "ua", "optional"), entry_for("system/User.ini", "u")};
    // The group, not the file name, ties an entry to a language: the file ending in "eu" belongs
    // to "en".
    manifest.files[1].group = "lang-en";
    manifest.files[2].group = "lang-ua";
    put_file(dir / "system/Vy.exe", "exe");
    VerifyCache cache(dir / "verify-cache.json");
    const LaunchCheckOptions options{{&cache, std::make_shared<testing::ManualClock>()}, 1};
    auto control = std::make_shared<TaskControl>();
    auto quiet = [](DownloadProgress) {};

    // Only the program counts for "ru". Both language files are left out, and "system/User.ini" is
    // neither counted nor failed although it is not on disk.
    EXPECT_EQ(launch_verify_task(dir.path(), "ru", manifest, control, quiet, options),
              (LaunchCheck{{}, 1, true, {}, nullptr}));
    // The language file joins the program, making two, and fails because it was never written.
    // Seed 1 picks index 2 first, beyond a list of two, so nothing is listed as hashed.
    EXPECT_EQ(launch_verify_task(dir.path(), "en", manifest, control, quiet, options),
              (LaunchCheck{{"system/SysString-eu.dat"}, 2, false, {}, nullptr}));
    EXPECT_EQ(launch_verify_task(dir.path(), "ua", manifest, control, quiet, options),
              (LaunchCheck{{"system/SysString-ua.dat"}, 2, false, {}, nullptr}));
}

TEST(ProtectedFiles, LauncherOwnedDllRecognition) {
    struct Case {
        FileEntry entry;
        bool expected;
    };
    // The class, the ending and the place must all fit. The ending is compared without regard to
    // case, so "ReShade.DLL" passes, while a further ".off", another class or the save folder each
    // rule the entry out.
    const Case cases[] = {
        {entry_for("system/d3d9.dll", "", "launcher-owned"), true},
        {entry_for("system/ReShade.DLL", "", "launcher-owned"), true},
        {entry_for("system/d3d9.dll.off", "", "launcher-owned"), false},
        {entry_for("system/ReShade.ini", "", "launcher-owned"), false},
        {entry_for("system/d3d9.dll", "", "seed-once"), false},
        {entry_for("system/d3d9.dll", ""), false},
        {entry_for("save/x.dll", "", "launcher-owned"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_launcher_owned_dll(c.entry), c.expected) << c.entry.path;
}

TEST(ProtectedFiles, MissingAndChangedChecks) {
    testing::TempDir dir;
    const FileEntry dll = entry_for("system/d3d9.dll", "dll body", "launcher-owned");
    const FileEntry seed = entry_for("system/seed.cfg", "seed", "seed-once");
    const FileEntry unsafe_dll = entry_for("../d3d9.dll", "dll body", "launcher-owned");
    const FileEntry owned_ini = entry_for("system/ReShade.ini", "ini", "launcher-owned");
    const FileEntry player = entry_for("system/User.ini", "user");
    VerifyCache cache(dir / "verify-cache.json");

    // Nothing installed.
    EXPECT_TRUE(protected_entry_missing(dir.path(), dll));
    EXPECT_FALSE(protected_entry_changed(dir.path(), dll, &cache)) << "absence is the other list's business";
    EXPECT_TRUE(protected_entry_missing(dir.path(), seed));
    EXPECT_FALSE(protected_entry_missing(dir.path(), unsafe_dll));
    EXPECT_FALSE(protected_entry_changed(dir.path(), unsafe_dll, &cache));

    // The DLL switched off, with its content; a folder in place of the seed-once file.
    put_file(dir / "system/d3d9.dll.off", "dll body");
    fs::create_directories(dir / "system/seed.cfg");
    // The copy with ".off" appended stands in for the DLL, so switching it off counts neither as a
    // loss nor as a change.
    EXPECT_EQ(resolve_installed_path(dir.path(), dll), dir / "system/d3d9.dll.off");
    EXPECT_FALSE(protected_entry_missing(dir.path(), dll));
    EXPECT_FALSE(protected_entry_changed(dir.path(), dll, &cache));
    EXPECT_EQ(cache.entries().size(), 1u) << "the hash refreshes the verify cache";
    // Something at the path, even a folder, is enough for the protected check not to call the
    // entry missing. The ordinary verification below wants a file there and says Missing.
    EXPECT_FALSE(protected_entry_missing(dir.path(), seed));
    EXPECT_EQ(verify_file_entry(dir.path(), seed, PathKey{}, false, &cache), FileVerdict::Missing);

    // The DLL's own path wins over the switched-off copy; changes in content and in length count.
    put_file(dir / "system/d3d9.dll", "dll bodY");
    EXPECT_EQ(resolve_installed_path(dir.path(), dll), dir / "system/d3d9.dll");
    EXPECT_TRUE(protected_entry_changed(dir.path(), dll, &cache));
    put_file(dir / "system/d3d9.dll", "dll body, longer");
    EXPECT_TRUE(protected_entry_changed(dir.path(), dll, &cache));
    put_file(dir / "system/ReShade.ini", "changed ini");
    EXPECT_FALSE(protected_entry_changed(dir.path(), owned_ini, &cache)) << "only DLLs are compared";

    // The lists keep entry order and copy the entries.
    const std::vector<FileEntry> files{player, dll, seed, owned_ini, unsafe_dll};
    // Of the five entries only the player's file has nothing on disk: the DLL and the ini exist, a
    // folder sits at the seed-once path, and the unsafe path is passed over.
    EXPECT_EQ(missing_protected_entries(dir.path(), refs_of(files)), (std::vector<FileEntry>{player}));
    // The DLL still holds the longer text here. The ini was changed too, but it is no DLL and
    // stays off the list.
    EXPECT_EQ(changed_launcher_owned_entries(dir.path(), files, &cache), std::vector<FileEntry>{dll});
    put_file(dir / "system/d3d9.dll", "dll body");
    EXPECT_TRUE(changed_launcher_owned_entries(dir.path(), files, &cache).empty());
}

// A file right in every byte is still no good file of the client's once someone else may write it or swap it in
// its folder: each road that gives a file a verdict says so, the warm one answered from the cache included.
TEST(ProtectedFiles, AFileOthersMayChangeIsDamagedOnEveryRoad) {
    // One byte more than 1 MiB. The two small files are read from the same folder, so the cases
    // below cover both sizes under the same permissions.
    const std::string large(1'048'577, 'L');
    const FileEntry dll = entry_for("system/d3d9.dll", "dll body", "launcher-owned");
    const FileEntry small = entry_for("system/a.txt", "alpha");
    const FileEntry big = entry_for("system/big.bin", large);
    // `open_up` alters permissions and no content, so a verdict that changes after it can only be
    // due to them.
    struct Layout {
        std::string label;
        std::function<void(const fs::path&)> open_up;
    };
    // The second layout leaves the files' own modes alone: whoever may write to a folder can
    // replace a file in it without being able to write to that file. A failed assertion inside a
    // lambda leaves only the lambda, not the test.
    const std::vector<Layout> layouts = {
        {"the files writable by all",
         [](const fs::path& game) {
             for (const char* f : {"d3d9.dll", "a.txt", "big.bin"})
                 ASSERT_EQ(::chmod((game / "system" / f).c_str(), 0666), 0);
         }},
        {"their folder writable by all",
         [](const fs::path& game) { ASSERT_EQ(::chmod((game / "system").c_str(), 0777), 0); }},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.label);
        testing::TempDir dir;
        // The game sits one level down so that the cache file lies beside it, outside the folder
        // whose permissions are opened.
        const fs::path game = dir / "Game";
        put_file(game / "system/d3d9.dll", "dll body");
        put_file(game / "system/a.txt", "alpha");
        put_file(game / "system/big.bin", large);
        VerifyCache cache(dir / "verify-cache.json");
        // Each road found the file good, and the cache holds its hash.
        ASSERT_EQ(verify_file_entry(game, small, PathKey{}, true, &cache), FileVerdict::Ok);
        // The large file is accepted here without a full read, which gives the later verdict on
        // the same road something to differ from.
        ASSERT_EQ(verify_file_entry(game, big, PathKey{}, false, &cache), FileVerdict::Ok);
        ASSERT_FALSE(protected_entry_changed(game, dll, &cache));
        layout.open_up(game);
        EXPECT_EQ(verify_file_entry(game, small, PathKey{}, false, &cache), FileVerdict::Mismatch) << "from the cache";
        EXPECT_EQ(verify_file_entry(game, small, PathKey{}, true, &cache), FileVerdict::Mismatch) << "read whole";
        EXPECT_EQ(verify_file_entry(game, big, PathKey{}, false, &cache), FileVerdict::Mismatch) << "by its length";
        EXPECT_TRUE(protected_entry_changed(game, dll, &cache));
        // The ordinary file is damaged by the same permissions, but this list is for
        // launcher-owned DLLs and leaves it out.
        EXPECT_EQ(changed_launcher_owned_entries(game, {dll, small}, &cache), std::vector<FileEntry>{dll});
    }
}

}  // namespace
}  // namespace vy
