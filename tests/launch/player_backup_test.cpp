/*
 * Runs sync_player_state over a throwaway game folder and judges it by the counts it returns and
 * the bytes left on disk. Each sync test lays out live files under system/ and copies under
 * _launcher/state-backup/, syncs, then reads both sides back. ScopedFileFault watches or breaks
 * single steps: its callback answers 0 to let an operation through or an errno to fail it. A fault
 * lasts as long as its object, so the block around it decides which syncs it reaches.
 */
#include "src/launch/player_backup.h"

#include "platform/file_ops.h"
#include "records/unicode_text.h"
#include "tests/fixtures/file_contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;
using platform::FileOp;
using platform::ScopedFileFault;

// The non-empty id1 is what makes this text count as holding a login; the empty keys after it have
// no say.
const std::string account_manager = "[EASYLOGIN]\r\nid1=player\r\npw1=\r\nserver1=\r\nchar1=\r\n";

class PlayerBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart, and the test name keeps tests of one process
        // apart.
        dir_ = fs::temp_directory_path() / ("vy_player_backup_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path live(std::string_view name) const { return dir_ / "system" / name; }
    // Copies lie flat under their bare file names, so two player files with the same name in
    // different folders would share one copy.
    fs::path copy(std::string_view name) const { return dir_ / "_launcher" / "state-backup" / name; }

    // nullopt stands for an absent file and "" for an existing empty one. The decision table needs
    // both, and removing a file that is not there is no error.
    static void put(const fs::path& path, const std::optional<std::string>& content) {
        if (!content) {
            fs::remove(path);
            return;
        }
        testing::put_file(path, *content);
    }
    static std::optional<std::string> get(const fs::path& path) { return testing::file_contents(path); }
    // Every file, with the account manager holding a login.
    void put_all_live() const {
        for (std::string_view rel : player_files) {
            const std::string name = fs::path(rel).filename();
            // Each file's content carries its own name, so a copy stored under the wrong name
            // would fail the comparison.
            put(dir_ / rel, name == "AccountManager.ini" ? account_manager : "[Options]\r\n" + name + "=1\r\n");
        }
    }
    // Searches the whole tree because a restore puts its temporary file in system/ and a backup
    // puts it beside the copies.
    std::vector<fs::path> temp_files() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (e.path().filename().string().ends_with(".state.tmp")) found.push_back(e.path());
        return found;
    }

    fs::path dir_;
};

}  // namespace

TEST_F(PlayerBackupTest, FirstRunCopiesEveryFileAndASecondRunWritesNothing) {
    put_all_live();
    auto first = sync_player_state(dir_);
    EXPECT_EQ(first.restored, 0u);
    EXPECT_EQ(first.backed_up, 7u);
    for (std::string_view rel : player_files) {
        const std::string name = fs::path(rel).filename();
        EXPECT_EQ(get(copy(name)), get(dir_ / rel)) << name;
    }

    int writes = 0;
    // Answering 0 lets every operation through, so this only counts. It is set up after the first
    // sync, which keeps that run's seven backups out of the tally.
    ScopedFileFault count([&](FileOp op, const fs::path&) {
        if (op == FileOp::create || op == FileOp::rename) ++writes;
        return 0;
    });
    auto second = sync_player_state(dir_);
    EXPECT_EQ(second.restored, 0u);
    EXPECT_EQ(second.backed_up, 0u);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(temp_files().empty());
}

// The rows follow one rule. A meaningful live file is backed up when the copy differs; a live file
// that is not meaningful is restored from a meaningful copy; when neither side is meaningful, both
// stay as they are, absent files included.
TEST_F(PlayerBackupTest, RestoreAndBackupDecisions) {
    const std::string good = "[Options]\r\nVolume=5\r\n";
    const std::string newer = "[Options]\r\nVolume=9\r\n";
    // The login shows only once the text is decoded, yet the backup must hold the original
    // UTF-16LE bytes, mark included.
    const std::string utf16_manager = "\xFF\xFE" + text::to_utf16le("[EASYLOGIN]\r\nID1 = player\r\n");
    // An id followed by blanks alone is no login, and the filled pw2 does not make up for it.
    const std::string no_login_manager = "[EASYLOGIN]\r\npw1=\r\nid1=  \r\npw2=secret\r\n";
    using Opt = std::optional<std::string>;
    struct Case {
        const char* what;
        std::string name;
        Opt live, copy;
        std::size_t restored, backed_up;
        Opt live_after, copy_after;
    };
    const Case cases[] = {
        {"live emptied", "Option.ini", "", good, 1, 0, good, good},
        {"live missing", "Option.ini", std::nullopt, good, 1, 0, good, good},
        {"account manager without a login", "AccountManager.ini", no_login_manager, account_manager, 1, 0,
         account_manager, account_manager},
        {"UTF-16LE account manager with a login", "AccountManager.ini", utf16_manager, account_manager, 0, 1,
         utf16_manager, utf16_manager},
        {"a newer live file wins", "Option.ini", newer, good, 0, 1, newer, newer},
        {"a live file beats a login-less copy", "AccountManager.ini", account_manager, no_login_manager, 0, 1,
         account_manager, account_manager},
        {"both empty", "Option.ini", "", "", 0, 0, "", ""},
        {"live missing, copy empty", "Option.ini", std::nullopt, "", 0, 0, std::nullopt, ""},
        {"live and copy missing", "Option.ini", std::nullopt, std::nullopt, 0, 0, std::nullopt, std::nullopt},
        {"first copy", "acp.ini", good, std::nullopt, 0, 1, good, good},
        {"empty live, no copy", "acp.ini", "", std::nullopt, 0, 0, "", std::nullopt},
        {"login-less live, login-less copy", "AccountManager.ini", no_login_manager, "[EASYLOGIN]\r\n", 0, 0,
         no_login_manager, "[EASYLOGIN]\r\n"},
    };
    for (const Case& c : cases) {
        // Clears the previous row's files. In the "live missing" row nothing recreates system/, so
        // the restore has to make that folder itself.
        fs::remove_all(dir_ / "system");
        fs::remove_all(dir_ / "_launcher");
        put(live(c.name), c.live);
        put(copy(c.name), c.copy);
        // The other player files are absent on both sides in every row, so the counts speak for
        // this row's file alone.
        auto r = sync_player_state(dir_);
        EXPECT_EQ(r.restored, c.restored) << c.what;
        EXPECT_EQ(r.backed_up, c.backed_up) << c.what;
        EXPECT_EQ(get(live(c.name)), c.live_after) << c.what;
        EXPECT_EQ(get(copy(c.name)), c.copy_after) << c.what;
        EXPECT_TRUE(temp_files().empty()) << c.what;
    }
    EXPECT_EQ(restored_player_files_text(1), "восстановлено файлов игрока: 1");
}

TEST_F(PlayerBackupTest, MeaningfulContent) {
    struct Case {
        std::string path, content;
        bool meaningful;
    };
    // An ordinary file is meaningful as soon as it has one byte, even a blank. The account manager
    // needs a line whose key is "id" plus a number and whose value is more than blanks. So a lone
    // byte-order mark, a bare "id1" and "; id1=x" fail, while "  id1=x  " passes. The path is
    // matched without regard to case.
    const Case cases[] = {
        {"system/Option.ini", "", false},
        {"system/Option.ini", " ", true},
        {"system/AccountManager.ini", "", false},
        {"system/AccountManager.ini", "[EASYLOGIN]\r\nID1 = player\r\n", true},
        {"system/AccountManager.ini",
         "\xEF\xBB\xBF"
         "id7=p",
         true},
        {"SYSTEM/ACCOUNTMANAGER.INI", "iD1=x", true},
        {"system/AccountManager.ini", "[EASYLOGIN]\r\npw1=secret\r\nserver1=2\r\n", false},
        {"system/AccountManager.ini", "id1=\r\nid2= \t\r\n", false},
        {"system/AccountManager.ini", "id1\r\n; id1=x", false},
        {"system/AccountManager.ini", "  id1=x  \r\r\n", true},
        {"system/AccountManager.ini", "\xFF\xFE" + text::to_utf16le("id1=player") + "\x00", true},
        {"system/AccountManager.ini", "\xFF\xFE" + text::to_utf16le("pw1=player"), false},
        {"system/AccountManager.ini", "\xFF\xFE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_meaningful_player_file(c.path, c.content), c.meaningful) << c.path << ": " << c.content;
}

TEST_F(PlayerBackupTest, AnUnreadableLiveFileIsNeverReplaced) {
    put(live("Option.ini"), "[Options]\r\nVolume=9\r\n");
    put(copy("Option.ini"), "[Options]\r\nVolume=1\r\n");
    {
        // Fails reads of this one path only; the copy stays readable and writes would still
        // succeed.
        ScopedFileFault locked(
            [&](FileOp op, const fs::path& p) { return op == FileOp::read && p == live("Option.ini") ? EACCES : 0; });
        auto r = sync_player_state(dir_);
        // Treating the unreadable file as empty would give 1 here and put the old Volume=1 over
        // the player's Volume=9.
        EXPECT_EQ(r.restored, 0u);
        EXPECT_EQ(r.backed_up, 0u);
    }
    EXPECT_EQ(get(live("Option.ini")), "[Options]\r\nVolume=9\r\n");
    EXPECT_EQ(get(copy("Option.ini")), "[Options]\r\nVolume=1\r\n");

    // An unreadable copy counts as absent: the live file is backed up over it.
    ScopedFileFault locked(
        [&](FileOp op, const fs::path& p) { return op == FileOp::read && p == copy("Option.ini") ? EACCES : 0; });
    auto r = sync_player_state(dir_);
    EXPECT_EQ(r.backed_up, 1u);
    // The fault is still in force here, so this check relies on get() reading outside the faulted
    // operations.
    EXPECT_EQ(get(copy("Option.ini")), "[Options]\r\nVolume=9\r\n");
}

TEST_F(PlayerBackupTest, FailedWritesAreDroppedAndLeaveTheTargetWhole) {
    put_all_live();
    std::vector<fs::path> created;
    {
        // For a rename the callback gets the target path, for a create the temporary one. Failing
        // the rename strikes when the new bytes are already in the temporary file, which then has
        // to be removed.
        ScopedFileFault fail([&](FileOp op, const fs::path& p) {
            if (op == FileOp::create) created.push_back(p);
            return op == FileOp::rename && p == copy("Option.ini") ? ENOSPC : 0;
        });
        auto r = sync_player_state(dir_);
        // Seven files less the one that failed: an error on one file does not stop the others.
        EXPECT_EQ(r.backed_up, 6u);
    }
    EXPECT_FALSE(fs::exists(copy("Option.ini")));
    EXPECT_TRUE(temp_files().empty());
    // Shows that the failed backup did go through a temporary file, so the empty temp_files()
    // above means it was cleaned up.
    EXPECT_NE(std::find(created.begin(), created.end(), copy("Option.state.tmp")), created.end());

    // A restore that cannot be written leaves the emptied live file as it was; the next run succeeds.
    put(live("User.ini"), "");
    {
        // This fault strikes earlier than the rename, while the temporary file is being filled.
        ScopedFileFault fail(
            [&](FileOp op, const fs::path& p) { return op == FileOp::write && p == live("User.state.tmp") ? EIO : 0; });
        auto r = sync_player_state(dir_);
        EXPECT_EQ(r.restored, 0u);
        EXPECT_EQ(r.backed_up, 1u);  // the Option.ini copy missed last time
    }
    EXPECT_EQ(get(live("User.ini")), "");
    // With no fault left, User.ini is restored. Nothing is backed up, since the previous run
    // already made the Option.ini copy.
    auto r = sync_player_state(dir_);
    EXPECT_EQ(r.restored, 1u);
    EXPECT_EQ(r.backed_up, 0u);
    EXPECT_EQ(get(live("User.ini")), get(copy("User.ini")));
}

}  // namespace vy
