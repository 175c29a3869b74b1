/*
 * Checks how a manifest and the state of a client folder turn into ordered download lists, check
 * totals and an answer on whether a client is installed. Entries are built from the contents they
 * stand for, files are written under a temporary folder, and the planning functions are asked
 * about the pair. Lists are compared as sequences of paths, so the order of fetching is part of
 * what is checked. The last test covers the limit on parallel downloads and needs no folder.
 */
#include "src/updates/update_plan.h"

#include "manifest/hashing.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;

// Size and hash are both taken from the contents, so a file written with the same string matches
// the entry and one written with another string does not.
FileEntry entry(std::string path, const std::string& contents, std::optional<std::string> file_class = std::nullopt,
                std::optional<std::string> group = std::nullopt) {
    FileEntry e;
    e.path = std::move(path);
    e.size = contents.size();
    e.sha256 = sha256_hex(contents);
    e.file_class = std::move(file_class);
    e.group = std::move(group);
    return e;
}

std::vector<std::string> paths(const std::vector<FileEntry>& entries) {
    std::vector<std::string> out;
    for (const FileEntry& e : entries) out.push_back(e.path);
    return out;
}

class Planning : public ::testing::Test {
protected:
    testing::TempDir dir_{"vy_plan"};
    // Built from dir_, so it has to be declared after it. This is just a path: the folder appears
    // when a test first puts a file in it.
    fs::path install_ = dir_ / "Client";
};

TEST_F(Planning, ShouldFetchEntryTable) {
    testing::put_file(install_ / "data" / "present.bin", "x");
    testing::put_file(install_ / "system" / "seed.cfg", "player's");
    testing::put_file(install_ / "system" / "Option.ini", "player's");
    struct Case {
        FileEntry entry;
        bool fetched;
    };
    // A path under the launcher's group folder is refused with either kind of slash, and being an
    // absent seed-once file does not change that. For seed-once and player files presence decides:
    // seed.cfg and Option.ini exist and are left alone whatever they hold, seed2.cfg and User.ini
    // do not and are fetched. An ordinary file is fetched here whether it is present or not,
    // because comparing contents is not this function's job.
    const std::vector<Case> cases = {
        {entry("_launcher\\groups\\ua\\a.dat", "x"), false},
        {entry("_launcher/groups/ua/seed.cfg", "x", "seed-once"), false},
        {entry("_Launcher/groups/x.dat", "x"), true},  // the prefix is byte-exact
        {entry("data/present.bin", "other"), true},
        {entry("data/absent.bin", "x"), true},
        {entry("system/seed.cfg", "x", "seed-once"), false},
        {entry("system/seed2.cfg", "x", "seed-once"), true},
        {entry("system/Option.ini", "x"), false},
        {entry("system/User.ini", "x"), true},
        {entry("../outside.cfg", "x", "seed-once"), true},
    };
    for (const Case& c : cases) EXPECT_EQ(should_fetch_entry(install_, c.entry), c.fetched) << c.entry.path;
}

TEST_F(Planning, FetchListIsMissingThenMismatchedThenProtectedAdditions) {
    Manifest m;
    // The manifest order differs from the expected list on purpose: a-wrong.bin comes before
    // b-missing.bin here but after it in the plan.
    m.files = {entry("data/a-wrong.bin", "right a"),
               entry("data/b-missing.bin", "b"),
               entry("system/seed.cfg", "seed", "seed-once"),
               entry("data/c-ok.bin", "c"),
               entry("system/d3d9.dll", "our dll", "launcher-owned"),
               entry("_launcher/groups/ua/seed.dat", "group seed", "seed-once"),
               entry("system/SysString-eu.dat", "english", "optional", "lang-en")};
    // As long as the "right a" of the manifest, seven bytes, so the size cannot give the
    // difference away and the hash has to.
    testing::put_file(install_ / "data" / "a-wrong.bin", "wrong a");
    testing::put_file(install_ / "data" / "c-ok.bin", "c");
    // A dll under the .off name does not count as system/d3d9.dll, so the launcher-owned entry is
    // still planned as an addition.
    testing::put_file(install_ / "system" / "d3d9.dll.off", "someone else's dll");

    EXPECT_EQ(paths(update_plan_task(m, install_, "ru")),
              (std::vector<std::string>{"data/b-missing.bin", "data/a-wrong.bin", "system/seed.cfg",
                                        "system/d3d9.dll"}));
    // The group's seeded file counts as an addition but is never fetched by an update.
    const CheckPlan plan = check_plan_task(install_, m, "ru", true);
    // One missing, one mismatched, then the bytes: b 1, right a 7, seed 4, our dll 7, group seed
    // 10, together 29. Three protected files would be added. The entries weighed are those three
    // and the three plain data files; the English pack is left out because Russian was asked for.
    EXPECT_EQ(plan, (CheckPlan{1, 1, 1 + 7 + 4 + 7 + 10, 3, 3 + 3}));
    // English asked for: its pack joins the install entries.
    EXPECT_EQ(paths(update_plan_task(m, install_, "en")),
              (std::vector<std::string>{"data/b-missing.bin", "system/SysString-eu.dat", "data/a-wrong.bin",
                                        "system/seed.cfg", "system/d3d9.dll"}));
}

// Only a file of the client itself makes the folder a client; what the launcher leaves there (its records,
// temporaries, a language pack fetched early, settings and seeded files) reads as nothing installed: every
// entry the check weighs is missing, and the page offers the install instead of an update.
TEST_F(Planning, AFolderHoldingOnlyTheLaunchersOwnFilesHoldsNoClient) {
    Manifest m;
    // Of these entries just Vy.exe and pack.bin can prove a client. The others are packs, seeded,
    // launcher-owned or player files, or group files, and the cases below show that having them is
    // not enough.
    m.files = {entry("system/Vy.exe", "game"),
               entry("data/pack.bin", "pack"),
               entry("system/SysString-ru.dat", "russian", "optional", "lang-ru"),
               entry("system/SysString-eu.dat", "english", "optional", "lang-en"),
               entry("system/seed.cfg", "seed", "seed-once"),
               entry("system/d3d9.dll", "our dll", "launcher-owned"),
               entry("system/Option.ini", "defaults"),
               entry("_launcher/groups/en/list.txt", "group")};
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
        bool client;
    };
    const std::vector<Case> cases = {
        {"absent folder", {}, false},
        {"records", {{"_launcher/installed-manifest.txt", "0000"}, {"_launcher/verify-cache.bin", "x"}}, false},
        {"temporaries", {{"system/Vy.exe.part", "ga"}, {"data/pack.bin.zst.part", "p"}}, false},
        {"English pack", {{"system/SysString-eu.dat", "english"}}, false},
        {"Russian texts", {{"system/SysString-ru.dat", "russian"}}, false},
        {"seeded, launcher-owned and player files",
         {{"system/seed.cfg", "seed"}, {"system/d3d9.dll", "our dll"}, {"system/Option.ini", "mine"}},
         false},
        {"group description", {{"_launcher/groups/en/list.txt", "group"}}, false},
        {"a folder in place of the program", {{"system/Vy.exe/inside", "x"}}, false},
        {"one game file beside the pack", {{"data/pack.bin", "pack"}, {"system/SysString-eu.dat", "english"}}, true},
        {"an old program", {{"system/Vy.exe", "old game"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so what the previous one left must go first. It also makes
        // the first case, which writes nothing, run without a folder at all.
        fs::remove_all(install_);
        for (const auto& [path, contents] : c.files) testing::put_file(install_ / path, contents);
        EXPECT_EQ(client_installed(install_, m), c.client);
        const CheckPlan plan = check_plan_task(install_, m, "en", true);
        // No case has both Vy.exe and pack.bin as regular files, so something is missing even
        // where a client is found. The comparison below therefore cannot hold merely because
        // nothing was counted.
        EXPECT_GT(plan.missing, 0u);
        // The counts have to agree with client_installed: missing files and protected additions
        // together reach the number of entries exactly when no client is there.
        EXPECT_EQ(plan.missing + plan.protected_added >= plan.entries, !c.client)
            << plan.missing << " + " << plan.protected_added << " of " << plan.entries;
    }
    // A manifest with no game file of its own cannot tell, and leaves the counts to decide.
    Manifest packs_only;
    packs_only.files = {entry("system/SysString-eu.dat", "english", "optional", "lang-en")};
    // The folder still holds Vy.exe from the last case, but this manifest does not list it. The
    // answer is true because there is no entry to judge by.
    EXPECT_TRUE(client_installed(install_, packs_only));
}

// Sizes the fetch would refuse still never wrap the count to a small number of bytes.
TEST_F(Planning, BytesToDownloadStopAtTheLargestValue) {
    Manifest m;
    m.files = {entry("data/a.bin", "a"), entry("data/b.bin", "b"), entry("system/seed.cfg", "seed", "seed-once")};
    // Two such sizes add up to 2^64, which would wrap to 0, and the third would bring the sum back
    // to 2^63. The total has to stay at the largest value once it gets there.
    for (FileEntry& e : m.files) e.size = std::uint64_t{1} << 63;
    EXPECT_EQ(check_plan_task(install_, m, "ru", true).bytes_to_download, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(Planning, GroupPlanIsTheGroupsMissingThenDamagedFiles) {
    Manifest m;
    m.files = {entry("system/ua-1.dat", "one", "optional", "lang-ua"), entry("data/other.bin", "other"),
               entry("system/ua-2.dat", "two", "optional", "lang-ua")};
    // Same three bytes in length as "one", so the file is found damaged by its hash. ua-2.dat is
    // absent and comes first in the plan although the manifest lists it second; other.bin is
    // absent too but belongs to no group.
    testing::put_file(install_ / "system" / "ua-1.dat", "ONE");
    EXPECT_EQ(paths(group_plan_task(m, install_, "lang-ua")),
              (std::vector<std::string>{"system/ua-2.dat", "system/ua-1.dat"}));
    testing::put_file(install_ / "system" / "ua-1.dat", "one");
    // Both versions of the file are three bytes long, so a check that goes by size and
    // modification time could take the new one for the old if the two writes shared a timestamp.
    // Moving the time an hour on, after the write that sets it, rules that out.
    fs::last_write_time(install_ / "system" / "ua-1.dat",
                        fs::last_write_time(install_ / "system" / "ua-1.dat") + std::chrono::hours(1));
    testing::put_file(install_ / "system" / "ua-2.dat", "two");
    EXPECT_TRUE(group_plan_task(m, install_, "lang-ua").empty());
    EXPECT_TRUE(group_plan_task(m, install_, "lang-xx").empty());
}

TEST(DownloadConcurrency, ConfiguredValueWithinTheEngineCap) {
    EXPECT_EQ(download_concurrency(0), 0u);
    EXPECT_EQ(download_concurrency(6), 6u);
    // The low 32 bits of 2^32 are all zero, so narrowing before applying the cap would give 0
    // instead of 32.
    EXPECT_EQ(download_concurrency(std::uint64_t{1} << 32), 32u);  // never wraps to a small number
}

}  // namespace
}  // namespace vy
