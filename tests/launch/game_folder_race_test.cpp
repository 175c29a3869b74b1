// Each writer of the client's files, raced by a thread that keeps putting a link at the writer's temporary
// name (or in place of its folder) between writes: not one byte lands outside the game folder.

#include "src/launch/account_manager.h"
#include "src/launch/client_language.h"
#include "src/launch/client_settings.h"
#include "src/launch/launch_file.h"
#include "src/launch/player_backup.h"
#include "src/launch/reshade.h"
#include "src/updates/installed_manifest.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <thread>

namespace vy {
namespace {

namespace fs = std::filesystem;
using testing::put_file;

// The files the writers below rewrite, each holding `tag`.
void fill_client(const fs::path& root, const std::string& tag) {
    // The policy asks for Shadows=0 while User.ini below holds Shadows=1, so the policy writer
    // starts with a value to change.
    put_file(root / "_launcher/policy/user-ini.ini", "[Graphics]\nShadows=0\n");
    put_file(root / "_launcher/installed-manifest.txt", tag);
    put_file(root / "system/User.ini", "[Graphics]\r\nShadows=1\r\n; " + tag + "\r\n");
    // The text goes through scramble_localization behind a header of exactly
    // localization_header_size bytes, the form in which the language writer's file is kept; the
    // tag sits in a trailing comment of the body.
    put_file(
        root / "system/Localization.ini",
        scramble_localization(std::string(localization_header_size, 'H'),
                              "[LanguageSet]\r\n1=russia\r\n2=europe\r\n[Main]\r\nLanguage=1\r\n; " + tag + "\r\n"));
    put_file(root / "system/ReShadePreset.ini", "[rj_sharpen.fx]\nsharp_strength=1.000000\n; " + tag + "\n");
    put_file(root / "system/Option.ini", "[Option]\r\nLive=" + tag + "\r\n");
    put_file(root / "system/AccountManager.ini", "[EASYLOGIN]\r\nid1=" + tag + "\r\npw1=secret\r\n");
    put_file(root / "system/vellmora.ini", "[Launch]\r\nPass=old\r\n[Login]\r\n");
}

// symlink_status looks at the link itself instead of its target. A link, a folder, a missing name
// or a failed lookup all come out as not regular, so the answer is false.
bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// Each file below `root` (links not followed) with what it holds and when it was last written.
std::map<fs::path, std::string> tree_state(const fs::path& root) {
    std::map<fs::path, std::string> state;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // The link test has to come first: is_directory follows links, so a link to a folder would
        // otherwise be recorded as a folder.
        std::string seen = it->is_symlink() ? "link" : it->is_directory() ? "folder" : testing::file_text(it->path());
        // The write time catches a file rewritten with the very bytes it held before, which its
        // contents alone would not show.
        seen += " @" + std::to_string(fs::last_write_time(it->path()).time_since_epoch().count());
        state[it->path()] = std::move(seen);
    }
    return state;
}

// Each case runs one writer over and over on this thread while a second thread swaps the link in
// and out. The proof is a snapshot of the outside tree taken before the race and compared after
// it.
TEST(GameFolderRace, NoWriterFollowsALinkSwappedInBetweenItsWrites) {
    struct Case {
        std::string writer;
        std::string swapped;  // a temporary name linked to outside, or a folder replaced by a link to outside
        std::function<void(const fs::path&, int)> write;
    };
    const Case cases[] = {
        {"launch file", "system/vellmora.ini.tmp",
         [](const fs::path& game, int round) {
             // The round number makes each ticket differ from the one before, so every round asks
             // for new contents.
             const LoginTicket tickets[] = {{"player", "TICKET" + std::to_string(round)}};
             (void)write_pc_pass(game, "PASS", tickets);
         }},
        {"launch file", "system",
         [](const fs::path& game, int round) {
             const LoginTicket tickets[] = {{"player", "TICKET" + std::to_string(round)}};
             (void)write_pc_pass(game, "PASS", tickets);
         }},
        {"client language", "system/Localization.ini.tmp",
         [](const fs::path& game, int round) { (void)apply_client_language(game, round % 2 ? "en" : "ru"); }},
        {"User.ini policy", "system/User.ini.tmp",
         [](const fs::path& game, int) {
             // The racer may have had its link renamed into the file's place: the test writes through none.
             if (is_plain_file(game / "system/User.ini"))
                 put_file(game / "system/User.ini", "[Graphics]\r\nShadows=1\r\n");
             (void)apply_user_ini_policy(game);
         }},
        {"sharpening preset", "system/ReShadePreset.ini.tmp",
         [](const fs::path& game, int round) { (void)apply_sharpen(game, round % 2 ? 1.0f : 3.0f); }},
        {"game account list", "system/AccountManager.ini.tmp",
         [](const fs::path& game, int round) {
             (void)sync_account_manager(game, std::vector<std::string>{"login" + std::to_string(round)});
         }},
        {"account sync record", "_launcher/account-sync.json.tmp",
         [](const fs::path& game, int round) {
             (void)sync_account_manager(game, std::vector<std::string>{"login" + std::to_string(round)});
         }},
        {"player-file backup", "_launcher/state-backup/Option.state.tmp",
         [](const fs::path& game, int round) {
             // The player's file changes each round, so the backup is asked to take in something
             // new; a link found in its place is left alone.
             if (is_plain_file(game / "system/Option.ini"))
                 put_file(game / "system/Option.ini", "[Option]\r\nRound=" + std::to_string(round) + "\r\n");
             (void)sync_player_state(game);
         }},
        {"installed-manifest record", "_launcher/installed-manifest.txt.tmp",
         [](const fs::path& game, int round) {
             // One entry is enough for a record, and its path carries the round so that no two
             // rounds write the same text.
             Manifest manifest;
             manifest.files.push_back(FileEntry{});
             manifest.files.back().path = "data/" + std::to_string(round);
             write_installed_manifest(game, manifest);
         }},
    };
    constexpr int rounds = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer + " raced at " + c.swapped);
        // A fresh folder for each case: a link or a parked folder left by one race cannot disturb
        // the next.
        const testing::TempDir dir("vy_game_folder_race");
        const fs::path game = dir / "Game";
        const fs::path outside = dir / "Elsewhere";
        fill_client(game, "inside");
        // The outside tree has the same layout with another tag, so a writer led through a swapped
        // "system" finds real files there to overwrite.
        fill_client(outside, "OUTSIDE");
        // What the link names outside: a file the writer would write through it, or the folder it would enter.
        if (!fs::exists(outside / c.swapped)) put_file(outside / c.swapped, "OUTSIDE");
        // Taken once everything outside is in place and before the racer starts; from here on
        // nothing may change there.
        const auto outside_before = tree_state(outside);

        const fs::path place = game / c.swapped;
        // Settled once, before the race can alter the answer. "system" exists and is swapped as a
        // folder; a name such as "system/vellmora.ini.tmp" does not exist yet and is raced as a
        // link.
        const bool folder = fs::is_directory(place);
        // A sibling name such as "system.real", in the same parent folder, so moving the real
        // folder aside is a plain rename.
        const fs::path parked = place.string() + ".real";
        std::atomic<bool> stop{false};
        std::thread racer([&] {
            // The calls below report through this code instead of throwing: a failed step is
            // normal in a race, and an exception leaving the thread would end the whole program.
            std::error_code ec;
            while (!stop.load()) {
                if (folder) {
                    fs::rename(place, parked, ec);
                    // Without the rename the real folder still holds the name, so there is no room
                    // for a link; try again.
                    if (ec) continue;
                    fs::create_directory_symlink(outside / c.swapped, place, ec);
                    // Gives the writer a chance to run while the link is in place.
                    std::this_thread::yield();
                    // Removes the link itself, not the folder it names, and frees the name for the
                    // real folder to come back.
                    fs::remove(place, ec);
                    fs::rename(parked, place, ec);
                } else {
                    fs::create_symlink(outside / c.swapped, place, ec);
                    std::this_thread::yield();
                    // By now the name may hold the writer's own temporary file instead of the
                    // link, so it is removed only when it is seen to be a link.
                    if (fs::is_symlink(fs::symlink_status(place, ec))) fs::remove(place, ec);
                }
            }
        });
        ::testing::internal::CaptureStderr();  // the refusals the writers report
        // Results are ignored: a writer may refuse or succeed in any round, as long as it stays
        // inside.
        for (int round = 0; round < rounds; ++round) c.write(game, round);
        (void)::testing::internal::GetCapturedStderr();
        stop = true;
        // The racer uses this loop's locals by reference, so it must end before they do, and
        // before the outside tree is read again.
        racer.join();
        EXPECT_EQ(tree_state(outside), outside_before);
    }
}

}  // namespace
}  // namespace vy
