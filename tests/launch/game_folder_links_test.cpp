// Every road by which the launcher reads or writes the client's files, with a link in the game folder that
// leads out of it: nothing outside is changed or read, and each road answers why.

#include "manifest/hashing.h"
#include "platform/file_ops.h"
#include "src/app/app_state.h"
#include "src/app/diagnostics.h"
#include "src/launch/account_manager.h"
#include "src/launch/client_language.h"
#include "src/launch/client_settings.h"
#include "src/launch/game_launch.h"
#include "src/launch/launch_file.h"
#include "src/launch/launch_prepare.h"
#include "src/launch/player_backup.h"
#include "src/core/config_store.h"
#include "src/core/own_temporaries.h"
#include "manifest/launcher_names.h"
#include "src/updates/installed_manifest.h"
#include "src/updates/language_sets.h"
#include "src/updates/launch_check.h"
#include "src/updates/update_plan.h"
#include "src/updates/verify.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/memory_credential_store.h"
#include "tests/fixtures/reshade_manifest.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::HasSubstr;
using testing::put_file;
using testing::rejection_text;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Ending shared by the refusals. The file's path relative to the game folder comes before it, so
// an expected answer is put together as "system/vy.ini" + link_out.
const std::string link_out = ": ссылка ведёт за пределы папки игры / a link leads out of the game folder";

// The files of a client distribution, each holding `tag` where its form lets it show.
void fill_client(const fs::path& root, const std::string& tag) {
    // Language=1 selects russia from the numbered set. Switching to English has to turn it into 2,
    // the number of europe.
    const std::string localization = "[LanguageSet]\r\n1=russia\r\n2=europe\r\n[Main]\r\nLanguage=1\r\n";
    put_file(root / "_launcher/perf/vy.ini.perf", "PERF " + tag);
    put_file(root / "_launcher/perf/vy.ini.std", "STD " + tag);
    put_file(root / "_launcher/perf/d3d8.dll", "D3D8 " + tag);
    put_file(root / "_launcher/defaults/WindowsInfo.ini", "WINDOWS " + tag);
    put_file(root / "_launcher/policy/user-ini.ini", "[Graphics]\nShadows=0\n# " + tag + "\n");
    put_file(root / "_launcher/state-backup/Option.ini", "[Option]\r\nBackup=" + tag + "\r\n");
    put_file(root / "_launcher/state-backup/AccountManager.ini", "[EASYLOGIN]\r\nid1=" + tag + "\r\npw1=secret\r\n");
    // Holds a hash of the tag, so a search for the tag itself does not find this file.
    put_file(root / "_launcher/installed-manifest.txt", sha256_hex(tag));
    put_file(root / "system/User.ini", "[Graphics]\r\nShadows=1\r\n; " + tag + "\r\n");
    put_file(root / "system/vy.ini", "[Auth]\r\nCmdLineLogin=false\r\n; " + tag + "\r\n");
    // The client's language file is stored scrambled behind a header, so the text goes through the
    // same scrambling here. The header's content is filler; its length is what counts.
    put_file(root / "system/Localization.ini",
             scramble_localization(std::string(localization_header_size, 'H'), localization + "; " + tag + "\r\n"));
    put_file(root / "system/SysString-eu.dat", "EU " + tag);
    put_file(root / "system/d3d9.dll", "DLL " + tag);
    put_file(root / "system/ReShade.ini", "[GENERAL]\n; " + tag + "\n");
    // The tag decides the number: 1.0 inside and 3.25 outside. Both differ from the configured
    // 2.0, so a strength read from either preset can be told from the setting.
    put_file(root / "system/ReShadePreset.ini",
             "[rj_sharpen.fx]\nsharp_strength=" + std::string(tag == "inside" ? "1.000000" : "3.250000") + "\n");
    put_file(root / "system/Option.ini", "[Option]\r\nLive=" + tag + "\r\n");
    put_file(root / "system/AccountManager.ini", "[EASYLOGIN]\r\nid1=" + tag + "\r\npw1=secret\r\n");
    // The tag serves as a login name, so a ticket line left over from this file is recognisable
    // after a rewrite.
    put_file(root / "system/vellmora.ini", "[Launch]\r\nPass=old\r\n[Login]\r\n" + tag + "=TICKET\r\n");
    put_file(root / "system/Vy", "#!/bin/sh\n# " + tag + "\n");
    put_file(root / "system/Vy.exe", "MZ " + tag);
}

// Each file and folder below `root` (links not followed) with what it holds and when it was last written.
std::map<fs::path, std::string> tree_state(const fs::path& root) {
    std::map<fs::path, std::string> state;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Asks about the entry itself. A plain status call would follow a link and describe its
        // target instead.
        const auto status = it->symlink_status();
        std::string seen = fs::is_symlink(status)     ? "link " + fs::read_symlink(it->path()).string()
                           : fs::is_directory(status) ? "folder"
                                                      : testing::file_text(it->path());
        // With the write time included, a file rewritten with identical content still counts as
        // changed.
        seen += " @" + std::to_string(fs::last_write_time(it->path()).time_since_epoch().count());
        state[it->path()] = std::move(seen);
    }
    return state;
}

// The paths whose state differs between two readings of a tree.
std::vector<fs::path> changed_paths(const std::map<fs::path, std::string>& before,
                                    const std::map<fs::path, std::string>& after) {
    // The set reports each path once and in sorted order, which keeps failure output stable.
    std::set<fs::path> changed;
    // Finds what was removed or altered. The second loop then needs to add only the new paths.
    for (const auto& [path, seen] : before)
        if (!after.contains(path) || after.at(path) != seen) changed.insert(path);
    for (const auto& [path, seen] : after)
        if (!before.contains(path)) changed.insert(path);
    return {changed.begin(), changed.end()};
}

// The regular files below `root` (links not followed) whose content shows `tag`.
std::vector<fs::path> files_showing(const fs::path& root, const std::string& tag) {
    std::vector<fs::path> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // is_regular_file follows links, so the separate link check is what keeps a link to an
        // outside file from being taken for a copy of it. Hashed or scrambled content does not
        // show the tag and is not found this way.
        if (it->is_regular_file() && !it->is_symlink() && testing::file_text(it->path()).find(tag) != std::string::npos)
            found.push_back(it->path());
    }
    return found;
}

// A launcher state whose configuration names the game folder; beside the folder lies a second client tree,
// which the links of the cases point into.
class GameFolderLinksTest : public ::testing::Test {
protected:
    // Sets up the state and the configuration only. The two trees do not exist until start_over
    // runs, so a test has to call it, directly or through through_link_out, before it uses the
    // game folder.
    void SetUp() override {
        state_ = build_app_state(state_paths_in(dir_.path() / "config"), testing::test_endpoints(dir_.path()),
                                 HttpClient(), credentials_);
        state_->launcher_config.with([&](LauncherConfig& c) { c.install_dir = game_.string(); });
    }

    // Fresh trees and settings.
    void start_over() {
        // A link left by the previous case is removed as a name, without descending into its
        // target, so the order of these two removals does not matter.
        fs::remove_all(game_);
        fs::remove_all(outside_);
        fill_client(game_, "inside");
        fill_client(outside_, "OUTSIDE");
        state_->manifest_cache.set(testing::manifest_owning_reshade());
        // Commands of an earlier case may have changed these settings. Resetting them keeps each
        // case independent of the table's order.
        state_->launcher_config.with([](LauncherConfig& c) {
            c.performance = false;
            c.reshade = true;
            c.sharpen = 2.0f;
            c.language = "ru";
        });
    }
    // `relative` in the game folder replaced by a link to `target`.
    static void link(const fs::path& place, const fs::path& target) {
        // The name must be free before a link can be created there. Nothing happens if it does not
        // exist, as with a ".tmp" file.
        fs::remove_all(place);
        // Some platforms distinguish links to folders from links to files, so the kind follows the
        // target. A target that does not exist counts as a file and gives a dangling link: the
        // game's "system/ReShade.ini.tmp" then points to an outside name nobody has created yet.
        if (fs::is_directory(target)) {
            fs::create_directory_symlink(target, place);
        } else {
            fs::create_symlink(target, place);
        }
    }

    testing::Answer call(const std::string& name, Json args = Json::object()) {
        return testing::call_command(*state_, app_, name, std::move(args));
    }
    // A command's rejection text, or its answer, then what its chores reported.
    std::string command_and_reports(const std::string& name, Json args = Json::object()) {
        // Capturing has to start before the call and end after it. Some refusals come back as the
        // command's rejection and others are only written to stderr by a later step, so both are
        // joined and a case can look for its text in either.
        CaptureStderr();
        const std::string answer = rejection_text(call(name, std::move(args)));
        return answer + "\n" + GetCapturedStderr();
    }
    // A command's rejection text, or "ok".
    std::string answer_of(const std::string& name, Json args) {
        // Leaves stderr out, so a test using this demands that the refusal arrives in the
        // command's own answer.
        const testing::Answer answer = call(name, std::move(args));
        return answer.ok ? "ok" : rejection_text(answer);
    }
    static std::string text_of(const Result<void>& r) { return r ? "ok" : r.error().display(); }

    // Runs `road` on fresh trees with `place` in the game folder replaced by a link to `target` of the outside
    // tree, and checks that nothing outside was reached, changed or copied in, and that the link is left, unless
    // it lies at one of the launcher's own temporaries, which is removed as a name (the only name of the link
    // the layer is asked about); answers what the road answered.
    std::string through_link_out(const std::string& place, const std::string& target,
                                 const std::function<std::string()>& road) {
        // Starts from fresh trees and then places the link, so a case cannot inherit damage from
        // the one before it.
        start_over();
        link(game_ / place, outside_ / target);
        const auto own = launcher_names::written_whole_temporaries();
        // Decides which of two outcomes is expected: a link at one of the launcher's own temporary
        // names has to be gone afterwards, while one at any other place has to survive.
        const bool own_temporary = std::any_of(
            own.begin(), own.end(), [&](const std::string& pattern) { return matches_own_temporary(pattern, place); });
        // Taken once the link is in place and before the road runs, so differences found later
        // come from the road.
        const auto outside_before = tree_state(outside_);
        // The watched paths are resolved before they are compared, so the root needs the same
        // treatment; otherwise a link above the temporary folder would hide a match.
        const fs::path outside_root = fs::canonical(outside_);
        std::mutex seen_mutex;
        std::set<std::string> reached;  // what the layer was asked to touch that lies outside
        std::string answer;
        {
            // Observes the file layer while the road runs. This catches reads as well, which leave
            // neither a changed file nor a new write time for the tree comparison to find.
            platform::ScopedFileFault watch([&](platform::FileOp, const fs::path& path) {
                std::error_code ec;
                // Resolves the part of the path that exists and keeps the rest, so a file about to
                // be created through a linked folder is also recognised as outside.
                const fs::path resolved = fs::weakly_canonical(path, ec);
                // Compares the paths component by component. The path lies outside when the whole
                // root was matched: "Elsewhere/system/vy.ini" uses up the root, while a sibling
                // called "Elsewhere2" stops at the last component.
                const auto end =
                    std::mismatch(outside_root.begin(), outside_root.end(), resolved.begin(), resolved.end()).first;
                // The exception covers exactly the link's own name, since removing it means asking
                // the layer about it. Any other path that resolves to the outside tree is still
                // recorded.
                if (!ec && end == outside_root.end() && !(own_temporary && path == game_ / place)) {
                    // The set is shared by the callback's calls, and the lock keeps it intact if
                    // the layer is used from more than one thread.
                    std::lock_guard lock(seen_mutex);
                    reached.insert(path.string());
                }
                // Zero injects no fault, so the operation goes ahead and the road behaves as it
                // would without the watch.
                return 0;
            });
            answer = road();
        }
        // The watch has ended with the block above, so the checks from here on do not add to the
        // set they examine.
        EXPECT_THAT(reached, ::testing::IsEmpty());
        EXPECT_THAT(changed_paths(outside_before, tree_state(outside_)), ::testing::IsEmpty());
        EXPECT_THAT(files_showing(game_, "OUTSIDE"), ::testing::IsEmpty());
        // A surviving link shows that the road did not replace it with a regular file. For an own
        // temporary the expectation is reversed.
        EXPECT_EQ(fs::is_symlink(game_ / place), !own_temporary);
        return answer;
    }
    static std::string reports_of(const std::function<void()>& step) {
        CaptureStderr();
        step();
        return GetCapturedStderr();
    }
    // Size and hash are derived from the content, so an entry matches exactly the file that holds
    // that content.
    static FileEntry entry_of(const std::string& path, const std::string& content) {
        FileEntry entry;
        entry.path = path;
        entry.size = content.size();
        entry.sha256 = sha256_hex(content);
        entry.file_class = "launcher-owned";
        return entry;
    }

    // Has to come before game_ and outside_, whose initial values are built from its path; members
    // are initialised in the order they are declared.
    testing::TempDir dir_;
    testing::MemoryCredentialStore credentials_;
    fs::path game_ = dir_.path() / "Game";
    fs::path outside_ = dir_.path() / "Elsewhere";
    testing::RecordingApp app_;
    std::unique_ptr<AppState> state_;
};

}  // namespace

// Each case names a place, the action to try and a part of the expected answer. The trees and the
// file layer are checked in through_link_out, so the table only has to describe how the refusal
// shows itself.
TEST_F(GameFolderLinksTest, NoRoadFollowsALinkOutOfTheGameFolder) {
    struct Case {
        std::string road;
        std::string link;  // replaced by a link to the same path of the outside tree, or to `target`
        std::function<std::string()> run;
        std::string answer;     // a part of what the road answers or reports
        // Set where a refusal must not leave half the work done. With "system" linked out, a
        // settings reset cannot delete the live Option.ini, so the backup copy has to stay; with
        // the backup folder linked out, the live file has to stay.
        std::string kept = "";  // a game file that must still be there
        // Needed when the outside tree has no file at the link's own path. It has no
        // "d3d9.dll.off", for example, so that link points to its "d3d9.dll".
        std::string target = "";
    };
    // What the outside DLL holds. Entries made from it would match if a check followed the link,
    // so a mismatch or a missing file proves that it did not.
    const std::string outside_dll = "DLL OUTSIDE";
    const auto performance_on = [&] { return command_and_reports("set_performance_mode", {{"enabled", true}}); };
    const auto sharpen = [&] { return command_and_reports("set_sharpen", {{"value", 3.0}}); };
    const auto reset = [&] { return command_and_reports("reset_game_settings"); };
    // Success gives a number and failure an error. The number is returned as text so that an
    // unexpected success is readable in the failure message.
    const auto user_ini_policy = [&] {
        auto applied = apply_user_ini_policy(game_);
        return applied ? std::to_string(*applied) : applied.error().display();
    };
    const Case cases[] = {
        {"performance payload", "system", performance_on,
         "Режим производительности не применён / Performance mode not applied: system/vy.ini" + link_out},
        {"performance payload", "system/vy.ini", performance_on, "system/vy.ini" + link_out},
        {"performance payload", "_launcher/perf", performance_on, "_launcher/perf/vy.ini.perf" + link_out},
        {"ReShade off", "system/d3d9.dll",
         [&] {
             return command_and_reports("set_reshade", {{"enabled", false}});
         },
         "ReShade не переключён / ReShade not switched: system/d3d9.dll" + link_out},
        {"ReShade on", "system/d3d9.dll.off",
         [&] {
             // Runs after the link has been placed, because through_link_out calls the road last.
             // With both names present, the parked file would not be what decides the outcome.
             fs::remove(game_ / "system/d3d9.dll");  // parked: turning on would rename the link into its place
             return command_and_reports("set_reshade", {{"enabled", true}});
         },
         "ReShade не переключён / ReShade not switched: system/d3d9.dll.off" + link_out, "", "system/d3d9.dll"},
        {"sharpening preset", "system/ReShadePreset.ini", sharpen,
         "apply sharpen: system/ReShadePreset.ini" + link_out},
        {"ReShade settings", "system/ReShade.ini", sharpen, "system/ReShade.ini" + link_out},
        {"client language", "system/Localization.ini",
         [&] {
             return command_and_reports("set_client_language", {{"lang", "en"}});
         },
         "apply lang: system/Localization.ini" + link_out},
        {"settings shown", "system", [&] { return call("get_client_settings").json; },
         R"("reshade":false,"sharpen":2.0)"},
        {"settings reset", "system", reset, "Не удалось удалить Option.ini: system/Option.ini" + link_out,
         "_launcher/state-backup/Option.ini"},
        {"settings reset", "_launcher/state-backup", reset,
         "Не удалось удалить Option.ini: _launcher/state-backup/Option.ini" + link_out, "system/Option.ini"},
        {"launch preparation", "system",
         [&] {
             LaunchInputs in;
             in.install_dir = game_;
             in.tickets = {{"player", "TICKET"}};
             in.language = "ru";
             in.site = "https://site.example";
             in.launch.exe = "system/Vy";
             in.pc_pass = "PASS";
             in.launch_login = "player";
             in.password = "secret";
             // The refusal may be the result of the launch or a report from a preparation step, so
             // both are searched.
             CaptureStderr();
             const std::string answer = text_of(prepare_and_launch(in));
             return answer + "\n" + GetCapturedStderr();
         },
         "system/vy.ini" + link_out},
        {"launch file", "system/vellmora.ini.tmp",
         [&] {
             // The link dangles, since the outside tree has no such ".tmp" file. Writing through
             // it would create one there, and the tree comparison would show it.
             const LoginTicket tickets[] = {{"player", "TICKET"}};
             return text_of(write_pc_pass(game_, "PASS", tickets));
         },
         "ok", "system/vellmora.ini"},
        {"launch file language", "system/vellmora.ini", [&] { return text_of(write_client_lang(game_, "en")); },
         "system/vellmora.ini" + link_out},
        {"ticket wipe", "system/vellmora.ini", [&] { return text_of(wipe_login_tickets(game_)); },
         "system/vellmora.ini" + link_out},
        {"User.ini policy", "system/User.ini", user_ini_policy, "system/User.ini" + link_out},
        {"User.ini policy", "_launcher/policy", user_ini_policy, "_launcher/policy/user-ini.ini" + link_out},
        {"quick-login switch", "system/vy.ini", [&] { return text_of(set_autologin(game_, true)); },
         "system/vy.ini" + link_out},
        {"player-file backup", "_launcher/state-backup", [&] { return reports_of([&] { sync_player_state(game_); }); },
         "_launcher/state-backup/AccountManager.ini" + link_out},
        {"player-file backup", "system/Option.ini", [&] { return reports_of([&] { sync_player_state(game_); }); },
         "system/Option.ini" + link_out, "_launcher/state-backup/Option.ini"},
        {"game account list", "system/AccountManager.ini",
         [&] {
             auto synced = sync_account_manager(game_, std::vector<std::string>{"newlogin"});
             return synced ? "ok" : synced.error().display();
         },
         "system/AccountManager.ini" + link_out},
        {"verification", "system",
         [&] {
             const FileEntry entry = entry_of("system/d3d9.dll", outside_dll);
             // Size and hash both fit the outside DLL, so following the linked folder would give
             // "ok".
             const VerifyOutcome outcome = verify_entries(game_, {&entry}, PathKey{}, true, nullptr);
             return outcome.mismatched.empty() ? "ok" : "mismatched " + outcome.mismatched.front().path;
         },
         "mismatched system/d3d9.dll"},
        {"launch check", "system/d3d9.dll",
         [&] {
             const FileEntry entry = entry_of("system/d3d9.dll", outside_dll);
             // The two checks divide the work: a file behind a link out counts as missing, and the
             // second check does not report the same file again as changed. That gives 1 and 0.
             const auto missing = missing_protected_entries(game_, {&entry});
             const auto changed = changed_launcher_owned_entries(game_, {entry}, nullptr);
             return std::to_string(missing.size()) + " missing, " + std::to_string(changed.size()) + " changed";
         },
         "1 missing, 0 changed"},
        {"game start", "system/Vy",
         [&] {
             // The refusal has to come back as the result of the start itself, with no preparation
             // step before it.
             return text_of(launch_game(game_, LaunchSpec{"system/Vy", {}, std::nullopt}, std::nullopt, std::nullopt));
         },
         "system/Vy" + link_out},
        {"diagnostics", "system/Vy",
         [&] {
             Manifest manifest;
             manifest.launch.exe = "system/Vy";
             // An executable does exist at the link's target, so "absent" shows that presence is
             // judged by where the file really lies.
             return diagnostics_of(state_->launcher_config.copy(), manifest, 0).exe_present ? "present" : "absent";
         },
         "absent"},
        {"language sets", "system", [&] { return english_set_present(game_) ? "present" : "absent"; }, "absent"},
        {"screenshots folder", "system",
         [&] { return screenshots_folder(game_) == game_ ? "the game folder" : screenshots_folder(game_).string(); },
         "the game folder"},
        {"client folder", "system", [&] { return is_client_dir(game_) ? "a client" : "no client"; }, "no client"},
        // The player's file behind the link is not the player's: fetched, and the download answers for it.
        {"player-file plan", "system",
         [&] { return should_fetch_entry(game_, entry_of("system/Option.ini", "")) ? "fetched" : "kept"; }, "fetched"},
        {"installed-manifest record", "_launcher",
         [&] {
             // The write gives its refusal only as a report, so stderr is captured around it. The
             // record is read back afterwards: the outside tree holds one, and "a record" would
             // mean that the read had followed the link.
             const std::string reports = reports_of([&] { write_installed_manifest(game_, Manifest{}); });
             return (stored_manifest_fingerprint(game_) ? "a record\n" : "no record\n") + reports;
         },
         "no record\n_launcher/installed-manifest.txt" + link_out},
    };

    for (const Case& c : cases) {
        // Road names repeat in the table, so the link's place is added to identify the failing
        // case.
        SCOPED_TRACE(c.road + " through " + c.link);
        // An empty target stands for the same relative path in the outside tree.
        const std::string answer = through_link_out(c.link, c.target.empty() ? c.link : c.target, c.run);
        EXPECT_THAT(answer, HasSubstr(c.answer));
        // The trees stay as the road left them until the next case starts over, so the kept file
        // can still be looked up here.
        if (!c.kept.empty()) { EXPECT_TRUE(fs::is_regular_file(game_ / c.kept)) << c.kept; }
    }
}

// A settings command whose files a link out kept the step from answers that refusal, whether the link lies at
// the file or in place of its folder; one at the temporary name it is rewritten through is the launcher's own
// name, removed, and the command does its work.
TEST_F(GameFolderLinksTest, ASettingsCommandAnswersTheLinkThatKeptItsFilesFromIt) {
    struct Case {
        std::string command;
        Json args;
        std::string link;
        std::string answer;
    };
    const Json sharpen = {{"value", 3.0}};
    const Json english = {{"lang", "en"}};
    const Json reshade_on = {{"enabled", true}};
    const Json performance_on = {{"enabled", true}};
    // This text precedes the refusal when the DLL itself cannot be switched. A refusal at
    // ReShade.ini comes without it, and the exact comparison below keeps the two apart.
    const std::string not_switched = "ReShade не переключён / ReShade not switched: ";
    // With the whole folder linked, sharpening is refused at the DLL and not at the preset.
    // Neither tree has a "system/d3d8.dll", so that link dangles and still has to be refused.
    const Case cases[] = {
        {"set_sharpen", sharpen, "system/ReShadePreset.ini", "system/ReShadePreset.ini" + link_out},
        {"set_sharpen", sharpen, "system/ReShadePreset.ini.tmp", "ok"},
        {"set_sharpen", sharpen, "system/ReShade.ini", "system/ReShade.ini" + link_out},
        {"set_sharpen", sharpen, "system", "system/d3d9.dll" + link_out},
        {"set_client_language", english, "system/Localization.ini", "system/Localization.ini" + link_out},
        {"set_client_language", english, "system/Localization.ini.tmp", "ok"},
        {"set_client_language", english, "system", "system/Localization.ini" + link_out},
        {"set_reshade", reshade_on, "system/ReShade.ini", "system/ReShade.ini" + link_out},
        {"set_reshade", reshade_on, "system/ReShade.ini.tmp", "ok"},
        {"set_reshade", reshade_on, "system", not_switched + "system/d3d9.dll" + link_out},
        {"set_performance_mode", performance_on, "system/d3d8.dll", "system/d3d8.dll" + link_out},
        {"set_performance_mode", performance_on, "system/d3d8.dll.tmp", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " through " + c.link);
        // Compares the whole answer, not a part of it, so extra text or a refusal that appears
        // only on stderr fails the case.
        EXPECT_EQ(through_link_out(c.link, c.link, [&] { return answer_of(c.command, c.args); }), c.answer);
    }
}

// A folder moved within the game folder and linked back stays the client's own.
TEST_F(GameFolderLinksTest, ALinkThatStaysInsideIsFollowed) {
    // Counterpart to the refusals: the same functions have to work normally when the link's target
    // lies inside the game folder. Results are read through the moved folder, which shows that the
    // real files were changed and not copies in a new "system" folder.
    start_over();
    const fs::path moved = game_ / "system-moved";
    // The folder moves first, because link() deletes whatever stands at the place it is given.
    fs::rename(game_ / "system", moved);
    link(game_ / "system", moved);

    EXPECT_TRUE(call("reset_game_settings").ok);
    EXPECT_FALSE(fs::exists(moved / "Option.ini"));
    const LoginTicket tickets[] = {{"player", "TICKET"}};
    ASSERT_TRUE(write_pc_pass(game_, "PASS", tickets));
    // The old password and the old login line are both replaced. The exact comparison also pins
    // the section order and the CRLF line ends.
    EXPECT_EQ(testing::file_text(moved / "vellmora.ini"), "[Launch]\r\nPass=PASS\r\n[Login]\r\nplayer=TICKET\r\n");
    ASSERT_TRUE(wipe_login_tickets(game_));
    // Wiping removes the login lines but keeps the section heading and the password, so the file
    // remains usable for a later write.
    EXPECT_EQ(testing::file_text(moved / "vellmora.ini"), "[Launch]\r\nPass=PASS\r\n[Login]\r\n");
    ASSERT_TRUE(set_autologin(game_, true));
    // The value was false in the fresh tree, so finding true proves the edit.
    EXPECT_THAT(testing::file_text(moved / "vy.ini"), HasSubstr("CmdLineLogin=true"));
    ASSERT_TRUE(apply_client_language(game_, "en"));
    // The file is scrambled on disk and has to be decoded before the search. The number went from
    // 1, russia, to 2, europe.
    EXPECT_THAT(unscramble_localization(testing::file_text(moved / "Localization.ini")), HasSubstr("Language=2"));
    ASSERT_TRUE(sync_account_manager(game_, std::vector<std::string>{"newlogin"}));
    EXPECT_THAT(testing::file_text(moved / "AccountManager.ini"), HasSubstr("newlogin"));

    // The content the fresh tree gave the DLL, so size and hash fit the file behind the inner
    // link.
    const FileEntry dll = entry_of("system/d3d9.dll", "DLL inside");
    EXPECT_EQ(verify_entries(game_, {&dll}, PathKey{}, true, nullptr).ok, 1u);
    EXPECT_TRUE(missing_protected_entries(game_, {&dll}).empty());
    EXPECT_TRUE(Json::parse(call("get_client_settings").json)["reshade"].get<bool>());
    // Comes after the checks above because switching off renames the DLL, and they need it under
    // its normal name. The parked file has to appear in the moved folder.
    EXPECT_TRUE(call("set_reshade", {{"enabled", false}}).ok);
    EXPECT_TRUE(fs::is_regular_file(moved / "d3d9.dll.off"));
}

}  // namespace vy
