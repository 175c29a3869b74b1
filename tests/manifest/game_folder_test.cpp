// The game folder reached beneath its descriptor: links that stay inside are followed, links out of it are
// refused at the open itself, by the kernel's own resolution and by the walk that stands in without it.

#include "manifest/game_folder.h"
#include "manifest/safe_path.h"
#include "platform/folder_access.h"
#include "platform/folder_trust.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/private_mounts.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <string>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;

enum class Seen { inside, missing, refused, unsafe };

Seen seen_as(const Result<platform::FileInfo>& info) {
    if (info) return Seen::inside;
    if (is_link_out_of_game_folder(info.error())) return Seen::refused;
    if (info.error().display().starts_with("небезопасный путь")) return Seen::unsafe;
    EXPECT_EQ(info.error().os_code(), ENOENT) << info.error().display();
    return Seen::missing;
}

class GameFolderTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { platform::resolve_by_walk_only(GetParam()); }
    void TearDown() override { platform::resolve_by_walk_only(false); }
};

TEST_P(GameFolderTest, FollowsLinksInsideAndRefusesLinksOut) {
    const testing::TempDir dir("vy_game_folder");
    const fs::path base = dir / "Game";
    const fs::path outside = dir / "Outside";
    testing::put_file(base / "data" / "x.bin", "x");
    testing::put_file(outside / "bashrc", "the player's");
    fs::create_directory_symlink(outside, base / "out");
    fs::create_directory_symlink(base / "data", base / "alias");  // absolute, and inside
    fs::create_directory_symlink("../data", base / "data" / "self");
    fs::create_symlink(outside / "bashrc", base / "data" / "x.bin.part");
    fs::create_symlink(dir / "Nowhere" / "new", base / "data" / "dangling.part");
    fs::create_symlink("../../Outside", base / "data" / "up");
    // A game folder that is itself a link: what lies inside its target is inside.
    fs::create_directory_symlink(base, dir / "Linked");

    struct Case {
        fs::path base;
        std::string relative;
        bool follow;
        Seen seen;
    };
    const std::vector<Case> cases = {
        {base, "data/x.bin", true, Seen::inside},
        {base, "data/new/deeper/file.bin", true, Seen::missing},  // not there yet: created inside
        {base, "alias/x.bin", true, Seen::inside},
        {base, "alias\\x.bin", true, Seen::inside},
        {base, "data/self/self/x.bin", true, Seen::inside},
        {base, "out/bashrc", true, Seen::refused},
        {base, "out", true, Seen::refused},
        {base, "data/x.bin.part", true, Seen::refused},
        {base, "data/dangling.part", true, Seen::refused},
        {base, "data/up/bashrc", true, Seen::refused},
        {base, "alias/up/bashrc", true, Seen::refused},
        {dir / "Linked", "data/x.bin", true, Seen::inside},
        {dir / "Linked", "alias/x.bin", true, Seen::inside},
        {dir / "Linked", "out/bashrc", true, Seen::refused},
        {base, "../Outside/bashrc", true, Seen::unsafe},  // before any disk is read
        // The link in the last place described itself: a removal or rename acts on it, never on what it names.
        {base, "out", false, Seen::inside},
        {base, "data/x.bin.part", false, Seen::inside},
        {base, "data/dangling.part", false, Seen::inside},
        {base, "out/bashrc", false, Seen::refused},
        {base, "data/up/bashrc", false, Seen::refused},
    };
    for (const Case& c : cases) {
        auto folder = GameFolder::open(c.base);
        ASSERT_TRUE(folder);
        EXPECT_EQ(seen_as(folder->info(c.relative, c.follow)), c.seen)
            << c.base << " " << c.relative << (c.follow ? " followed" : " itself");
    }
}

// What the launcher writes lands inside, and a link at any of its names leads nothing out.
TEST_P(GameFolderTest, WritesRenamesAndRemovalsStayInside) {
    const testing::TempDir dir("vy_game_folder_writes");
    const fs::path base = dir / "Game";
    const fs::path outside = dir / "Outside";
    testing::put_file(outside / "victim", "the player's");
    testing::put_file(base / "system" / "a.ini", "old");
    fs::create_symlink(outside / "victim", base / "system" / "a.ini.tmp");
    fs::create_symlink(outside / "victim", base / "system" / "b.ini");
    auto folder = GameFolder::open(base);
    ASSERT_TRUE(folder);

    // A link out at the temporary name is the launcher's own name: removed, never written through, and the
    // write goes on; so does a leftover file there.
    ASSERT_TRUE(folder->write_atomic("system/a.ini", "new", "system/a.ini.tmp"));
    EXPECT_EQ(testing::file_text(base / "system" / "a.ini"), "new");
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "system" / "a.ini.tmp")));
    testing::put_file(base / "system" / "a.ini.tmp", "leftover");
    ASSERT_TRUE(folder->write_atomic("system/a.ini", "newer", "system/a.ini.tmp"));
    EXPECT_EQ(testing::file_text(base / "system" / "a.ini"), "newer");
    // A link out in the target's place is the player's: left as it is.
    const auto refused = folder->write_atomic("system/b.ini", "new", "system/b.ini.tmp");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "system/b.ini: ссылка ведёт за пределы папки игры / a link leads out of the game folder");
    EXPECT_TRUE(fs::is_symlink(base / "system" / "b.ini"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "system" / "b.ini.tmp")));
    // Removed as a link.
    ASSERT_TRUE(folder->remove("system/b.ini"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(base / "system" / "b.ini")));
    ASSERT_TRUE(folder->create_folders("deep/er/still"));
    EXPECT_TRUE(fs::is_directory(base / "deep" / "er" / "still"));
    EXPECT_EQ(testing::file_text(outside / "victim"), "the player's");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// A folder of the game folder moved aside and replaced from outside while the folder is held (a long install):
// every change after it lands in the folder that now bears the name, none in the one moved aside.
TEST_P(GameFolderTest, AChangeNeverLandsInAFolderMovedAsideMeanwhile) {
    const testing::TempDir dir("vy_game_folder_moved");
    const fs::path base = dir / "Game";
    struct Change {
        std::string what;
        std::function<Result<void>(const GameFolder&)> run;
        std::string lands;  // the file it leaves in the folder that bears the name now
    };
    const std::vector<Change> changes = {
        {"a write", [](const GameFolder& f) { return f.write_atomic("data/new.ini", "new", "data/new.ini.tmp"); },
         "new.ini"},
        {"a temporary",
         [](const GameFolder& f) -> Result<void> {
             auto written = f.write_temporary("data/new.part", "part");
             if (!written) return std::move(written).error();
             return ok();
         },
         "new.part"},
        {"a placement",
         [](const GameFolder& f) -> Result<void> {
             auto written = f.write_temporary("data/placed.tmp", "placed");
             if (!written) return std::move(written).error();
             return f.place(*written, "data/placed.tmp", "data/placed.ini");
         },
         "placed.ini"},
        {"a copy", [](const GameFolder& f) { return f.copy("seed.txt", "data/copied.txt", "data/copied.tmp", 64); },
         "copied.txt"},
        {"a rename", [](const GameFolder& f) { return f.rename("seed.txt", "data/renamed.txt"); }, "renamed.txt"},
        {"a folder", [](const GameFolder& f) { return f.create_folders("data/deeper"); }, "deeper"},
        {"a removal", [](const GameFolder& f) { return f.remove("data/old.ini"); }, ""},
        {"a mode", [](const GameFolder& f) { return f.make_runnable("data/old.ini"); }, "old.ini"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        fs::remove_all(dir.path());
        testing::put_file(base / "seed.txt", "seed");
        testing::put_file(base / "data" / "old.ini", "old");
        auto folder = GameFolder::open(base);
        ASSERT_TRUE(folder);
        // The folder is held: read once, as a verification would.
        ASSERT_TRUE(folder->read("data/old.ini", 64));
        fs::rename(base / "data", dir / "moved");
        testing::put_file(base / "data" / "old.ini", "old");

        ASSERT_TRUE(change.run(*folder)) << change.what;
        std::vector<std::string> moved;
        for (const auto& entry : fs::directory_iterator(dir / "moved")) moved.push_back(entry.path().filename());
        EXPECT_EQ(moved, std::vector<std::string>{"old.ini"});
        EXPECT_EQ(fs::status(dir / "moved" / "old.ini").permissions() & fs::perms::owner_exec, fs::perms::none);
        if (change.what == "a mode") {
            EXPECT_NE(fs::status(base / "data" / "old.ini").permissions() & fs::perms::owner_exec, fs::perms::none);
        } else if (!change.lands.empty()) {
            EXPECT_TRUE(fs::exists(base / "data" / change.lands));
        } else {
            EXPECT_FALSE(fs::exists(base / "data" / "old.ini"));
        }
    }
}

// A writer's temporary swapped for something else after it was written (another program's file, a link to the
// player's document, a second name of it), before the writer checks its name or between that check and the
// exchange of the two names: whatever lies at the temporary's name then is never put in the file's place, the
// file keeps its old bytes, and the stranger stays where it was put.
TEST_P(GameFolderTest, OnlyTheFileAWriterWroteTakesItsName) {
    const testing::TempDir dir("vy_game_folder_placed");
    const fs::path base = dir / "Game";
    const fs::path victim = dir / "Outside" / "victim";
    struct Road {
        std::string what;
        std::function<Result<void>(const GameFolder&)> write;
    };
    const std::vector<Road> roads = {
        {"a write", [](const GameFolder& f) { return f.write_atomic("data/a.ini", "new", "data/a.ini.tmp"); }},
        {"a copy", [](const GameFolder& f) { return f.copy("seed.txt", "data/a.ini", "data/a.ini.tmp", 64); }},
        {"a placement of an open temporary",
         [](const GameFolder& f) -> Result<void> {
             auto file = f.open_temporary("data/a.ini.tmp", false);
             if (!file) return std::move(file).error();
             if (auto w = file->write("new"); !w) return w;
             return f.place(*file, "data/a.ini.tmp", "data/a.ini");
         }},
        {"a replaced file in two steps",
         [&](const GameFolder&) -> Result<void> {
             auto file = ReplacedFile::open(base, "data/a.ini", "data/a.ini.tmp");
             if (!file) return std::move(file).error();
             auto written = file->write_temporary("new");
             if (!written) return std::move(written).error();
             return file->place(*written);
         }},
    };
    enum class Swap { other_file, link_out, hard_link_out };
    const struct {
        const char* what;
        Swap swap;
    } swaps[] = {{"another file", Swap::other_file},
                 {"a link to a file outside", Swap::link_out},
                 {"a hard link of a file outside", Swap::hard_link_out}};
    // The check of the temporary's name comes after the rename's seam, the exchange after take_name's.
    const struct {
        const char* what;
        platform::FileOp op;
    } moments[] = {{"before the check", platform::FileOp::rename},
                   {"between the check and the exchange", platform::FileOp::take_name}};
    const fs::path temp = base / "data" / "a.ini.tmp";
    for (const Road& road : roads) {
        for (const auto& swap : swaps)
            for (const auto& moment : moments) {
                SCOPED_TRACE(road.what + " over " + swap.what + " " + moment.what);
                fs::remove_all(dir.path());
                testing::put_file(base / "seed.txt", "new");
                testing::put_file(base / "data" / "a.ini", "old");
                testing::put_file(victim, "the player's");
                auto folder = GameFolder::open(base);
                ASSERT_TRUE(folder);
                const auto answer = [&] {
                    // The temporary is written and flushed by then.
                    platform::ScopedFileFault at_rename([&](platform::FileOp op, const fs::path&) {
                        if (op != moment.op || !fs::exists(fs::symlink_status(temp))) return 0;
                        fs::remove(temp);
                        switch (swap.swap) {
                            case Swap::other_file: testing::put_file(temp, "another program's"); break;
                            case Swap::link_out: fs::create_symlink(victim, temp); break;
                            case Swap::hard_link_out: fs::create_hard_link(victim, temp); break;
                        }
                        return 0;
                    });
                    return road.write(*folder);
                }();
                ASSERT_FALSE(answer);
                EXPECT_EQ(answer.error().os_code(), ESTALE) << answer.error().chain();
                EXPECT_FALSE(fs::is_symlink(base / "data" / "a.ini"));
                EXPECT_EQ(testing::file_text(base / "data" / "a.ini"), "old");
                EXPECT_EQ(testing::file_text(victim), "the player's");
                EXPECT_EQ(fs::hard_link_count(victim), swap.swap == Swap::hard_link_out ? 2u : 1u);
                EXPECT_TRUE(fs::exists(fs::symlink_status(temp)));
            }
    }
}

// A temporary another writer still holds open is never taken from it. A second download of it is refused once
// its few seconds of waiting are over; a file written whole waits until the holder lets go (here longer than those
// seconds: the holder's flush may be slow), then writes.
TEST_P(GameFolderTest, AWriterNeverTakesTheTemporaryAnotherHoldsOpen) {
    const testing::TempDir dir("vy_game_folder_held");
    const fs::path base = dir / "Game";
    testing::put_file(base / "data" / "a.ini", "old");
    auto folder = GameFolder::open(base);
    ASSERT_TRUE(folder);
    auto first = folder->open_temporary("data/a.ini.tmp", false);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->write("first"));

    const auto download = folder->open_temporary("data/a.ini.tmp", true);
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error().os_code(), EBUSY);
    EXPECT_EQ(testing::file_text(base / "data" / "a.ini.tmp"), "first");

    auto placed = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::seconds(6));
        auto r = folder->place(*first, "data/a.ini.tmp", "data/a.ini");
        *first = platform::StreamFile();
        return r;
    });
    const auto second = folder->write_atomic("data/a.ini", "second", "data/a.ini.tmp");
    EXPECT_TRUE(placed.get());
    ASSERT_TRUE(second) << second.error().chain();
    EXPECT_EQ(testing::file_text(base / "data" / "a.ini"), "second");
    // Closed, a leftover of its writer: the next writer takes the name at once.
    testing::put_file(base / "data" / "a.ini.tmp", "leftover");
    ASSERT_TRUE(folder->write_atomic("data/a.ini", "third", "data/a.ini.tmp"));
    EXPECT_EQ(testing::file_text(base / "data" / "a.ini"), "third");
}

// A file kept from an earlier run that the player cannot write (left by another user): a partial to resume
// and a log to append to are made anew, not refused for good.
TEST_P(GameFolderTest, AKeptFileThePlayerCannotWriteIsMadeAnew) {
    const auto nobody = testing::nobody_uid();
    if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root to leave a file the player cannot write";
    const testing::TempDir dir("vy_game_folder_not_theirs");
    const fs::path base = dir / "Game";
    testing::put_file(base / "data" / "x.part", "another user's bytes");
    testing::put_file(base / "launcher.log", "another user's log\n");
    for (const fs::path& theirs : {base / "data" / "x.part", base / "launcher.log"}) ::chmod(theirs.c_str(), 0644);
    for (const fs::path& mine : {dir.path(), base, base / "data"}) ASSERT_EQ(::chown(mine.c_str(), *nobody, -1), 0);
    // The player's folder, opened by the player.
    const testing::EffectiveUser player(*nobody);
    ASSERT_TRUE(player.changed());
    auto game = GameFolder::open(base);
    auto own = platform::Folder::open(base);
    ASSERT_TRUE(game && own);
    auto partial = game->open_temporary("data/x.part", true);
    ASSERT_TRUE(partial) << partial.error().display();
    EXPECT_TRUE(partial->write("new"));
    auto log = own->open_appending("launcher.log");
    ASSERT_TRUE(log) << log.error().display();
    EXPECT_TRUE(log->write("line\n"));
    partial = platform::StreamFile();
    log = platform::StreamFile();
    EXPECT_EQ(testing::file_text(base / "data" / "x.part"), "new");
    EXPECT_EQ(testing::file_text(base / "launcher.log"), "line\n");
}

// The game folder itself moved aside and replaced while it is held: a change fails, and lands nowhere.
TEST_P(GameFolderTest, AChangeAfterTheFolderItselfWasReplacedFails) {
    const testing::TempDir dir("vy_game_folder_replaced");
    const fs::path base = dir / "Game";
    testing::put_file(base / "data" / "old.ini", "old");
    auto folder = GameFolder::open(base);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(folder->read("data/old.ini", 64));
    fs::rename(base, dir / "moved");
    fs::create_directories(base / "data");

    const auto written = folder->write_atomic("data/new.ini", "new", "data/new.ini.tmp");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().os_code(), ESTALE);
    EXPECT_FALSE(fs::exists(dir / "moved" / "data" / "new.ini"));
    EXPECT_FALSE(fs::exists(dir / "moved" / "data" / "new.ini.tmp"));
    EXPECT_FALSE(fs::exists(base / "data" / "new.ini"));
}

// Another user who swaps their own folder into the game folder's name between the walk that judged the way and
// the use of the folder gains nothing: every open of the game folder uses the folder the walk judged (or made),
// and finds nothing where the walk found nothing.
TEST(GameFolderWalk, TheFolderUsedIsTheOneTheWalkJudged) {
    using Open = std::function<Result<GameFolder>(const fs::path&)>;
    const std::vector<std::pair<std::string, Open>> opens = {
        {"GameFolder::open", [](const fs::path& p) { return GameFolder::open(p); }},
        {"open_game_folder", [](const fs::path& p) { return open_game_folder(p); }},
        {"ReplacedFile::open",
         [](const fs::path& p) -> Result<GameFolder> {
             auto file = ReplacedFile::open(p, "marker");
             if (!file) return std::move(file).error();
             return file->folder();
         }},
        {"make_game_folder", [](const fs::path& p) { return make_game_folder(p, "создание " + p.string()); }},
    };
    struct Place {
        std::string label;
        bool exists;  // the player's folder is there before the walk; else it is still to be made
    };
    const std::vector<Place> places = {{"the player's folder", true},
                                       {"a folder still to be made in a sticky folder everybody may write", false}};
    for (const Place& place : places) {
        for (const auto& [name, open] : opens) {
            SCOPED_TRACE(place.label + ", " + name);
            const testing::TempDir dir("vy_game_folder_walk");
            const fs::path scratch = dir / "scratch";
            fs::create_directories(scratch);
            ASSERT_EQ(::chmod(scratch.c_str(), 01777), 0);
            const fs::path game = scratch / "Game";
            if (place.exists) testing::put_file(game / "marker", "judged");
            // Theirs: a folder anybody may change, holding what it wants read as the client.
            const fs::path theirs = scratch / "theirs";
            testing::put_file(theirs / "marker", "swapped");
            ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
            bool swapped = false;
            platform::set_walk_end_hook([&](const fs::path& walked) {
                if (swapped || walked != game) return;
                swapped = true;
                std::error_code ec;
                fs::rename(game, scratch / "aside", ec);
                fs::rename(theirs, game);
            });
            auto folder = open(game);
            platform::set_walk_end_hook({});
            ASSERT_TRUE(swapped);
            const bool made = name == "make_game_folder";
            if (!place.exists && !made) {
                EXPECT_FALSE(folder) << "their folder was opened as the game folder";
                if (!folder) { EXPECT_EQ(folder.error().os_code(), ENOENT) << folder.error().display(); }
                continue;
            }
            if (!folder) {
                ADD_FAILURE() << folder.error().display();
                continue;
            }
            const auto listed = folder->list(".");
            if (!listed) {
                ADD_FAILURE() << listed.error().display();
                continue;
            }
            std::vector<std::string> names;
            for (const auto& entry : *listed) names.push_back(entry.name);
            if (place.exists) {
                EXPECT_EQ(names, std::vector<std::string>{"marker"});
                const auto marker = folder->read("marker", 64);
                EXPECT_EQ(marker ? *marker : marker.error().display(), "judged");
            } else {
                EXPECT_TRUE(names.empty()) << "the folder used is theirs, not the one made";
            }
            EXPECT_EQ(testing::file_text(game / "marker"), "swapped");
        }
    }
}

// A folder inside is handed on held, for what takes a folder by its descriptor: the one there when it was opened.
TEST(GameFolderWalk, AFolderInsideIsHandedOnHeld) {
    const testing::TempDir dir("vy_game_folder_held");
    const fs::path game = dir / "Game";
    testing::put_file(game / "system" / "here", "x");
    testing::put_file(dir / "Outside" / "there", "x");
    fs::create_directory_symlink(dir / "Outside", game / "out");
    auto folder = GameFolder::open(game);
    ASSERT_TRUE(folder);
    auto held = folder->hold_folder("system");
    ASSERT_TRUE(held) << held.error().display();
    EXPECT_EQ(held->path(), game / "system");
    fs::rename(game / "system", game / "moved");
    struct stat st {};
    EXPECT_EQ(::fstatat(held->descriptor(), "here", &st, 0), 0);
    const auto out = folder->hold_folder("out");
    EXPECT_FALSE(out) << "a link out of the game folder was handed on";
    if (!out) { EXPECT_TRUE(is_link_out_of_game_folder(out.error())) << out.error().display(); }
    const auto up = folder->hold_folder("../Outside");
    EXPECT_EQ(up ? std::string("opened") : up.error().display(), "небезопасный путь: ../Outside");
}

// A game folder configured through a link of the player's (a folder on a second disk): an absolute link inside
// it, written through the configured path or through where it lies, stays inside.
TEST_P(GameFolderTest, AnAbsoluteLinkThroughTheConfiguredPathStaysInside) {
    const testing::TempDir dir("vy_game_folder_second_disk");
    const fs::path disk = dir / "disk2" / "Games";
    testing::put_file(disk / "Vy" / "data" / "x.bin", "x");
    testing::put_file(disk / "Other" / "y.bin", "y");
    fs::create_directory_symlink(disk, dir / "Games");
    const fs::path configured = dir / "Games" / "Vy";
    fs::create_symlink(configured / "data" / "x.bin", disk / "Vy" / "through-configured");
    fs::create_symlink(disk / "Vy" / "data" / "x.bin", disk / "Vy" / "through-disk");
    fs::create_symlink(dir / "Games" / "Other" / "y.bin", disk / "Vy" / "beside");
    fs::create_symlink(dir / "Games" / "Vy2" / "y.bin", disk / "Vy" / "prefix-only");

    auto folder = GameFolder::open(configured);
    ASSERT_TRUE(folder);
    EXPECT_EQ(seen_as(folder->info("through-configured", true)), Seen::inside);
    EXPECT_EQ(seen_as(folder->info("through-disk", true)), Seen::inside);
    EXPECT_EQ(seen_as(folder->info("beside", true)), Seen::refused);
    EXPECT_EQ(seen_as(folder->info("prefix-only", true)), Seen::refused);
    auto read = folder->read("through-configured", 64);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read, "x");
}

INSTANTIATE_TEST_SUITE_P(Resolution, GameFolderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByWalk" : "ByOpenat2"; });

}  // namespace
}  // namespace vy
