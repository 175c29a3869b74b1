// The whole update road through the dispatcher against the local CDN: check, install, update, repair,
// verify, cancel and resume.

#include "src/updates/update_commands.h"

#include "manifest/hashing.h"
#include "platform/file_ops.h"
#include "src/app/app_state.h"
#include "src/core/config_store.h"
#include "src/core/try_permit.h"
#include "src/launch/system_programs.h"
#include "records/event_payloads.h"
#include "src/updates/installed_manifest.h"
#include "src/updates/temp_sweep.h"
#include "src/updates/download.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/drip_steps.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/private_mounts.h"
#include "tests/fixtures/test_cdn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Answer;
using testing::CdnFileOptions;
using testing::FileFault;
using testing::TestCdn;

std::string bytes_of(std::size_t n, char seed) {
    std::string out(n, '\0');
    unsigned x = static_cast<unsigned char>(seed) * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (i / 256) % 2 == 0 ? static_cast<char>(x >> 24) : static_cast<char>('a' + i % 19);
    }
    return out;
}

// A write within the file system's timestamp granularity may keep the old time; the verify cache must see
// the change.
void overwrite_keeping_size(const fs::path& path) {
    std::string bytes = *testing::file_contents(path);
    bytes[bytes.size() / 2] ^= 0x5A;
    testing::put_file(path, bytes);
    fs::last_write_time(path, fs::last_write_time(path) + 1h);
}

CdnFileOptions in_class(const char* file_class, std::optional<std::string> group = std::nullopt) {
    CdnFileOptions o;
    o.file_class = file_class;
    o.group = std::move(group);
    return o;
}

class UpdateRoad : public testing::CdnCommandTest {
protected:
    UpdateRoad() : CdnCommandTest("vy_update") {}
    void SetUp() override {
        make_state();
        state_->launcher_config.with([&](LauncherConfig& c) {
            c.language = "ru";
            c.concurrency = 3;
        });
        cdn_.manifest().version = "1.0.0";
        cdn_.add_file("system/Vy.exe", "game executable")
            .add_file("data/pack.bin", bytes_of(300'000, 'p'), CdnFileOptions::zstd())
            .add_file("data/small.txt", "small file, first edition")
            .add_file("system/seed.cfg", "seeded once", in_class("seed-once"))
            .add_file("system/SysString-eu.dat", "english texts", in_class("optional", "lang-en"))
            .add_file("system/SysString-ua.dat", "ukrainian texts", in_class("optional", "lang-ua"))
            .add_file("_launcher/groups/ua/list.txt", "group description");
        cdn_.publish();
    }
    nlohmann::json call_ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        const Answer a = call(name, std::move(args));
        EXPECT_TRUE(a.ok) << name << ": " << a.json;
        return a.ok ? nlohmann::json::parse(a.json) : nlohmann::json();
    }
    // The installed files and links below the folder, the launcher's own record left out.
    std::set<std::string> installed() const {
        std::set<std::string> names;
        if (!fs::exists(install_)) return names;
        for (auto it = fs::recursive_directory_iterator(install_); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().lexically_relative(install_).generic_string();
            if (!it->is_directory() && !name.starts_with("_launcher/")) names.insert(name);
        }
        return names;
    }
    void expect_installed_as_published(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) EXPECT_EQ(testing::file_contents(install_ / p), cdn_.contents(p)) << p;
    }
    std::vector<nlohmann::json> progress_events() {
        std::vector<nlohmann::json> out;
        for (const auto& [event, payload] : events()) {
            EXPECT_EQ(event, "update:progress");
            out.push_back(nlohmann::json::parse(payload));
        }
        return out;
    }
    std::set<std::string> phases() {
        std::set<std::string> out;
        for (const auto& p : progress_events()) out.insert(p.at("phase").get<std::string>());
        return out;
    }
    std::uint64_t size_of(const std::string& path) {
        for (const FileEntry& e : cdn_.manifest().files) {
            if (e.path == path) return e.size;
        }
        ADD_FAILURE() << path;
        return 0;
    }
    Manifest published() { return cdn_.manifest(); }
};

const nlohmann::json all_good_check(const std::string& version, std::uint64_t files_total) {
    return {{"version", version}, {"needs_update", false},  {"missing", 0},
            {"mismatched", 0},    {"bytes_to_download", 0}, {"files_total", files_total}};
}

TEST_F(UpdateRoad, FreshInstallThenAnUpdateWithChangedAddedAndDeletedFiles) {
    // Nothing installed: every install entry and the seeded file are missing. The language packs of sets
    // the client does not use and the group description count neither as missing nor in the total, so a
    // folder with nothing of the client reads as not installed (missing >= files_total), not as outdated.
    const std::vector<std::string> core = {"system/Vy.exe", "data/pack.bin", "data/small.txt", "system/seed.cfg"};
    std::uint64_t core_bytes = 0;
    for (const auto& p : core) core_bytes += size_of(p);
    EXPECT_EQ(call_ok("check_update", {{"readonly", true}}), (nlohmann::json{{"version", "1.0.0"},
                                                                             {"needs_update", true},
                                                                             {"missing", 4},
                                                                             {"mismatched", 0},
                                                                             {"bytes_to_download", core_bytes},
                                                                             {"files_total", 4}}));
    EXPECT_TRUE(installed_manifest_differs(install_, published()));

    EXPECT_EQ(call("start_update").json, "null");
    EXPECT_EQ(installed(), std::set<std::string>(core.begin(), core.end()));
    expect_installed_as_published(core);
    // The client's program can be started; the other files keep their plain modes.
    const auto exec = [&](const char* p) {
        return (fs::status(install_ / p).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    EXPECT_TRUE(exec("system/Vy.exe"));
    EXPECT_FALSE(exec("data/small.txt"));
    const auto reports = progress_events();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(phases(), std::set<std::string>{"download"});
    EXPECT_TRUE(reports.back().at("done").get<bool>());
    EXPECT_EQ(reports.back().at("files_done"), 4);

    // The check after the update finds nothing to do and records the manifest the folder is complete for.
    EXPECT_EQ(call_ok("check_update"), all_good_check("1.0.0", 4));
    EXPECT_FALSE(installed_manifest_differs(install_, published()));

    // Version 2: one file changed, one added, a folder and a file retired; the player's seeded file changed.
    testing::put_file(install_ / "data" / "obsolete" / "x.dat", "old");
    testing::put_file(install_ / "old.dll", "old");
    testing::put_file(install_ / "system" / "seed.cfg", "the player's own");
    Manifest& m = cdn_.manifest();
    m.version = "2.0.0";
    cdn_.add_file("data/new.bin", bytes_of(5'000, 'n'), CdnFileOptions::zstd());
    m.files.erase(
        std::find_if(m.files.begin(), m.files.end(), [](const FileEntry& e) { return e.path == "data/small.txt"; }));
    cdn_.add_file("data/small.txt", "small file, second and longer edition");
    m.delete_paths = {"data/obsolete/", "old.dll", "never-there.txt"};
    cdn_.publish();

    // A readonly check fetches the new manifest and counts, but deletes and sweeps nothing.
    testing::put_file(install_ / "data" / "pack.bin.part", "left over");
    EXPECT_EQ(call_ok("check_update", {{"readonly", true}}),
              (nlohmann::json{{"version", "2.0.0"},
                              {"needs_update", true},
                              {"missing", 1},
                              {"mismatched", 1},
                              {"bytes_to_download", size_of("data/new.bin") + size_of("data/small.txt")},
                              {"files_total", 5}}));
    EXPECT_TRUE(fs::exists(install_ / "old.dll"));
    EXPECT_TRUE(fs::exists(install_ / "data" / "pack.bin.part"));

    clear_events();
    const std::size_t before = file_requests();
    EXPECT_EQ(call("start_update").json, "null");
    EXPECT_EQ(file_requests() - before, 2u);  // only what changed
    expect_installed_as_published({"system/Vy.exe", "data/pack.bin", "data/small.txt", "data/new.bin"});
    EXPECT_EQ(testing::file_contents(install_ / "system" / "seed.cfg"), "the player's own");
    EXPECT_FALSE(fs::exists(install_ / "data" / "obsolete"));
    EXPECT_FALSE(fs::exists(install_ / "old.dll"));
    EXPECT_FALSE(fs::exists(install_ / "data" / "pack.bin.part"));  // swept at the end
    EXPECT_EQ(progress_events().back().at("files_done"), 2);

    EXPECT_EQ(call_ok("check_update", {{"readonly", nullptr}}), all_good_check("2.0.0", 5));
    EXPECT_FALSE(installed_manifest_differs(install_, published()));
    // A readonly check of a complete folder records it too.
    fs::remove(install_ / "_launcher" / "installed-manifest.txt");
    EXPECT_EQ(call_ok("check_update", {{"readonly", true}}), all_good_check("2.0.0", 5));
    EXPECT_FALSE(installed_manifest_differs(install_, published()));

    // Nothing left to fetch: no download, no progress, and still the answer null.
    clear_events();
    const std::size_t settled = file_requests();
    EXPECT_EQ(call("start_update").json, "null");
    EXPECT_EQ(file_requests(), settled);
    EXPECT_TRUE(progress_events().empty());
}

TEST_F(UpdateRoad, CheckCountsAnAbsentSeededFileAndSweepsAroundWhatIsStillToFetch) {
    ASSERT_EQ(call("start_update").json, "null");
    fs::remove(install_ / "system" / "seed.cfg");
    testing::put_file(install_ / "system" / "Seed.CFG.part", "partial of a file still to fetch");
    testing::put_file(install_ / "data" / "small.txt.zst.part", "nobody resumes this");
    EXPECT_EQ(call_ok("check_update"), (nlohmann::json{{"version", "1.0.0"},
                                                       {"needs_update", true},
                                                       {"missing", 1},
                                                       {"mismatched", 0},
                                                       {"bytes_to_download", size_of("system/seed.cfg")},
                                                       {"files_total", 4}}));
    EXPECT_TRUE(fs::exists(install_ / "system" / "Seed.CFG.part"));
    EXPECT_FALSE(fs::exists(install_ / "data" / "small.txt.zst.part"));
}

// The folder dialog lets a player pick a folder that other programs use too: the update road removes the
// leftovers of its own downloads there and nothing else, whatever the names.
TEST_F(UpdateRoad, OtherProgramsTemporaryFilesInTheGameFolderStay) {
    const std::vector<std::string> foreign = {
        "Downloads/film/movie.mkv.part", "notes.seedtmp",           "Documents.unpack",
        "data/foreign.bin.part",         "system/Screen.state.tmp", "system/Vy.exe.bak.part"};
    for (const std::string& name : foreign) testing::put_file(install_ / name, "another program's");
    const std::vector<std::string> own = {"data/small.txt.unpack", "data/pack.bin.part", "system/Option.state.tmp",
                                          "_launcher/state-backup/User.state.tmp"};
    for (const std::string& name : own) testing::put_file(install_ / name, "left over by the launcher");

    ASSERT_EQ(call("start_update").json, "null");
    ASSERT_TRUE(call_ok("check_update").is_object());
    for (const std::string& name : foreign) {
        EXPECT_EQ(testing::file_contents(install_ / name), "another program's") << name;
    }
    for (const std::string& name : own) EXPECT_FALSE(fs::exists(install_ / name)) << name;
}

// The partial downloads of an update stay the launcher's own once a new manifest no longer names their files:
// the next check's sweep removes them, while a new file named like one of them stays.
TEST_F(UpdateRoad, PartialDownloadsOfFilesANewManifestDropsAreSwept) {
    const std::string served = cdn_.served_bytes("data/pack.bin");
    cdn_.set_fault("data/pack.bin", FileFault::stall(served.size() / 3));
    const fs::path part = install_ / "data" / "pack.bin.zst.part";
    auto update = std::async(std::launch::async, [&] { return call("start_update"); });
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(part) && fs::file_size(part) == served.size() / 3; }));
    EXPECT_TRUE(call("cancel_tasks").ok);
    ASSERT_TRUE(update.get().ok);

    std::erase_if(cdn_.manifest().files, [](const FileEntry& e) { return e.path == "data/pack.bin"; });
    cdn_.manifest().version = "2.0.0";
    cdn_.add_file("data/pack.bin.unpack", "a file of the new edition");
    cdn_.publish();
    EXPECT_EQ(call_ok("check_update")["version"], "2.0.0");
    EXPECT_FALSE(fs::exists(part));
    ASSERT_EQ(call("start_update").json, "null");
    EXPECT_EQ(testing::file_contents(install_ / "data" / "pack.bin.unpack"), "a file of the new edition");
    EXPECT_EQ(call_ok("check_update")["needs_update"], false);
    EXPECT_EQ(testing::file_contents(install_ / "data" / "pack.bin.unpack"), "a file of the new edition");
}

// Two launchers on one game folder: while the first downloads, a sweep of the second, in a process of its own,
// removes none of the temporaries the first holds open, and the first ends with every file whole. (A folder that
// another user can write is refused before any download, so the second launcher is the player's own.)
TEST_F(UpdateRoad, ASweepOfAnotherLauncherRemovesNoTemporaryADownloadHolds) {
    // Every file in flight at once.
    state_->launcher_config.with([](LauncherConfig& c) { c.concurrency = 8; });
    const std::vector<std::string> paths = {"system/Vy.exe", "data/pack.bin", "data/small.txt", "system/seed.cfg"};
    // Each file comes in ten pieces, some three seconds in all.
    for (const std::string& path : paths)
        cdn_.set_fault(path, FileFault::drip(std::max<std::size_t>(1, cdn_.served_bytes(path).size() / 10), 300ms));
    const std::vector<fs::path> held = {install_ / "system/Vy.exe.part", install_ / "data/pack.bin.zst.part",
                                        install_ / "data/small.txt.part", install_ / "system/seed.cfg.part"};
    auto update = std::async(std::launch::async, [&] { return call("start_update"); });
    ASSERT_TRUE(testing::eventually([&] {
        return std::all_of(held.begin(), held.end(), [](const fs::path& p) { return fs::exists(p); });
    }));

    const Manifest manifest = cdn_.manifest();
    const pid_t other = ::fork();
    if (other == 0) {
        // The other launcher: a process with no download of its own.
        active_transfers().store(0);
        const std::uint64_t removed = remove_abandoned_temp_files(install_.string(), manifest, {});
        ::_exit(static_cast<int>(std::min<std::uint64_t>(removed, 99)));
    }
    ASSERT_GT(other, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "temporaries the sweep removed";
    for (const fs::path& p : held) EXPECT_TRUE(fs::exists(p)) << p;

    EXPECT_EQ(update.get().json, "null");
    expect_installed_as_published(paths);
}

// Another program's files under the names of the launcher's temporaries are not resumed: the first install
// fetches each file whole.
TEST_F(UpdateRoad, AFirstInstallResumesNoTemporaryItDidNotMake) {
    testing::put_file(install_ / "system" / "Vy.exe.part", "foreign");
    testing::put_file(install_ / "data" / "pack.bin.zst.part", cdn_.served_bytes("data/pack.bin").substr(0, 10) + "!");
    ASSERT_EQ(call("start_update").json, "null");
    expect_installed_as_published({"system/Vy.exe", "data/pack.bin"});
}

// The game language changed while an install fetches its files (the language's own pack cannot run then): the
// install brings the pack of the new language too, and the check after it finds nothing left to fetch.
TEST_F(UpdateRoad, ALanguageChosenDuringAnInstallComesWithIt) {
    cdn_.set_fault("data/small.txt", FileFault::drip(2, 100ms));
    auto update = std::async(std::launch::async, [&] { return call("start_update"); });
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(install_ / "data" / "small.txt.part"); }));
    (void)call("set_client_language", {{"lang", "en"}});
    ASSERT_EQ(state_->launcher_config.copy().language, "en");
    EXPECT_FALSE(fs::exists(install_ / "data" / "small.txt")) << "the install ended before the choice";
    EXPECT_EQ(update.get().json, "null");
    expect_installed_as_published({"system/SysString-eu.dat"});
    EXPECT_EQ(call_ok("check_update")["needs_update"], false);
}

// The language switched on a folder with no client: nothing comes, and the folder still reads as not
// installed, so the page's start offers the install instead of running one; an English pack that an earlier
// launcher fetched there changes none of it. The install then brings the chosen language's pack.
TEST_F(UpdateRoad, ALanguageChosenBeforeAnyInstallComesWithTheInstall) {
    const auto not_installed = [&](const nlohmann::json& check) {
        EXPECT_EQ(check["needs_update"], true);
        EXPECT_EQ(check["missing"], check["files_total"]) << check;
    };
    not_installed(call_ok("check_update"));  // the start's check
    for (const char* lang : {"ua", "ru", "en"}) EXPECT_EQ(call("set_client_language", {{"lang", lang}}).json, "null");
    EXPECT_EQ(deserialize_launcher_config(*platform::read_file(state_->config_path))->language, "en");
    EXPECT_EQ(file_requests(), 0u);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(installed(), std::set<std::string>{});
    not_installed(call_ok("check_update"));

    testing::put_file(install_ / "system" / "SysString-eu.dat", cdn_.contents("system/SysString-eu.dat"));
    not_installed(call_ok("check_update"));
    EXPECT_EQ(file_requests(), 0u);
    fs::remove(install_ / "system" / "SysString-eu.dat");

    EXPECT_EQ(call("start_update").json, "null");
    expect_installed_as_published(
        {"system/Vy.exe", "data/pack.bin", "data/small.txt", "system/seed.cfg", "system/SysString-eu.dat"});
    EXPECT_FALSE(fs::exists(install_ / "system" / "SysString-ua.dat"));
    EXPECT_EQ(call_ok("check_update")["needs_update"], false);
}

TEST_F(UpdateRoad, VerifyAndRepairOfACorruptedFile) {
    ASSERT_EQ(call("start_update").json, "null");
    EXPECT_EQ(call_ok("check_update")["needs_update"], false);

    const auto verified_ok =
        nlohmann::json{{"ok", 3},      {"missing", 0},       {"mismatched", 0},          {"bytes_to_download", 0},
                       {"checked", 3}, {"cancelled", false}, {"update_available", false}};
    clear_events();
    EXPECT_EQ(call_ok("verify_files"), verified_ok);
    EXPECT_EQ(phases(), std::set<std::string>{"verify"});
    EXPECT_TRUE(progress_events().back().at("done").get<bool>());

    // Same size, other bytes: only hashing finds it, and verification always hashes.
    overwrite_keeping_size(install_ / "data" / "pack.bin");
    const auto damaged = [&](bool update_available) {
        return nlohmann::json{{"ok", 2},
                              {"missing", 0},
                              {"mismatched", 1},
                              {"bytes_to_download", size_of("data/pack.bin")},
                              {"checked", 3},
                              {"cancelled", false},
                              {"update_available", update_available}};
    };
    // The folder was complete for this very manifest: the damage is no pending update.
    EXPECT_EQ(call_ok("verify_files"), damaged(false));
    fs::remove(install_ / "_launcher" / "installed-manifest.txt");
    EXPECT_EQ(call_ok("verify_files"), damaged(true));
    EXPECT_FALSE(fs::exists(install_ / "_launcher" / "installed-manifest.txt"));

    // The repair answers what it found, and has replaced the file by then.
    fs::remove(install_ / "system" / "seed.cfg");
    clear_events();
    EXPECT_EQ(call_ok("repair"), (nlohmann::json{{"ok", 2},
                                                 {"missing", 1},
                                                 {"mismatched", 1},
                                                 {"bytes_to_download", size_of("data/pack.bin")},
                                                 {"checked", 3},
                                                 {"cancelled", false},
                                                 {"update_available", false}}));
    expect_installed_as_published({"data/pack.bin", "system/seed.cfg"});
    const auto reports = progress_events();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().at("phase"), "verify");
    EXPECT_EQ(reports.back().at("phase"), "download");

    EXPECT_EQ(call_ok("verify_files"), verified_ok);
    EXPECT_FALSE(installed_manifest_differs(install_, published()));
}

bool runnable(const fs::path& program) {
    return (fs::status(program).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// A launch program that its owner may not start is a broken file to every check, and each road that mends
// files places it runnable: as a fresh install, a zstd download, a repair and an update.
TEST_F(UpdateRoad, AProgramThatCannotBeStartedNeedsRepairAndEveryRoadPlacesItRunnable) {
    const fs::path program = install_ / "system" / "Vy.exe";
    for (const bool zstd : {false, true}) {
        SCOPED_TRACE(zstd ? "zstd" : "plain");
        std::erase_if(cdn_.manifest().files, [](const FileEntry& e) { return e.path == "system/Vy.exe"; });
        cdn_.add_file("system/Vy.exe", zstd ? "game executable, packed" : "game executable",
                      zstd ? CdnFileOptions::zstd() : CdnFileOptions{});
        cdn_.publish();
        ASSERT_TRUE(call("check_update").ok);
        ASSERT_EQ(call("start_update").json, "null");
        EXPECT_TRUE(runnable(program));

        for (const char* mend : {"repair", "start_update"}) {
            SCOPED_TRACE(mend);
            fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::remove);
            const auto check = call_ok("check_update");
            EXPECT_EQ(check["needs_update"], true);
            EXPECT_EQ(check["mismatched"], 1);
            EXPECT_EQ(call_ok("verify_files")["mismatched"], 1);
            EXPECT_TRUE(call(mend).ok);
            EXPECT_TRUE(runnable(program));
            EXPECT_EQ(call_ok("check_update")["needs_update"], false);
        }
    }
}

TEST_F(UpdateRoad, RepairWhoseDownloadFailsAnswersTheDownloadError) {
    ASSERT_EQ(call("start_update").json, "null");
    fs::remove(install_ / "data" / "small.txt");
    cdn_.manifest().delete_paths = {"old.dll"};
    cdn_.set_fault("data/small.txt", FileFault::not_found());
    cdn_.publish();
    ASSERT_EQ(call_ok("check_update", {{"readonly", true}})["missing"], 1);
    testing::put_file(install_ / "old.dll", "old");

    const Answer a = call("repair");
    EXPECT_FALSE(a.ok);
    EXPECT_NE(testing::rejection_text(a).find("small.txt"), std::string::npos) << a.json;
    // The later steps do not run after a failed download.
    EXPECT_TRUE(fs::exists(install_ / "old.dll"));
}

TEST_F(UpdateRoad, CancelledUpdateKeepsItsPartialDownloadAndTheNextOneResumesIt) {
    const std::string served = cdn_.served_bytes("data/pack.bin");
    const std::size_t first = served.size() / 3;
    cdn_.set_fault("data/pack.bin", FileFault::stall(first));
    cdn_.manifest().delete_paths = {"retired.txt"};
    cdn_.publish();
    testing::put_file(install_ / "retired.txt", "old");
    const fs::path part = install_ / "data" / "pack.bin.zst.part";

    auto update = std::async(std::launch::async, [&] { return call("start_update"); });
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(part) && fs::file_size(part) == first; }));
    EXPECT_TRUE(call("cancel_tasks").ok);
    const Answer cancelled = update.get();
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.json, "null");
    // The delete list still ran; the sweep did not, so the partial download is there to resume.
    EXPECT_FALSE(fs::exists(install_ / "retired.txt"));
    EXPECT_EQ(fs::file_size(part), first);
    EXPECT_FALSE(fs::exists(install_ / "data" / "pack.bin"));

    // A cancel given before a command starts has no effect on it.
    EXPECT_TRUE(call("cancel_tasks").ok);
    cdn_.set_fault("data/pack.bin", FileFault{});
    EXPECT_EQ(call("start_update").json, "null");
    expect_installed_as_published({"system/Vy.exe", "data/pack.bin", "data/small.txt", "system/seed.cfg"});
    EXPECT_FALSE(fs::exists(part));
    std::optional<std::string> range;
    for (const auto& r : cdn_.server().requests()) {
        if (r.path.find("pack.bin") != std::string::npos && r.header("Range")) range = r.header("Range");
    }
    EXPECT_EQ(range, "bytes=" + std::to_string(first) + "-");
}

// A link inside the game folder that stays inside ("data" leading to a folder beside it) costs an install cut
// off in its middle none of the partial downloads behind it: the check that comes next keeps them and the
// record that names them, the install after it asks for only the bytes still missing, and the sweep at its end
// still finds the leftovers behind the link.
TEST_F(UpdateRoad, PartialsBehindALinkThatStaysInsideAreResumedAfterACutOffInstall) {
    std::vector<std::string> stalled = {"data/pack.bin"};
    for (char n = 0; n < 5; ++n) {
        stalled.push_back("data/part-" + std::to_string(n) + ".bin");
        cdn_.add_file(stalled.back(), bytes_of(100'000, static_cast<char>('a' + n)));
    }
    cdn_.publish();
    state_->launcher_config.with([](LauncherConfig& c) { c.concurrency = 8; });
    fs::create_directories(install_ / "storage" / "data");
    fs::create_directory_symlink(fs::path("storage") / "data", install_ / "data");

    std::map<std::string, std::size_t> cut;  // the bytes of each file on the disk when the install is cut off
    for (const std::string& path : stalled) {
        cut[path] = cdn_.served_bytes(path).size() / 3;
        cdn_.set_fault(path, FileFault::stall(cut[path]));
    }
    const auto partial = [&](const std::string& path) {
        return install_ / "storage" / (path + (path == "data/pack.bin" ? ".zst.part" : ".part"));
    };
    const auto all_cut = [&] {
        return std::all_of(stalled.begin(), stalled.end(), [&](const std::string& path) {
            return fs::exists(partial(path)) && fs::file_size(partial(path)) == cut[path];
        });
    };
    auto update = std::async(std::launch::async, [&] { return call("start_update"); });
    ASSERT_TRUE(testing::eventually(all_cut));
    EXPECT_TRUE(call("cancel_tasks").ok);
    EXPECT_EQ(update.get().json, "null");

    EXPECT_EQ(call_ok("check_update")["needs_update"], true);
    EXPECT_TRUE(all_cut()) << "the check removed partial downloads it should have kept";
    EXPECT_TRUE(fs::exists(install_ / "_launcher" / "download-paths.txt"));

    for (const std::string& path : stalled) cdn_.set_fault(path, FileFault{});
    testing::put_file(install_ / "storage" / "data" / "small.txt.unpack", "left by an unpack cut off");
    const std::size_t before = cdn_.server().requests().size();
    ASSERT_EQ(call("start_update").json, "null");
    expect_installed_as_published(stalled);
    const auto requests = cdn_.server().requests();
    for (const FileEntry& entry : published().files) {
        if (std::find(stalled.begin(), stalled.end(), entry.path) == stalled.end()) continue;
        const std::vector<std::string> served_at = cdn_.file_paths(entry);
        std::vector<std::optional<std::string>> ranges;
        for (std::size_t i = before; i < requests.size(); ++i) {
            if (std::find(served_at.begin(), served_at.end(), requests[i].path) != served_at.end())
                ranges.push_back(requests[i].header("Range"));
        }
        const std::vector<std::optional<std::string>> resumed = {"bytes=" + std::to_string(cut[entry.path]) + "-"};
        EXPECT_EQ(ranges, resumed) << entry.path;
    }
    EXPECT_FALSE(fs::exists(install_ / "storage" / "data" / "small.txt.unpack"));
}

// Cancels the running task at the first progress report of a verification.
class CancellingApp : public testing::RecordingApp {
public:
    explicit CancellingApp(AppState& state) : state_(state) {}
    void emit(std::string_view event, std::string payload_json) override {
        if (payload_json.find("\"verify\"") != std::string::npos) state_.task_control->cancelled.store(true);
        RecordingApp::emit(event, std::move(payload_json));
    }

private:
    AppState& state_;
};

TEST_F(UpdateRoad, RepairCancelledDuringItsVerificationFetchesNothing) {
    ASSERT_EQ(call("start_update").json, "null");
    fs::remove(install_ / "data" / "small.txt");
    testing::put_file(install_ / "data" / "stale.part", "x");
    CancellingApp app(*state_);
    const std::size_t before = file_requests();
    const Answer a = testing::call_command(*state_, app, "repair");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(nlohmann::json::parse(a.json)["cancelled"], true);
    EXPECT_EQ(file_requests(), before);
    EXPECT_FALSE(fs::exists(install_ / "data" / "small.txt"));
    EXPECT_TRUE(fs::exists(install_ / "data" / "stale.part"));

    // A cancelled verification writes no record even when it found nothing wrong.
    fs::remove(install_ / "_launcher" / "installed-manifest.txt");
    ASSERT_EQ(call("start_update").json, "null");
    const Answer v = testing::call_command(*state_, app, "verify_files");
    ASSERT_TRUE(v.ok) << v.json;
    EXPECT_EQ(nlohmann::json::parse(v.json)["cancelled"], true);
    EXPECT_EQ(nlohmann::json::parse(v.json)["update_available"], false);
    EXPECT_FALSE(fs::exists(install_ / "_launcher" / "installed-manifest.txt"));
}

TEST_F(UpdateRoad, ManifestFailuresAreTheCommandsErrors) {
    cdn_.serve_manifest(TestCdn::manifest_path, "{}", "not a signature");
    for (const char* command : {"check_update", "start_update", "repair", "verify_files"}) {
        const Answer a = call(command);
        EXPECT_FALSE(a.ok) << command;
        EXPECT_FALSE(testing::rejection_text(a).empty());
    }
    EXPECT_FALSE(state_->manifest_cache.copy().has_value());
    EXPECT_FALSE(fs::exists(install_));
}

TEST_F(UpdateRoad, DefenderExclusionIsAskedUntilItSucceedsThenRemembered) {
    const std::string stub = VY_GAME_STUB;
    {
        testing::FakeProgram refused(stub, dir_ / "ps1" / "powershell.exe", 1);
        ScopedSystemPrograms programs({refused.path(), dir_ / "absent" / "cmd.exe"});
        ASSERT_EQ(call("start_update").json, "null");
        EXPECT_TRUE(refused.args().has_value());
        EXPECT_FALSE(state_->launcher_config.copy().defender_excluded);
    }
    testing::FakeProgram granted(stub, dir_ / "ps2" / "powershell.exe", 0);
    ScopedSystemPrograms programs({granted.path(), dir_ / "absent" / "cmd.exe"});
    ASSERT_TRUE(call("repair").ok);
    EXPECT_TRUE(state_->launcher_config.copy().defender_excluded);
    EXPECT_TRUE(load_config(state_->config_path, state_->endpoints).defender_excluded);

    fs::remove(granted.path().string() + ".args");
    ASSERT_EQ(call("start_update").json, "null");
    EXPECT_FALSE(granted.args().has_value());
}

}  // namespace

// A power cut after an update must never find the record naming files that are not on the disk: each placed
// file is flushed before its rename, the folders after the renames, and the record is written last.
TEST_F(UpdateRoad, FilesReachTheDiskBeforeTheRecordThatNamesThem) {
    using platform::FileOp;
    struct Step {
        FileOp op;
        fs::path path;
    };
    std::mutex mutex;
    std::vector<Step> steps;
    const platform::ScopedFileFault recording([&](FileOp op, const fs::path& path) {
        if (op == FileOp::durable_flush || op == FileOp::flush_folder || op == FileOp::rename) {
            std::lock_guard lock(mutex);
            steps.push_back({op, path.lexically_normal()});
        }
        return 0;
    });
    ASSERT_EQ(call("start_update").json, "null");
    ASSERT_TRUE(call("verify_files").ok);

    std::lock_guard lock(mutex);
    const auto first = [&](FileOp op, const fs::path& path) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].op == op && steps[i].path == path.lexically_normal()) return i;
        }
        return steps.size();
    };
    const std::size_t record = first(FileOp::rename, install_ / "_launcher" / "installed-manifest.txt");
    ASSERT_LT(record, steps.size()) << "the record was not written";
    const std::vector<std::pair<std::string, std::string>> placed = {{"system/Vy.exe", ".part"},
                                                                     {"data/pack.bin", ".unpack"},
                                                                     {"data/small.txt", ".part"},
                                                                     {"system/seed.cfg", ".part"}};
    for (const auto& [path, temp_suffix] : placed) {
        SCOPED_TRACE(path);
        const fs::path destination = install_ / path;
        const std::size_t renamed = first(FileOp::rename, destination);
        ASSERT_LT(renamed, steps.size());
        EXPECT_LT(first(FileOp::durable_flush, install_ / (path + temp_suffix)), renamed);
        // The folder is flushed after the last rename into it and before the record.
        std::size_t folder_flushed = steps.size();
        for (std::size_t i = renamed; i < steps.size(); ++i) {
            if (steps[i].op == FileOp::flush_folder && steps[i].path == destination.parent_path().lexically_normal()) {
                folder_flushed = i;
                break;
            }
        }
        EXPECT_LT(folder_flushed, record);
    }
    // The new folders are entries of the install folder, which is flushed too.
    EXPECT_LT(first(FileOp::flush_folder, install_), record);
}

// A run killed after placing or removing files never flushed those folders: whichever road later writes a
// record that vouches for the folder (the installed-manifest record, the download record), everything written
// to the folder's file system reaches the disk first, and no placement comes between that flush and the record.
TEST_F(UpdateRoad, EveryRecordFollowsAFlushOfWhatItVouchesFor) {
    using platform::FileOp;
    struct Case {
        std::string road;
        std::function<void()> before;  // brings the folder to where the road starts
        std::string command;
    };
    const auto installed = [&] { ASSERT_EQ(call("start_update").json, "null"); };
    const Case cases[] = {
        {"install", [] {}, "start_update"},
        {"check", installed, "check_update"},
        {"verification", installed, "verify_files"},
        {"repair",
         [&] {
             installed();
             overwrite_keeping_size(install_ / "data" / "pack.bin");
         },
         "repair"},
    };
    const std::set<fs::path> records = {install_ / "_launcher" / "installed-manifest.txt",
                                        install_ / "_launcher" / "download-paths.txt"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        fs::remove_all(install_);
        c.before();
        std::mutex mutex;
        std::vector<std::string> steps;  // "flush", "placed" or "record", in order
        {
            const platform::ScopedFileFault recording([&](FileOp op, const fs::path& path) {
                const bool record = records.contains(path.lexically_normal());
                std::lock_guard lock(mutex);
                if (op == FileOp::flush_file_system && path == install_) steps.emplace_back("flush");
                if ((op == FileOp::rename || op == FileOp::remove) && !record) steps.emplace_back("placed");
                if ((op == FileOp::rename || op == FileOp::remove) && record) steps.emplace_back("record");
                return 0;
            });
            ASSERT_TRUE(call(c.command).ok);
        }
        std::lock_guard lock(mutex);
        EXPECT_NE(std::find(steps.begin(), steps.end(), "record"), steps.end()) << "no record was written";
        std::string last = "placed";
        for (const std::string& step : steps) {
            if (step == "record") {
                EXPECT_EQ(last, "flush") << "a record not preceded by a flush of what it names";
            } else {
                last = step;
            }
        }
    }

    // A flush that fails leaves the record unwritten: it would vouch for what may not be on the disk.
    fs::remove(install_ / "_launcher" / "installed-manifest.txt");
    {
        const platform::ScopedFileFault failing(
            [&](FileOp op, const fs::path&) { return op == FileOp::flush_file_system ? EIO : 0; });
        EXPECT_EQ(call_ok("check_update")["needs_update"], false);
    }
    EXPECT_FALSE(fs::exists(install_ / "_launcher" / "installed-manifest.txt"));
    EXPECT_EQ(call_ok("check_update")["needs_update"], false);
    EXPECT_TRUE(fs::exists(install_ / "_launcher" / "installed-manifest.txt"));

    // The checks that come every minute find the record saying so already: nothing is flushed or written.
    int writes = 0;
    {
        const platform::ScopedFileFault counting([&](FileOp op, const fs::path& path) {
            const bool replaced = op == FileOp::rename || op == FileOp::remove;
            if (op == FileOp::flush_file_system || (replaced && records.contains(path.lexically_normal()))) ++writes;
            return 0;
        });
        EXPECT_EQ(call_ok("check_update")["needs_update"], false);
    }
    EXPECT_EQ(writes, 0);
}

// A fresh ext4 file system on a loop device, mounted for the test's life; `reason` says why not where the
// machine does not allow it.
class LoopExt4 {
public:
    explicit LoopExt4(const fs::path& folder) : image_(folder / "disk.img"), mount_(folder / "mnt") {
        if (::geteuid() != 0) {
            reason_ = "mounting needs root";
            return;
        }
        for (const char* tool : {mkfs, mount_tool, umount_tool}) {
            if (!fs::exists(tool)) {
                reason_ = std::string(tool) + " is missing";
                return;
            }
        }
        fs::create_directories(mount_);
        { std::ofstream(image_, std::ios::binary); }
        fs::resize_file(image_, 64u << 20);
        if (!run({mkfs, "-q", "-F", image_.string()})) {
            reason_ = "mkfs.ext4 failed";
        } else if (!remount()) {
            reason_ = "this machine allows no loop mount";
        }
    }
    ~LoopExt4() {
        if (mounted_) run({umount_tool, mount_.string()});
    }
    const std::optional<std::string>& unavailable() const { return reason_; }
    const fs::path& root() const { return mount_; }

    // The power cut: the file system stops at once, its journal not flushed, then it is mounted again.
    bool cut_and_remount() {
        const int fd = ::open(mount_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        std::uint32_t flags = ext4_going_nologflush;
        const bool cut = ::ioctl(fd, ext4_ioc_shutdown, &flags) == 0;
        ::close(fd);
        if (!cut) return false;
        mounted_ = !run({umount_tool, mount_.string()});
        return !mounted_ && remount();
    }

private:
    static constexpr const char* mkfs = "/usr/sbin/mkfs.ext4";
    static constexpr const char* mount_tool = "/usr/bin/mount";
    static constexpr const char* umount_tool = "/usr/bin/umount";
    static constexpr unsigned long ext4_ioc_shutdown = _IOR('X', 125, std::uint32_t);
    static constexpr std::uint32_t ext4_going_nologflush = 2;

    bool remount() {
        mounted_ = run({mount_tool, "-o", "loop", image_.string(), mount_.string()});
        return mounted_;
    }
    bool run(std::vector<std::string> args) {
        testing::ChildProcess child(std::move(args), {}, image_.parent_path());
        return child.started() && child.wait(std::chrono::seconds(60)).exit_code == 0;
    }

    fs::path image_;
    fs::path mount_;
    bool mounted_ = false;
    std::optional<std::string> reason_;
};

// The power is cut right after an update and the verification that wrote the record: every file the record
// stands for is whole after the file system comes back.
TEST_F(UpdateRoad, APowerCutAfterTheRecordLosesNoFileItNames) {
    testing::TempDir disk{"vy_cut"};
    LoopExt4 loop(disk.path());
    if (loop.unavailable()) GTEST_SKIP() << "no loop-mounted ext4 here: " << *loop.unavailable();
    const fs::path install = loop.root() / "Client";
    state_->launcher_config.with([&](LauncherConfig& c) { c.install_dir = install.string(); });
    ASSERT_EQ(call("start_update").json, "null");
    ASSERT_TRUE(call("verify_files").ok);
    ASSERT_TRUE(loop.cut_and_remount()) << "the file system could not be cut and mounted again";

    const Manifest manifest = published();
    ASSERT_FALSE(installed_manifest_differs(install, manifest)) << "the record did not survive the cut";
    for (const std::string path : {"system/Vy.exe", "data/pack.bin", "data/small.txt", "system/seed.cfg"}) {
        EXPECT_EQ(testing::file_contents(install / path), cdn_.contents(path)) << path;
    }
}

TEST_F(UpdateRoad, OneFileTaskAtATime) {
    // While one task holds the folder, the others are refused and touch nothing.
    ASSERT_TRUE(state_->files_task_lock.try_acquire());
    for (const char* name : {"start_update", "repair", "verify_files"}) {
        EXPECT_EQ(testing::rejection_text(call(name)), "Обновление уже выполняется / Update already in progress") << name;
    }
    EXPECT_EQ(file_requests(), 0u);
    state_->files_task_lock.release();
    EXPECT_EQ(call("start_update").json, "null");
}

namespace {

// The launcher's progress reports, each with the time its clock showed when it was sent.
class ClockedReports : public testing::RecordingApp {
public:
    explicit ClockedReports(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
    void emit(std::string_view event, std::string payload_json) override {
        if (event == update_progress_event) {
            std::lock_guard lock(mutex_);
            reports.push_back({clock_->now(), nlohmann::json::parse(payload_json)});
        }
        RecordingApp::emit(event, std::move(payload_json));
    }

    struct Report {
        std::chrono::steady_clock::time_point at;
        nlohmann::json payload;
    };
    std::vector<Report> reports;

private:
    std::shared_ptr<Clock> clock_;
};

// The reports of one slow install with the default number of files at once: the program, served at once
// (a near cache), then files of many sizes, each dripped a KiB per `gap` of the launcher's own clock, in
// lockstep, so a loaded machine changes nothing but how long the test takes.
std::vector<ClockedReports::Report> slow_install_reports(std::chrono::milliseconds gap) {
    testing::TempDir dir("vy_time_left");
    testing::SigningKey key;
    TestCdn cdn(key);
    constexpr std::size_t piece = 1024;
    cdn.add_file("system/Vy.exe", bytes_of(200'000, 'x'));
    std::vector<std::string> slow;
    for (std::size_t n = 0; n < 24; ++n) {
        slow.push_back("data/slow-" + std::to_string(n) + ".pak");
        cdn.add_file(slow.back(), bytes_of((20 + n * 37 % 180) * piece, static_cast<char>('a' + n)));
    }
    cdn.publish();
    testing::MemoryCredentialStore credentials;
    auto state = testing::cdn_app_state(dir.path(), cdn, key, credentials);
    auto clock = std::make_shared<testing::ManualClock>(testing::ManualClock::Sleep::waits_for_test);
    state->clock = clock;
    state->launcher_config.with([](LauncherConfig& c) { c.language = "ru"; });
    // The fresh configuration's number of files at once: the pace expects that many in flight.
    const std::size_t in_flight = std::min<std::size_t>(state->launcher_config.copy().concurrency, slow.size());
    // What the launcher has of the slow files: its temporaries are written as the bytes arrive, and a file
    // under its own name is one it is done with.
    const fs::path client = dir.path() / "Client";
    const auto received = [&] {
        testing::DripSteps::Taken taken;
        for (const std::string& path : slow) {
            std::error_code none;
            if (const auto whole = fs::file_size(client / path, none); !none) {
                taken.bytes += whole;
                ++taken.replies;
            } else if (const auto part = fs::file_size(client / (path + ".part"), none); !none) {
                taken.bytes += part;
            }
        }
        return taken;
    };
    auto steps = std::make_shared<testing::DripSteps>(clock, gap, slow.size(), in_flight, received);
    for (const std::string& path : slow) cdn.set_fault(path, FileFault::drip(piece, steps));
    ClockedReports app(clock);
    EXPECT_EQ(testing::call_command(*state, app, "start_update", nlohmann::json::object(), 300s).json, "null");
    EXPECT_FALSE(steps->went_ahead_short()) << "a file the install should have had in flight never came";
    return app.reports;
}

// Pieces a tenth of a second apart, and seconds apart as on a poor link, where a report falls between
// pieces: as the queue runs dry fewer files are in flight and the last of them, each at one file's pace, set
// the end. Every time left told from half way to 95 % is within a quarter of the time the install then still
// took on that clock, and once told it is never blank again while bytes are left.
TEST(TimeLeft, AnInstallIsToldTheBytesStillToComeAtThePaceItGoes) {
    for (const auto gap : {100ms, 2500ms, 8000ms}) {
        SCOPED_TRACE("pieces " + std::to_string(gap.count()) + " ms apart");
        const auto reports = slow_install_reports(gap);
        ASSERT_FALSE(reports.empty());
        const auto end = reports.back().at;
        ASSERT_TRUE(reports.back().payload.at("done").get<bool>());
        std::size_t told = 0;
        bool shown = false;
        std::vector<std::string> blank, off;
        for (const auto& [at, report] : reports) {
            const auto processed = report.at("processed").get<std::uint64_t>();
            const auto total = report.at("total").get<std::uint64_t>();
            const auto eta = report.at("eta_secs").get<std::uint64_t>();
            if (shown && eta == 0 && processed < total) blank.push_back(report.dump());
            shown = shown || eta > 0;
            const double done = static_cast<double>(processed) / static_cast<double>(total);
            if (done < 0.5 || done > 0.95) continue;
            ++told;
            const double still = std::chrono::duration<double>(end - at).count();
            if (static_cast<double>(eta) < 0.75 * still || static_cast<double>(eta) > 1.25 * still)
                off.push_back("told " + std::to_string(eta) + " s with " + std::to_string(still) + " s to go");
        }
        const auto first = [](const std::vector<std::string>& all) { return all.empty() ? std::string() : all.front(); };
        EXPECT_EQ(blank.size(), 0u) << "blank again once told, first: " << first(blank);
        EXPECT_EQ(off.size(), 0u) << "of " << told << " readings; first: " << first(off);
        EXPECT_GT(told, 20u) << "the install was not told its time left from half way to 95 %";
    }
}

}  // namespace

}  // namespace vy
