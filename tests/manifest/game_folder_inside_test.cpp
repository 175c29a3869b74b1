// What lies inside the game folder is used only while nobody but the player (and root) can change it: a file
// another user may write, by its mode, an ACL entry of a user or a group, or by owning it, or one in a folder
// such a user may change, is described as others may change it and refused by every read; the folders a writer
// makes its way through are left the player's alone, and what the launcher makes there carries no ACL and
// exactly its own mode, whatever the folder would hand on.

#include "manifest/game_folder.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/file_modes.h"
#include "tests/fixtures/private_mounts.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;

std::string others_write_in(const fs::path& where) {
    return "Файлы игры может изменить другой пользователь: в " + where.string() +
           " могут писать другие пользователи / Another user can change the game's files: other users can write "
           "in " +
           where.string();
}

std::string owned_by(const fs::path& where, const std::string& user) {
    return "Файлы игры может изменить другой пользователь: " + where.string() + " принадлежит пользователю " + user +
           " / Another user can change the game's files: " + where.string() + " belongs to the user " + user;
}

bool has_default_acl(const fs::path& path) {
    return ::lgetxattr(path.c_str(), "system.posix_acl_default", nullptr, 0) > 0;
}

void set_mode(const fs::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }

class GameFolderInside : public ::testing::Test {
protected:
    void SetUp() override {
        testing::put_file(base_ / "system" / "Vy.exe", "the game");
        testing::put_file(base_ / "data" / "deep" / "inner" / "a.txt", "alpha");
        testing::put_file(base_ / "top.txt", "top");
    }

    // Why a layout cannot be made here, or nothing.
    std::optional<std::string> grant(const fs::path& path, const std::string& entry) {
        return testing::grant_by_acl(path, entry);
    }

    testing::TempDir dir_{"vy_game_folder_inside"};
    fs::path base_ = dir_ / "Game";
};

// Each layout names the file read and the refusal every read road gives; the player's own files beside it read.
TEST_F(GameFolderInside, AFileOthersMayChangeIsNeverReadAsTheClients) {
    struct Row {
        std::string label;
        std::function<std::optional<std::string>()> make;  // why it could not be made, or nothing
        std::string file;
        std::string refusal;
    };
    const auto nobody = testing::nobody_uid();
    const fs::path exe = base_ / "system" / "Vy.exe";
    const std::vector<Row> rows = {
        {"the file writable by all", [&] { return set_mode(exe, 0777), std::optional<std::string>(); }, "system/Vy.exe",
         others_write_in(exe)},
        {"the file writable by its group, an ordinary one",
         [&] {
             const group* g = ::getgrnam("nogroup");
             if (g == nullptr || ::chown(exe.c_str(), -1, g->gr_gid) != 0)
                 return std::optional<std::string>("needs root and the group \"nogroup\"");
             set_mode(exe, 0775);
             return std::optional<std::string>();
         },
         "system/Vy.exe", others_write_in(exe)},
        {"an ACL entry lets another user write the file", [&] { return grant(exe, "u:nobody:rwx"); }, "system/Vy.exe",
         others_write_in(exe)},
        {"an ACL entry lets another group write the file", [&] { return grant(exe, "g:nogroup:rwx"); }, "system/Vy.exe",
         others_write_in(exe)},
        {"the file belongs to another user",
         [&] {
             if (::geteuid() != 0 || !nobody) return std::optional<std::string>("needs root and \"nobody\"");
             EXPECT_EQ(::chown(exe.c_str(), *nobody, -1), 0);
             return std::optional<std::string>();
         },
         "system/Vy.exe", owned_by(exe, "nobody")},
        {"the file's folder is writable by all", [&] { return set_mode(base_ / "system", 0777), std::nullopt; },
         "system/Vy.exe", others_write_in(base_ / "system")},
        {"a folder between the game folder and the file is writable by all",
         [&] { return set_mode(base_ / "data" / "deep", 0777), std::nullopt; }, "data/deep/inner/a.txt",
         others_write_in(base_ / "data" / "deep")},
        {"an ACL entry lets another user write in a folder on the way",
         [&] { return grant(base_ / "data", "u:nobody:rwx"); }, "data/deep/inner/a.txt",
         others_write_in(base_ / "data")},
        {"a folder on the way belongs to another user",
         [&] {
             if (::geteuid() != 0 || !nobody) return std::optional<std::string>("needs root and \"nobody\"");
             EXPECT_EQ(::chown((base_ / "data" / "deep").c_str(), *nobody, -1), 0);
             return std::optional<std::string>();
         },
         "data/deep/inner/a.txt", owned_by(base_ / "data" / "deep", "nobody")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove_all(base_);
        SetUp();
        if (const auto why = row.make()) {
            std::cout << "[ SKIPPED ROW ] " << row.label << ": " << *why << "\n";
            continue;
        }
        auto folder = GameFolder::open(base_);
        ASSERT_TRUE(folder) << folder.error().display();
        // The roads that read a file of the client's: its description, its whole text, a stream of it.
        const auto info = folder->info(row.file, false);
        ASSERT_TRUE(info) << info.error().display();
        EXPECT_TRUE(info->others_may_change);
        const auto whole = folder->read(row.file, 1024);
        ASSERT_FALSE(whole);
        EXPECT_EQ(whole.error().display(), row.refusal);
        const auto stream = folder->open_reading(row.file);
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error().display(), row.refusal);
        // The player's own file beside it stays the client's.
        const auto mine = folder->info("top.txt", false);
        ASSERT_TRUE(mine);
        EXPECT_FALSE(mine->others_may_change);
        EXPECT_EQ(*folder->read("top.txt", 1024), "top");
    }
}

// A writer's way to its file: the player's folders that others may write lose that write, by mode and by ACL
// (a default ACL too); one owned by another user is refused by name. A new folder or temporary is made with
// exactly the launcher's mode and no ACL, though its folder's default ACL would hand one on; a partial others
// may write is made anew, never resumed.
TEST_F(GameFolderInside, AWritersWayIsLeftThePlayersAloneAndWhatItMakesHasNoAcl) {
    set_mode(base_ / "data", 0777);
    if (const auto why = grant(base_ / "data" / "deep", "u:nobody:rwx")) GTEST_SKIP() << "no ACLs here: " << *why;
    ASSERT_FALSE(grant(base_ / "data" / "deep", "d:u:nobody:rwx"));
    ASSERT_FALSE(grant(base_ / "data" / "deep" / "inner", "d:g:nogroup:rwx"));

    auto folder = GameFolder::open(base_);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(folder->create_folders("data/deep/inner/new"));
    for (const fs::path& mended : {base_ / "data", base_ / "data" / "deep"}) {
        SCOPED_TRACE(mended.string());
        EXPECT_EQ(testing::mode_of(mended) & 0022u, 0u) << testing::octal(testing::mode_of(mended));
        EXPECT_FALSE(testing::has_access_acl(mended));
        EXPECT_FALSE(has_default_acl(mended));
    }
    // What it held before stays: only the others' write went.
    EXPECT_EQ(testing::mode_of(base_ / "data"), 0755u);
    const fs::path made = base_ / "data" / "deep" / "inner" / "new";
    EXPECT_EQ(testing::mode_of(made), 0755u);
    EXPECT_FALSE(testing::has_access_acl(made));
    EXPECT_FALSE(has_default_acl(made));
    // The files in it read as the client's again.
    const auto info = folder->info("data/deep/inner/a.txt", false);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->others_may_change);
    EXPECT_EQ(*folder->read("data/deep/inner/a.txt", 64), "alpha");

    // A temporary under a default ACL, and one where a partial others may write lies.
    ASSERT_FALSE(grant(made, "d:u:nobody:rwx"));
    auto temp = folder->open_temporary("data/deep/inner/new/b.tmp", false);
    ASSERT_TRUE(temp) << temp.error().display();
    EXPECT_EQ(testing::mode_of(made / "b.tmp"), 0644u);
    EXPECT_FALSE(testing::has_access_acl(made / "b.tmp"));
    testing::put_file(base_ / "top.part", "their half");
    set_mode(base_ / "top.part", 0666);
    // Held open for writing, as another user may have it.
    const int theirs = ::open((base_ / "top.part").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(theirs, 0);
    struct stat old {};
    ASSERT_EQ(::fstat(theirs, &old), 0);
    auto partial = folder->open_temporary("top.part", true);
    ASSERT_TRUE(partial) << partial.error().display();
    struct stat now {};
    ASSERT_EQ(::stat((base_ / "top.part").c_str(), &now), 0);
    ::close(theirs);
    EXPECT_NE(now.st_ino, old.st_ino) << "a partial others could write was resumed";
    EXPECT_EQ(testing::file_text(base_ / "top.part"), "");
    EXPECT_EQ(testing::mode_of(base_ / "top.part"), 0644u);

    const auto nobody = testing::nobody_uid();
    if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and \"nobody\" for a folder of another user";
    ASSERT_EQ(::chown((base_ / "system").c_str(), *nobody, -1), 0);
    auto again = GameFolder::open(base_);
    ASSERT_TRUE(again);
    const auto refused = again->create_folders("system/sub");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), owned_by(base_ / "system", "nobody"));
    EXPECT_FALSE(fs::exists(base_ / "system" / "sub"));
}

}  // namespace
}  // namespace vy
