/*
 * Drives the sweep that removes left-over download temporaries from a game folder shared with
 * other programs, and checks by count and by the remaining tree that it takes its own and nothing
 * else. A name counts as the launcher's when stripping a temporary suffix gives a manifest entry
 * or one noted in the download record; certain player-state temporaries join them. Before each
 * test the fixture fills a Client folder with such files, look-alikes and links leading to an
 * Outside folder. Tests then vary the keep set, the record, a delete failure, a running transfer
 * or a running game.
 */
#include "src/updates/temp_sweep.h"
#include "src/updates/download_record.h"

#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "platform/game_process.h"
#include "src/updates/download.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/peak_memory.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Every file and link below `root`, as relative names.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // is_directory() follows links, so a link to a folder would be skipped without the second
        // test. The iterator itself does not descend into such links, so "linked" is listed and
        // nothing behind it.
        if (!it->is_directory() || it->is_symlink()) names.insert(it->path().lexically_relative(root).generic_string());
    }
    return names;
}

TEST(TempBaseName, SuffixTable) {
    struct Case {
        const char* name;
        std::optional<std::string> base;
    };
    // One suffix is stripped, and the longest match decides: "a.zst.part.part" loses just the last
    // ".part". A name with nothing left before the suffix gives no base, so ".zst.part" is not
    // read as a ".part" of ".zst".
    const std::vector<Case> cases = {
        {"maps/x.zst.part", "maps/x"},  // the zstd temporary, not "maps/x.zst"
        {"data/model.bin.part", "data/model.bin"},
        {"data/model.bin.unpack", "data/model.bin"},
        {"a.seedtmp", "a"},
        {"system/user.state.tmp", "system/user"},
        {"a.zst.part.part", "a.zst.part"},
        {".part", std::nullopt},
        {"maps/.part", std::nullopt},
        {".zst.part", std::nullopt},
        {"maps/.zst.part", std::nullopt},
        {"notes.part1", std::nullopt},
        {"file.tmp", std::nullopt},
        {"data/model.bin", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(temp_base_name(c.name), c.base) << c.name;
}

FileEntry entry(std::string path) {
    FileEntry e;
    e.path = std::move(path);
    return e;
}

// A game folder that also holds other programs' files, the way a player's home would.
class Sweep : public ::testing::Test {
protected:
    void SetUp() override {
        // The entries "data/link" and "linked/elsewhere" make the names at the two links match the
        // manifest, so being a link is what must spare them.
        manifest_.files = {entry("maps/x"),        entry("data/model.bin"), entry("data/deep/a/b/c/d"), entry("old"),
                           entry("data/Kept.bin"), entry("data/link"),      entry("linked/elsewhere")};
        // The first eight names are the launcher's to remove under an empty keep set, one of them
        // in different letter case; the last five are not. The counts in the tests below come from
        // this list.
        for (const char* name :
             {"maps/x.zst.part", "DATA/Model.BIN.PART", "data/deep/a/b/c/d.unpack", "old.seedtmp",
              "system/Option.state.tmp", "_launcher/state-backup/Option.state.tmp", "data/kept.bin.part",
              "data/kept.bin.zst.part", ".part", "maps/.part", "notes.part1", "file.tmp", "data/model.bin"}) {
            testing::put_file(install_ / name, "x");
        }
        for (const std::string& name : foreign_) testing::put_file(install_ / name, "another program's");
        // Links lead out of the folder: neither followed nor removed, whatever their names say.
        testing::put_file(outside_ / "elsewhere.part", "x");
        testing::put_file(outside_ / "target.bin", "x");
        fs::create_directory_symlink(outside_, install_ / "linked");
        fs::create_symlink(outside_ / "target.bin", install_ / "data" / "link.part");
    }

    // Temporary names no entry of the manifest has, nor the player-file backup.
    const std::set<std::string> foreign_ = {
        "Downloads/film/movie.mkv.part", "notes.seedtmp",           "Documents.unpack",
        "data/foreign.bin.part",         "data/model.bin.old.part", "system/Screen.state.tmp",
        "system/save/slot.state.tmp",    "maps/x/inner.part",       "_launchers/x.part"};
    Manifest manifest_;
    testing::TempDir dir_{"vy_sweep"};
    fs::path install_ = dir_ / "Client";
    fs::path outside_ = dir_ / "Outside";
};

TEST_F(Sweep, RemovesOnlyTheLauncherOwnTemporariesSparingTheKeepSetAndLinks) {
    // path_key folds case, so an entry written data/Kept.bin spares data/kept.bin.part and
    // data/kept.bin.zst.part: eight removable names less these two give 6.
    const KeepSet keep{path_key("data/Kept.bin")};
    EXPECT_EQ(remove_abandoned_temp_files(install_.string(), manifest_, keep), 6u);
    std::set<std::string> left = {".part",
                                  "maps/.part",
                                  "notes.part1",
                                  "file.tmp",
                                  "data/model.bin",
                                  "data/kept.bin.part",
                                  "data/kept.bin.zst.part",
                                  "linked",
                                  "data/link.part"};
    left.insert(foreign_.begin(), foreign_.end());
    EXPECT_EQ(tree(install_), left);
    for (const std::string& name : foreign_) EXPECT_EQ(testing::file_contents(install_ / name), "another program's");
    EXPECT_TRUE(fs::exists(outside_ / "elsewhere.part"));
    EXPECT_TRUE(fs::exists(outside_ / "target.bin"));

    // An empty keep set spares nothing of the manifest's, the resumable downloads included.
    EXPECT_EQ(remove_abandoned_temp_files(install_.string(), manifest_, {}), 2u);
    EXPECT_FALSE(fs::exists(install_ / "data" / "kept.bin.part"));
    EXPECT_TRUE(fs::is_symlink(install_ / "data" / "link.part"));
    for (const std::string& name : foreign_) EXPECT_TRUE(fs::exists(install_ / name)) << name;
}

// Entries an earlier download run noted are the launcher's own after the manifest has dropped them; a file of
// the manifest stays whatever its name, and the record forgets what is gone.
TEST_F(Sweep, TemporariesOfEntriesAnEarlierRunNotedGoOnceTheManifestDropsThem) {
    // Notes the three entries as a download run would, so their temporaries are known although
    // manifest_ does not name them.
    note_downloads(*GameFolder::open(install_), {entry("retired/pack.bin"), entry("data/gone"), entry("data/left")});
    for (const char* name : {"retired/pack.bin.zst.part", "retired/pack.bin.unpack", "data/gone.part", "data/left.part",
                             "retired/other.part"}) {
        testing::put_file(install_ / name, "x");
    }
    manifest_.files.push_back(entry("data/gone.part"));  // a file of the new manifest, named like a temporary
    const fs::path stuck = install_ / "data" / "left.part";
    // The hook returns an errno to make an operation fail, or 0 to let it through; just the
    // removal of this one file is refused, and the fault ends with the test's scope.
    platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& path) {
        return op == platform::FileOp::remove && path == stuck ? EACCES : 0;
    });
    CaptureStderr();
    (void)remove_abandoned_temp_files(install_.string(), manifest_, {});
    (void)GetCapturedStderr();
    EXPECT_FALSE(fs::exists(install_ / "retired" / "pack.bin.zst.part"));
    EXPECT_FALSE(fs::exists(install_ / "retired" / "pack.bin.unpack"));
    EXPECT_TRUE(fs::exists(install_ / "retired" / "other.part"));  // never noted: another program's
    EXPECT_TRUE(fs::exists(install_ / "data" / "gone.part"));
    EXPECT_TRUE(fs::exists(stuck));
    // The pack's temporaries are deleted and data/gone.part now belongs to the manifest, so both
    // entries leave the record. data/left stays because its temporary could not be removed and a
    // later sweep must still recognise it.
    EXPECT_EQ(read_download_record(*GameFolder::open(install_)).paths, std::set<std::string>{"data/left"});
}

// The download record holds what one manifest can name. One far larger (another program's file under its name,
// or a hostile one) costs the sweep and a download run no memory by its size, one within the bound is read no
// further than a manifest's files, and a line that is no safe relative path names nothing.
TEST_F(Sweep, TheDownloadRecordIsReadNoFurtherThanOneManifestCanName) {
    const fs::path record = install_ / "_launcher" / "download-paths.txt";
    const auto write_lines = [&](std::size_t bytes) {
        fs::create_directories(record.parent_path());
        std::ofstream out(record, std::ios::binary | std::ios::trunc);
        std::string lines;
        for (std::size_t n = 0, written = 0; written < bytes; ++n) {
            lines += "d/" + std::to_string(n) + "\n";
            // Lines are written in batches of 1 MiB. The loop condition looks at flushed bytes
            // alone, so the loop ends right after a flush and no lines are left behind; the file
            // may overshoot the wanted size by up to about one batch.
            if (lines.size() < (1u << 20)) continue;
            out << lines;
            written += lines.size();
            lines.clear();
        }
    };
    // 63 MiB would break the 40 MiB growth limit if merely loaded whole. 15 MiB could be loaded,
    // but holds over a million lines, far above the 50,000 names allowed.
    for (const std::size_t bytes : {std::size_t{63} * testing::mib, std::size_t{15} * testing::mib}) {
        SCOPED_TRACE(bytes);
        write_lines(bytes);
        std::size_t named = 0;
        const std::size_t growth = testing::peak_growth([&] {
            (void)remove_abandoned_temp_files(install_.string(), manifest_, {});
            named = read_download_record(*GameFolder::open(install_)).paths.size();
            (void)note_downloads(*GameFolder::open(install_), {entry("data/new")});
        });
        EXPECT_LT(growth, 40 * testing::mib);
        EXPECT_LE(named, 50'000u);
    }

    // Climbing, absolute, drive, blank and dot lines name nothing, and a/../b is dropped rather
    // than folded to b. Backslashes, letter case, "./" and doubled slashes are normalised, which
    // leaves data/model.bin and maps/x.
    testing::put_file(record, "../out\n/root\nC:drive\n\n.\nData\\Model.bin\n./maps//x\na/../b\n");
    EXPECT_EQ(read_download_record(*GameFolder::open(install_)).paths,
              (std::set<std::string>{"data/model.bin", "maps/x"}));
}

TEST_F(Sweep, NothingWhileADownloadRunsNorForAMissingFolder) {
    // Raises the counter by hand to stand for a running download; it has to be lowered again
    // before the last call, which would otherwise remove nothing.
    active_transfers().fetch_add(1);
    EXPECT_EQ(remove_abandoned_temp_files(install_.string(), manifest_, {}), 0u);
    active_transfers().fetch_sub(1);
    EXPECT_TRUE(fs::exists(install_ / "old.seedtmp"));
    EXPECT_EQ(remove_abandoned_temp_files((dir_ / "Absent").string(), manifest_, {}), 0u);
    EXPECT_EQ(remove_abandoned_temp_files((install_ / "file.tmp").string(), manifest_, {}), 0u);
    // Once the run has ended the leftovers go, whether or not the folder is written with a final separator.
    EXPECT_EQ(remove_abandoned_temp_files(install_.string() + "/", manifest_, {}), 8u);
}

TEST_F(Sweep, FailedDeletionIsReportedAndTheWalkGoesOn) {
    const fs::path stuck = install_ / "old.seedtmp";
    platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& path) {
        return op == platform::FileOp::remove && path == stuck ? EACCES : 0;
    });
    CaptureStderr();
    // Eight removable names less the stuck one; the walk has to go past the failure to reach 7.
    EXPECT_EQ(remove_abandoned_temp_files(install_.string(), manifest_, {}), 7u);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, "хвост old.seedtmp: " + platform::os_error_text(EACCES) + "\n");
    EXPECT_TRUE(fs::exists(stuck));
}

TEST_F(Sweep, LogsTheCountOnlyWhenSomethingWent) {
    testing::CapturedLog log;
    sweep_temp_files(install_.string(), manifest_, {});
    // The first call removed all eight, so this one finds nothing and must add no message.
    temp_sweep_task(install_.string(), manifest_);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"убраны брошенные временные файлы загрузки: 8"});
}

TEST_F(Sweep, IdleWhileAGameClientRunsFromTheFolder) {
    const fs::path game = install_ / "system" / "Vy.exe";
    testing::place_stub(VY_GAME_STUB, game);
    platform::ChildStart start;
    start.program = game;
    start.working_dir = game.parent_path();
    auto started = platform::start_child(start);
    ASSERT_TRUE(std::holds_alternative<platform::Child>(started));
    auto& child = std::get<platform::Child>(started);
    // Waits until the stub has written its record, which shows that it is running; sweeping sooner
    // could miss the process and make the test flaky.
    ASSERT_TRUE(testing::await_stub_record(game.parent_path() / "launch-record"));

    testing::CapturedLog log;
    sweep_temp_files(install_.string(), manifest_, {});
    EXPECT_TRUE(fs::exists(install_ / "old.seedtmp"));
    EXPECT_TRUE(log.messages().empty());

    ::kill(child.pid(), SIGTERM);
    (void)child.wait();
    // The child has been waited for, so the game no longer runs from the folder and the same call
    // now sweeps.
    sweep_temp_files(install_.string(), manifest_, {});
    EXPECT_FALSE(fs::exists(install_ / "old.seedtmp"));
}

}  // namespace
}  // namespace vy
