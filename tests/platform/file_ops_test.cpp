/*
 * Runs file writes, reads, removals and path checks against a real temporary folder, so the
 * results come from the actual file system. The fixture hands a case an empty folder and deletes
 * it afterwards, while the table of refusals touches no files and is a plain test. Write failures
 * come from a fault hook that answers with an errno at a chosen step; the case then compares both
 * the returned error and what is left on disk.
 */
#include "platform/file_ops.h"
#include "platform/folder_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace vy::platform {
namespace {

class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart, and the test name
        // keeps the cases within one process apart.
        dir_ =
            std::filesystem::temp_directory_path() / ("vy_file_ops_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run killed before TearDown leaves its folder behind, and process ids are reused, so
        // old contents must go first or a case could see stale files.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

}  // namespace

TEST_F(FileOpsTest, AtomicWriteReplacesWholeFile) {
    const auto target = dir_ / "config.json";
    ASSERT_TRUE(write_file(target, "old").ok());
    ASSERT_TRUE(write_file(target, "new contents").ok());
    EXPECT_EQ(*read_file(target), "new contents");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "config.json.tmp"));
}

TEST_F(FileOpsTest, InjectedFailuresLeaveTheOldFileWhole) {
    const auto target = dir_ / "config.json";
    ASSERT_TRUE(write_file(target, "old").ok());
    for (FileOp op : {FileOp::create, FileOp::write, FileOp::durable_flush, FileOp::rename}) {
        // The hook returns 0 for the other steps, which lets them go ahead. With rename chosen,
        // the new contents are already written and flushed when the failure comes, yet the target
        // must still read "old" and the .tmp file must be gone.
        ScopedFileFault fault([op](FileOp o, const std::filesystem::path&) { return o == op ? ENOSPC : 0; });
        auto r = write_file(target, "new");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "No space left on device (os error 28)");
        EXPECT_EQ(*read_file(target), "old");
        EXPECT_FALSE(std::filesystem::exists(dir_ / "config.json.tmp"));
    }
    // The fault ended with the loop body, so this write meets no hook and shows that the failed
    // attempts left nothing in its way.
    EXPECT_TRUE(write_file(target, "new").ok());
}

// A refusal for the file itself (its kind, its size), and never one for its place or its rights.
TEST(RefusedForItsKind, OnlyAFileOfTheWrongKindOrSize) {
    const struct {
        Error error;
        bool refused;
    } cases[] = {
        {not_regular_file(false), true},
        {not_regular_file(true), true},
        {file_too_large(), true},
        {not_regular_file(false).wrap("reading vy.ini"), true},
        {leads_out("a/b.ini"), false},
        {os_error(EACCES), false},
        {os_error(ENOENT), false},
        {os_error(EFBIG), false},  // the system's number alone is no refusal of the file's size
        {Error("reading"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(refused_for_its_kind(c.error), c.refused) << c.error.display();
}

TEST_F(FileOpsTest, OsErrorsCarryTheSystemTextAndCode) {
    auto r = read_file(dir_ / "missing");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "No such file or directory (os error 2)");
    // Removing a file that is not there counts as success, unlike reading it.
    EXPECT_TRUE(remove_file(dir_ / "missing").ok());
    ASSERT_TRUE(create_folder_tree(dir_ / "a" / "b").ok());
    ASSERT_TRUE(write_file(dir_ / "a" / "b" / "f", "x").ok());
    EXPECT_EQ(*read_file(dir_ / "a" / "b" / "f"), "x");
}

TEST_F(FileOpsTest, OnlyAPathWithNothingAtItIsMissing) {
    EXPECT_TRUE(is_missing(dir_ / "absent"));
    EXPECT_TRUE(is_missing(dir_ / "absent" / "below"));
    ASSERT_TRUE(write_file(dir_ / "f", "x").ok());
    EXPECT_FALSE(is_missing(dir_ / "f"));
    EXPECT_FALSE(is_missing(dir_));
    // The link exists although its target does not, so the check has to look at the link itself
    // and not follow it.
    std::filesystem::create_symlink(dir_ / "absent", dir_ / "dangling");
    EXPECT_FALSE(is_missing(dir_ / "dangling"));
}

}  // namespace vy::platform

namespace vy::platform {

TEST_F(FileOpsTest, OwnerOnlyFilesStayOwnerOnlyAcrossRewrites) {
    const auto target = dir_ / "vellmora.ini";
    ASSERT_TRUE(write_file(target, "old").ok());
    // Opening the mode to everyone first proves that the rewrite narrows it; a write that kept the
    // old mode would fail the next check.
    std::filesystem::permissions(target, std::filesystem::perms::all);
    ASSERT_TRUE(write_file(target, "Pass=LP1.x", FileAccess::owner_only).ok());
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(*read_file(target), "Pass=LP1.x");
    ASSERT_TRUE(write_file(dir_ / "shared", "x").ok());
    EXPECT_NE(std::filesystem::status(dir_ / "shared").permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
}

}  // namespace vy::platform
