/*
 * Runs the deletion list over a real folder tree and checks what is gone, what stays and what is
 * reported. One manifest mixes files, folders, links, absent names and unsafe paths, and a fault
 * makes one removal fail. Errors go to stderr in list order and do not stop the run.
 */
#include "src/delete_list.h"

#include "platform/file_ops.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace vy {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The parent folders come first, as ofstream does not create them.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(DeleteList, RemovesFilesFoldersAndLinksInOrderReportingFailures) {
    testing::TempDir dir("vy_delete");
    const fs::path install = dir / "Client";
    const fs::path outside = dir / "Outside";
    touch(install / "old" / "inner" / "a.dat");
    touch(install / "old.dll");
    touch(install / "plain" / "b.dat");
    touch(install / "file.txt");
    touch(install / "locked.bin");
    touch(install / "after.bin");
    touch(outside / "keep.dat");
    fs::create_directory_symlink(outside, install / "old" / "inner" / "to-outside");
    fs::create_directory_symlink(outside, install / "linkdir");
    fs::create_symlink(outside / "keep.dat", install / "filelink");

    Manifest manifest;
    manifest.delete_paths = {"old/", "old.dll", "absent/", "absent.bin", "file.txt/", "../escape", "..//",
                             "plain",  // a real folder without the mark still goes whole
                             "linkdir/", "filelink", "locked.bin", "after.bin"};
    // Fails the removal of locked.bin alone; after.bin follows it in the list to show that work
    // goes on.
    platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& path) {
        return op == platform::FileOp::remove && path.filename() == "locked.bin" ? EBUSY : 0;
    });
    CaptureStderr();
    delete_list_task(install, manifest);
    const std::string err = GetCapturedStderr();

    // The absent entries leave no line, so a missing target is no error. "file.txt/" is refused
    // with ENOTDIR because its slash asks for a folder.
    EXPECT_EQ(err, "delete " + (install / "file.txt").string() + ": " + platform::os_error_text(ENOTDIR) + "\n" +
                       "delete: небезопасный путь пропущен: ../escape\n"
                       "delete: небезопасный путь пропущен: ..//\n"
                       "delete " + (install / "locked.bin").string() + ": " + platform::os_error_text(EBUSY) + "\n");
    for (const char* gone : {"old", "old.dll", "plain", "linkdir", "filelink", "after.bin"}) {
        // symlink_status looks at the entry itself, so a leftover link counts even if its target
        // is missing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(install / gone))) << gone;
    }
    EXPECT_TRUE(fs::exists(install / "file.txt"));
    EXPECT_TRUE(fs::exists(install / "locked.bin"));
    // Nothing behind a link was touched.
    EXPECT_TRUE(fs::exists(outside / "keep.dat"));
}

}  // namespace
}  // namespace vy
