// A client the player installed long ago may have been left open to others (an old release under umask 000, an
// ACL granted for a while): another user then waits for the launch check to read the program and writes their
// own bytes into it, or swaps their own copies in beforehand. In each such layout their bytes never run as the
// player, the verification (warm from its cache) counts the program damaged, and the repair leaves a new file
// only the player can write, as a fresh install would have it, in a folder that is the player's alone.

#include "records/command_results.h"
#include "records/compact_json.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/file_modes.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/private_mounts.h"
#include "tests/fixtures/signing_key.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/test_cdn.h"

#include "platform/game_process.h"
#include "src/launch/play.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string stub = VY_GAME_STUB;

std::string written_by_others(const fs::path& folder) {
    return "Папку игры может изменить другой пользователь: в " + folder.string() +
           " могут писать другие пользователи. Выберите папку, которую можете менять только вы / Another user can "
           "change the game folder: other users can write in " +
           folder.string() + ". Choose a folder only you can change";
}

bool has_default_acl(const fs::path& path) {
    return ::lgetxattr(path.c_str(), "system.posix_acl_default", nullptr, 0) > 0;
}

struct Inode {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Inode&) const = default;
};

Inode inode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

class TakenClient : public ::testing::Test {
protected:
    void SetUp() override {
        nobody_ = testing::nobody_uid();
        const group* g = ::getgrnam("nogroup");
        if (::geteuid() != 0 || !nobody_ || g == nullptr) GTEST_SKIP() << "needs root, \"nobody\" and \"nogroup\"";
        nogroup_ = g->gr_gid;
        process_last_launch()->set(std::nullopt);
        s_.site.count_as_attested();
        cdn_.add_file("data/a.txt", "alpha").add_file("system/Vy.exe", testing::file_text(stub));
        cdn_.publish();
        s_.site.know_manifest(cdn_.manifest());
        // The other user reaches the game folder as any user may.
        ASSERT_EQ(::chmod(s_.dir.path().c_str(), 0755), 0);
    }
    void TearDown() override {
        for (int pid : games_) ::kill(pid, SIGTERM);
    }

    // A client as the launcher installs it, its cache warmed by a verification that found it whole.
    void install(const fs::path& folder) {
        testing::put_file(folder / "data" / "a.txt", "alpha");
        testing::place_stub(stub, folder / "system" / "Vy.exe");
        ASSERT_EQ(::chmod((folder / "system" / "Vy.exe").c_str(), 0744), 0);
        testing::put_file(folder / "system" / "vy.ini", "[Auth]\r\nCmdLineLogin=false\r\n");
        testing::serve_client_from(*s_.state, cdn_, key_, folder);
        const testing::Answer verified = s_.call("verify_files");
        ASSERT_TRUE(verified.ok) << verified.json;
        ASSERT_EQ(Json::parse(verified.json).at("mismatched"), 0) << verified.json;
        ASSERT_EQ(Json::parse(verified.json).at("missing"), 0) << verified.json;
    }

    // `script` run by /bin/sh as the other user; its exit code.
    int as_other_user(const std::string& script) {
        testing::TempDir out("vy_taken_client_out");
        testing::ChildProcess shell({"/usr/bin/setpriv", "--reuid=" + std::to_string(*nobody_),
                                     "--regid=" + std::to_string(nogroup_), "--clear-groups", "/bin/sh", "-c", script},
                                    {}, out.path());
        const testing::ChildResult done = shell.wait(std::chrono::seconds(30));
        if (done.exit_code != 0) std::cout << "as the other user: " << script << ": " << done.err << "\n";
        return done.exit_code;
    }

    std::optional<std::string> acl(const fs::path& path, const std::string& entry) {
        return testing::grant_by_acl(path, entry);
    }

    std::optional<uid_t> nobody_;
    gid_t nogroup_ = 0;
    testing::SiteState s_;
    testing::SigningKey key_;
    testing::TestCdn cdn_{key_, &s_.site.server()};
    std::vector<int> games_;
};

TEST_F(TakenClient, AnotherUsersBytesNeverRunAndTheRepairLeavesTheProgramThePlayersAlone) {
    struct Row {
        std::string label;
        // Leaves the installed client at `game` open to the other user: why it could not, or nothing.
        std::function<std::optional<std::string>(const fs::path& game)> open_up;
        // What the other user does before the play, as a shell script run in the game folder; empty for nothing.
        std::string beforehand;
        // Whether every road refuses the game folder itself; else the launch check finds the program damaged.
        bool folder_refused = false;
    };
    const std::vector<Row> rows = {
        {"an ACL entry lets the other user write in the game folder",
         [&](const fs::path& game) { return acl(game, "u:nobody:rwx"); },
         "mv system system.old && mkdir system && cp system.old/Vy.exe system.old/vy.ini system/", true},
        {"the same ACL entry on system/ and its files, and handed on to what is made there",
         [&](const fs::path& game) -> std::optional<std::string> {
             for (const char* entry : {"u:nobody:rwx", "d:u:nobody:rwx"})
                 if (auto why = acl(game / "system", entry)) return why;
             for (const char* file : {"Vy.exe", "vy.ini"})
                 if (auto why = acl(game / "system" / file, "u:nobody:rwx")) return why;
             return std::nullopt;
         },
         ""},
        {"system/ writable by all, the program swapped for the other user's own copy",
         [&](const fs::path& game) {
             EXPECT_EQ(::chmod((game / "system").c_str(), 0777), 0);
             return std::optional<std::string>();
         },
         "cp system/Vy.exe system/theirs && mv -f system/theirs system/Vy.exe"},
        {"the program writable by all",
         [&](const fs::path& game) {
             EXPECT_EQ(::chmod((game / "system" / "Vy.exe").c_str(), 0777), 0);
             return std::optional<std::string>();
         },
         ""},
        {"an ACL entry lets the other user's group write the program",
         [&](const fs::path& game) { return acl(game / "system" / "Vy.exe", "g:nogroup:rwx"); }, ""},
    };

    const fs::path reference = s_.dir / "fresh install";
    testing::serve_client_from(*s_.state, cdn_, key_, reference);
    ASSERT_TRUE(s_.call("start_update").ok);
    const unsigned program_mode = testing::mode_of(reference / "system" / "Vy.exe");
    const unsigned folder_mode = testing::mode_of(reference / "system");

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.label);
        const fs::path game = s_.dir / ("game " + std::to_string(i));
        install(game);
        if (const auto why = row.open_up(game)) {
            std::cout << "[ SKIPPED ROW ] " << row.label << ": " << *why << "\n";
            continue;
        }
        if (!row.beforehand.empty()) { ASSERT_EQ(as_other_user("cd '" + game.string() + "' && " + row.beforehand), 0); }
        // Before anyone wrote a byte: the bytes are right, the cache says so, and still the program is no good.
        if (!row.folder_refused) {
            const testing::Answer opened = s_.call("verify_files");
            ASSERT_TRUE(opened.ok) << opened.json;
            EXPECT_EQ(Json::parse(opened.json).at("mismatched"), 1) << opened.json;
        }

        // The moment the program is to start, after the check read it: the other user's bytes go into it.
        const fs::path ran = s_.dir / ("their bytes ran " + std::to_string(i));
        const fs::path program = game / "system" / "Vy.exe";
        bool wrote = false;
        {
            platform::ScopedChildStartHook write_in([&](const platform::ChildStart& start) {
                if (start.program.filename() == "Vy.exe") {
                    wrote = true;
                    EXPECT_EQ(as_other_user("printf '#!/bin/sh\\ntouch \"%s\"\\n' '" + ran.string() + "' > '" +
                                            program.string() + "'"),
                              0)
                        << "the other user could not write the program: the layout is not open to them";
                }
                return std::optional<platform::StartFailure>{};
            });
            const testing::Answer played = s_.call("play");
            if (row.folder_refused) {
                ASSERT_FALSE(played.ok) << played.json;
                EXPECT_EQ(testing::rejection_text(played), written_by_others(game));
            } else {
                ASSERT_TRUE(played.ok) << played.json;
                const Json answer = Json::parse(played.json);
                EXPECT_FALSE(answer.at("launched").get<bool>()) << played.json;
                EXPECT_EQ(answer.at("bad"), Json::array({"system/Vy.exe"})) << played.json;
            }
        }
        if (auto record = testing::read_stub_record(game / "system" / "launch-record"); record && !record->empty())
            games_.push_back(std::stoi((*record)[0]));
        EXPECT_FALSE(wrote) << "the program was about to start";
        if (wrote) (void)testing::eventually([&] { return fs::exists(ran); });
        EXPECT_FALSE(fs::exists(ran)) << "the other user's bytes ran";

        const testing::Answer verified = s_.call("verify_files");
        const Inode before = inode_of(program);
        const testing::Answer repaired = s_.call("repair");
        if (row.folder_refused) {
            EXPECT_FALSE(verified.ok);
            EXPECT_EQ(testing::rejection_text(verified), written_by_others(game));
            EXPECT_FALSE(repaired.ok);
            EXPECT_EQ(testing::rejection_text(repaired), written_by_others(game));
            continue;
        }
        ASSERT_TRUE(verified.ok) << verified.json;
        EXPECT_EQ(Json::parse(verified.json).at("mismatched"), 1) << verified.json;
        ASSERT_TRUE(repaired.ok) << repaired.json;
        // A new file: whoever opened the old one for writing holds nothing of it.
        EXPECT_NE(inode_of(program), before);
        EXPECT_EQ(testing::file_text(program), testing::file_text(stub));
        struct stat st {};
        ASSERT_EQ(::stat(program.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(testing::octal(st.st_mode & 07777), testing::octal(program_mode));
        EXPECT_FALSE(testing::has_access_acl(program));
        EXPECT_EQ(testing::octal(testing::mode_of(game / "system")), testing::octal(folder_mode));
        EXPECT_FALSE(testing::has_access_acl(game / "system"));
        EXPECT_FALSE(has_default_acl(game / "system"));
        const testing::Answer again = s_.call("verify_files");
        ASSERT_TRUE(again.ok) << again.json;
        EXPECT_EQ(Json::parse(again.json).at("mismatched"), 0) << again.json;
        EXPECT_EQ(Json::parse(again.json).at("missing"), 0) << again.json;
    }
}

}  // namespace
}  // namespace vy
