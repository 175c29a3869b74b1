/*
 * Runs one delete list over a throwaway install folder with a second folder beside it, then checks
 * stderr, the disk and the folder flushes. All cases share a single delete_list_task call, so the
 * order of names in the manifest is also the order of the expected messages. A hook on file
 * operations does two jobs during that call: it counts folder flushes and makes one removal fail.
 */
#include "src/updates/delete_list.h"

#include "platform/file_ops.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <string>

namespace vy {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

TEST(DeleteList, RemovesFilesFoldersAndLinksInOrderReportingFailures) {
    testing::TempDir dir("vy_delete");
    const fs::path install = dir / "Client";
    const fs::path outside = dir / "Outside";
    testing::put_file(install / "old" / "inner" / "a.dat", "x");
    testing::put_file(install / "old.dll", "x");
    testing::put_file(install / "plain" / "b.dat", "x");
    testing::put_file(install / "file.txt", "x");
    testing::put_file(install / "locked.bin", "x");
    testing::put_file(install / "after.bin", "x");
    testing::put_file(outside / "keep.dat", "x");
    // This link sits inside a folder that is deleted whole; the removal must take the link itself
    // and not walk into Outside.
    fs::create_directory_symlink(outside, install / "old" / "inner" / "to-outside");
    fs::create_directory_symlink(outside, install / "linkdir");
    fs::create_symlink(outside / "keep.dat", install / "filelink");

    // Order matters: linkdir/keep.dat comes before linkdir/, while the link is still there to be
    // refused, and after.bin follows locked.bin to show that a failure does not end the list.
    Manifest manifest;
    // "plain", a real folder without the mark, still goes whole; "linkdir/keep.dat" lies behind a link that
    // leads out of the folder.
    manifest.delete_paths = {"old/",  "old.dll",          "absent/",  "absent.bin", "file.txt/",  "../escape", "..//",
                             "plain", "linkdir/keep.dat", "linkdir/", "filelink",   "locked.bin", "after.bin"};
    // The list is one batch: each folder that lost a listed name is flushed once, at its end.
    std::map<fs::path, int> flushes;
    platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& path) {
        if (op == platform::FileOp::flush_folder) {
            const fs::path normal = path.lexically_normal();
            // A path ending in a separator has an empty filename, so its parent is taken: Client/
            // and Client share one key.
            ++flushes[normal.has_filename() ? normal : normal.parent_path()];
        }
        return op == platform::FileOp::remove && path.filename() == "locked.bin" ? EBUSY : 0;
    });
    CaptureStderr();
    delete_list_task(install, manifest);
    const std::string err = GetCapturedStderr();

    EXPECT_EQ(err, "delete " + (install / "file.txt").string() + ": " + platform::os_error_text(ENOTDIR) + "\n" +
                       "delete: небезопасный путь пропущен: ../escape\n"
                       "delete: небезопасный путь пропущен: ..//\n"
                       "delete: ссылка за пределы папки игры, пропущено: linkdir/keep.dat\n"
                       "delete " +
                       (install / "locked.bin").string() + ": " + platform::os_error_text(EBUSY) + "\n");
    for (const char* gone : {"old", "old.dll", "plain", "linkdir", "filelink", "after.bin"}) {
        // Looks at the name itself without following it, so a leftover link counts as present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(install / gone))) << gone;
    }
    EXPECT_TRUE(fs::exists(install / "file.txt"));
    EXPECT_TRUE(fs::exists(install / "locked.bin"));
    EXPECT_EQ(flushes, (std::map<fs::path, int>{{install, 1}}));
    // Nothing behind a link was touched.
    EXPECT_TRUE(fs::exists(outside / "keep.dat"));
}

}  // namespace
}  // namespace vy
