// A game folder that someone besides the player can change, itself or through a folder on the way to it, is
// refused by every road to it (its choice, the update check, the install, the verification, the repair, the
// game's start) in words that name that folder, and nothing is made or written there; the player's own folders
// (one in the home, one the player made under a sticky folder everybody may write) keep working.

#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/file_modes.h"
#include "tests/fixtures/private_mounts.h"
#include "tests/fixtures/signing_key.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/test_cdn.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string owned_by_another(const fs::path& folder, const std::string& user) {
    return "Папку игры может изменить другой пользователь: " + folder.string() + " принадлежит пользователю " + user +
           ". Выберите папку, которую можете менять только вы / Another user can change the game folder: " +
           folder.string() + " belongs to the user " + user + ". Choose a folder only you can change";
}

std::string written_by_others(const fs::path& folder) {
    return "Папку игры может изменить другой пользователь: в " + folder.string() +
           " могут писать другие пользователи. Выберите папку, которую можете менять только вы / Another user can "
           "change the game folder: other users can write in " +
           folder.string() + ". Choose a folder only you can change";
}

void make_folder(const fs::path& folder, mode_t mode) {
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
}

// What a road answered: its refusal's text, or nothing when it went through.
struct RoadAnswer {
    bool ok = false;
    std::string text;
};

class GameFolderTrust : public ::testing::Test {
protected:
    void SetUp() override {
        cdn_.add_file("system/Vy.exe", "the game");
        cdn_.add_file("data/a.txt", std::string(4096, 'a'));
        cdn_.publish();
        testing::serve_client_from(*s_.state, cdn_, key_, s_.dir / "unused");
        s_.state->endpoints.trusted_hosts.push_back("127.0.0.1");
    }

    void use_folder(const fs::path& folder) {
        s_.state->launcher_config.with([&](LauncherConfig& c) { c.install_dir = folder.string(); });
    }

    RoadAnswer call(const std::string& name, const Json& args = Json::object()) {
        const testing::Answer a = s_.call(name, args);
        return {a.ok, a.ok ? a.json : testing::rejection_text(a)};
    }

    // The page's save of a newly chosen folder.
    RoadAnswer choose(const fs::path& folder) {
        Json config = Json::parse(*serialize_launcher_config(s_.state->launcher_config.copy()));
        config["install_dir"] = folder.string();
        return call("save_config", {{"config", config}, {"fields", Json::array({"install_dir"})}});
    }

    // Each road to the game folder, by its command.
    std::vector<std::pair<std::string, std::function<RoadAnswer()>>> roads(const fs::path& folder) {
        const auto in_use = [this, folder](const char* command) {
            return [this, folder, command] {
                use_folder(folder);
                return call(command);
            };
        };
        return {{"choosing it", [this, folder] { return choose(folder); }},
                {"check_update", in_use("check_update")},
                {"start_update", in_use("start_update")},
                {"verify_files", in_use("verify_files")},
                {"repair", in_use("repair")},
                {"play", in_use("play")}};
    }

    testing::SiteState s_;
    testing::SigningKey key_;
    testing::TestCdn cdn_{key_, &s_.site.server()};
};

TEST_F(GameFolderTrust, AFolderSomeoneElseCanChangeIsRefusedByEveryRoadWithItsText) {
    const fs::path d = s_.dir.path();
    struct Row {
        std::string label;
        fs::path install_dir;
        std::string refusal;
        std::optional<std::string> unavailable = std::nullopt;
    };
    std::vector<Row> rows;

    const auto nobody = testing::nobody_uid();
    if (::geteuid() == 0 && nobody) {
        make_folder(d / "theirs" / "Game", 0755);
        ASSERT_EQ(::chown((d / "theirs" / "Game").c_str(), *nobody, -1), 0);
        rows.push_back({"a game folder owned by another user", d / "theirs" / "Game",
                        owned_by_another(d / "theirs" / "Game", "nobody")});
        make_folder(d / "their parent" / "Game", 0755);
        ASSERT_EQ(::chown((d / "their parent").c_str(), *nobody, -1), 0);
        rows.push_back({"the player's game folder inside a folder of another user", d / "their parent" / "Game",
                        owned_by_another(d / "their parent", "nobody")});
        // In a sticky folder only a name's owner may replace it: a link another user made there is theirs to turn.
        make_folder(d / "sticky links", 01777);
        make_folder(d / "mine" / "Game", 0755);
        fs::create_symlink(d / "mine" / "Game", d / "sticky links" / "Game");
        ASSERT_EQ(::lchown((d / "sticky links" / "Game").c_str(), *nobody, -1), 0);
        rows.push_back({"the player's game folder reached through another user's link in a sticky folder",
                        d / "sticky links" / "Game", owned_by_another(d / "sticky links" / "Game", "nobody")});
    } else {
        rows.push_back({"a game folder owned by another user", {}, {}, "needs root and the user \"nobody\""});
    }

    make_folder(d / "open" / "Game", 0777);
    rows.push_back({"a game folder others can write", d / "open" / "Game", written_by_others(d / "open" / "Game")});
    // Sticky or not: a name the launcher has still to make in it (system/) would be anyone's to take first.
    make_folder(d / "sticky" / "Game", 01777);
    rows.push_back(
        {"a sticky game folder others can write", d / "sticky" / "Game", written_by_others(d / "sticky" / "Game")});
    make_folder(d / "shared", 0777);
    rows.push_back({"a game folder still to be made in a folder others can write", d / "shared" / "Game",
                    written_by_others(d / "shared")});
    make_folder(d / "shared2" / "Game", 0755);
    ASSERT_EQ(::chmod((d / "shared2").c_str(), 0777), 0);
    rows.push_back({"the player's game folder inside a folder others can write", d / "shared2" / "Game",
                    written_by_others(d / "shared2")});
    // The link is in a folder anyone may change: where it leads next time is not the player's to say.
    make_folder(d / "elsewhere" / "Game", 0755);
    make_folder(d / "links", 0777);
    fs::create_symlink(d / "elsewhere" / "Game", d / "links" / "Game");
    rows.push_back({"the player's game folder reached through a link in a folder others can write",
                    d / "links" / "Game", written_by_others(d / "links")});
    // The group "nogroup" holds no one of its own, yet is nobody's private group either.
    if (const group* g = ::getgrnam("nogroup"); g != nullptr && g->gr_gid != ::getegid()) {
        make_folder(d / "group" / "Game", 0775);
        // Only root may give a folder to a group its owner is not in.
        if (::chown((d / "group" / "Game").c_str(), -1, g->gr_gid) == 0) {
            ASSERT_EQ(::chmod((d / "group" / "Game").c_str(), 0775), 0);
            rows.push_back({"a game folder a group of others can write", d / "group" / "Game",
                            written_by_others(d / "group" / "Game")});
        } else {
            rows.push_back(
                {"a game folder a group of others can write", {}, {}, "needs root to give it to \"nogroup\""});
        }
    }

    // An access ACL grants write past the mode bits: with a named entry the mode's group bits are only its mask.
    make_folder(d / "acl user" / "Game", 0755);
    if (const auto granted = testing::grant_by_acl(d / "acl user" / "Game", "u:nobody:rwx")) {
        rows.push_back({"a game folder an ACL entry lets another user write", {}, {}, *granted});
    } else {
        rows.push_back({"a game folder an ACL entry lets another user write", d / "acl user" / "Game",
                        written_by_others(d / "acl user" / "Game")});
    }
    make_folder(d / "acl group" / "Game", 0755);
    if (const auto granted = testing::grant_by_acl(d / "acl group", "g:nogroup:rwx")) {
        rows.push_back({"a folder on the way an ACL entry lets another group write", {}, {}, *granted});
    } else {
        rows.push_back({"a folder on the way an ACL entry lets another group write", d / "acl group" / "Game",
                        written_by_others(d / "acl group")});
    }

    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.unavailable) {
            std::cout << "[ SKIPPED ROW ] " << row.label << ": " << *row.unavailable << "\n";
            continue;
        }
        // (The system may refuse to follow another user's link in a sticky folder at all.)
        std::error_code ec;
        const bool existed = fs::exists(row.install_dir, ec);
        const std::string chosen_before = s_.state->launcher_config.copy().install_dir;
        for (const auto& [road, run] : roads(row.install_dir)) {
            const RoadAnswer answer = run();
            EXPECT_FALSE(answer.ok) << row.label << ", " << road << ": " << answer.text;
            EXPECT_EQ(answer.text, row.refusal) << row.label << ", " << road;
            if (road == "choosing it") {
                EXPECT_EQ(s_.state->launcher_config.copy().install_dir, chosen_before) << row.label;
            }
        }
        // Nothing was made or written there.
        EXPECT_EQ(fs::exists(row.install_dir, ec), existed) << row.label;
        if (existed) { EXPECT_TRUE(fs::is_empty(row.install_dir, ec)) << row.label; }
        use_folder(s_.dir / "unused");
    }
}

TEST_F(GameFolderTrust, ThePlayersOwnFoldersKeepWorking) {
    const fs::path d = s_.dir.path();
    // "scratch" is like /tmp: everybody may make a name in it, and only a name's owner may remove it.
    make_folder(d / "scratch", 01777);
    make_folder(d / "scratch" / "mine", 0755);
    make_folder(d / "home", 0755);
    const std::vector<std::pair<std::string, fs::path>> rows = {
        {"a folder still to be made in the player's home, like ~/Games", d / "home" / "Games" / "VyCindrel"},
        {"a folder below the one the player made in a sticky folder others can write", d / "scratch" / "mine" / "Game"},
    };
    for (const auto& [label, folder] : rows) {
        SCOPED_TRACE(label);
        const RoadAnswer chosen = choose(folder);
        ASSERT_TRUE(chosen.ok) << chosen.text;
        EXPECT_EQ(s_.state->launcher_config.copy().install_dir, folder.string());
        const RoadAnswer installed = call("start_update");
        ASSERT_TRUE(installed.ok) << installed.text;
        EXPECT_EQ(testing::file_text(folder / "system" / "Vy.exe"), "the game");
        const RoadAnswer verified = call("verify_files");
        ASSERT_TRUE(verified.ok) << verified.text;
        EXPECT_EQ(Json::parse(verified.text).value("missing", -1), 0) << verified.text;
        EXPECT_EQ(Json::parse(verified.text).value("mismatched", -1), 0) << verified.text;
        fs::remove(folder / "data" / "a.txt");
        const RoadAnswer repaired = call("repair");
        ASSERT_TRUE(repaired.ok) << repaired.text;
        EXPECT_EQ(testing::file_text(folder / "data" / "a.txt"), std::string(4096, 'a'));
        EXPECT_TRUE(call("check_update").ok);
    }
}

// A group named as the player with nobody else in it is the player's own, and a folder it may write is the
// player's; once another user has that group as their primary one (in the password database, not listed as a
// member), the same folder is refused.
TEST_F(GameFolderTrust, AGroupIsThePlayersOwnOnlyWhileNoOtherUserIsInIt) {
    const passwd* me = ::getpwuid(::geteuid());
    const group* mine = ::getgrgid(::getegid());
    if (me == nullptr || mine == nullptr || std::string(me->pw_name) != mine->gr_name)
        GTEST_SKIP() << "the player has no group of their own here";
    const gid_t own = mine->gr_gid;
    const fs::path folder = s_.dir / "home" / "Game";
    make_folder(folder, 0775);
    ASSERT_EQ(::chown(folder.c_str(), -1, own), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);

    if (!testing::in_private_mounts()) {
        const RoadAnswer chosen = choose(folder);
        ASSERT_TRUE(chosen.ok) << chosen.text;
        const RoadAnswer installed = call("start_update");
        ASSERT_TRUE(installed.ok) << installed.text;
        EXPECT_EQ(testing::file_text(folder / "system" / "Vy.exe"), "the game");
        // The same folder once someone else shares the group, in a password database of the test's own.
        return testing::rerun_in_private_mounts();
    }
    const fs::path users = s_.dir / "passwd";
    fs::copy_file("/etc/passwd", users);
    std::ofstream(users, std::ios::app) << "vy-sharer:x:" << 4000 + (::getpid() % 20000) << ":" << own
                                        << "::/nonexistent:/usr/sbin/nologin\n";
    if (::mount(users.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "a password database of the test's own cannot be bound over /etc/passwd here";
    for (const auto& [road, run] : roads(folder)) {
        const RoadAnswer answer = run();
        EXPECT_FALSE(answer.ok) << road;
        EXPECT_EQ(answer.text, written_by_others(folder)) << road;
    }
}

}  // namespace
}  // namespace vy
