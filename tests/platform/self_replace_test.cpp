/*
 * Exercises putting a freshly written temporary file in the place of a program, and starting a
 * program on its own. The replacement tests hand over the open temporary together with its name,
 * and expect a refusal when the name no longer leads to the file that was written. The last test
 * watches for a file that the started script makes.
 */
#include "platform/self_replace.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/folder_access.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace vy::platform {
namespace {

namespace fs = std::filesystem;
using vy::testing::TempDir;

// The launcher's temporary file beside the program, written and still open.
StreamFile written_temporary(const Folder& folder, std::string_view name, std::string_view bytes) {
    auto file = folder.open_temporary(name, false);
    EXPECT_TRUE(file);
    EXPECT_TRUE(file->write(bytes));
    return std::move(*file);
}

TEST(ReplaceProgramFile, TheNewFileTakesThePlaceAndIsExecutable) {
    TempDir dir("self_replace");
    const fs::path target = dir / "launcher";
    fs::copy_file("/bin/true", target);
    ::chmod(target.c_str(), 0750);
    auto folder = Folder::open(dir.path());
    ASSERT_TRUE(folder);
    StreamFile replacement = written_temporary(*folder, "launcher.update.tmp", "#!/bin/sh\nexit 0\n");

    ASSERT_TRUE(replace_program_file(*folder, replacement, "launcher.update.tmp", "launcher"));
    EXPECT_FALSE(fs::exists(dir / "launcher.update.tmp"));
    EXPECT_EQ(read_file(target).value(), "#!/bin/sh\nexit 0\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The old program was given 0750, while the temporary was never given a mode here, so the
    // replacement is expected to take over the old file's mode.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// Whatever took the temporary's name since it was written (a link to the player's file, a second name of it,
// another file) is never made runnable nor moved over the program.
TEST(ReplaceProgramFile, ANameSwappedSinceTheWriteLeavesTheOldProgram) {
    TempDir dir("self_replace");
    const fs::path target = dir / "launcher";
    const fs::path document = dir / "document";
    fs::copy_file("/bin/true", target);
    const std::string before = read_file(target).value();
    const std::vector<std::function<void(const fs::path&)>> swaps = {
        [&](const fs::path& at) { fs::create_symlink(document, at); },
        [&](const fs::path& at) { fs::create_hard_link(document, at); },
        [&](const fs::path& at) { std::ofstream(at) << "another"; },
    };
    for (const auto& swap : swaps) {
        // Text and mode are set anew in each round, so damage done in one round cannot show up as
        // a failure of the next.
        std::ofstream(document) << "the player's";
        ::chmod(document.c_str(), 0644);
        auto folder = Folder::open(dir.path());
        ASSERT_TRUE(folder);
        StreamFile replacement = written_temporary(*folder, "launcher.update.tmp", "#!/bin/sh\nexit 0\n");
        // The name has to be free first: making a link fails on an existing name, and a plain
        // write would reuse the same file instead of making another. As `replacement` is still
        // open, its inode number cannot pass to the new file.
        fs::remove(dir / "launcher.update.tmp");
        swap(dir / "launcher.update.tmp");

        const auto replaced = replace_program_file(*folder, replacement, "launcher.update.tmp", "launcher");
        ASSERT_FALSE(replaced);
        // The exact code tells this refusal from an unrelated failure, such as a missing file.
        EXPECT_EQ(replaced.error().os_code(), ESTALE);
        EXPECT_EQ(read_file(target).value(), before);
        EXPECT_EQ(read_file(document).value(), "the player's");
        struct stat st {};
        ASSERT_EQ(::stat(document.c_str(), &st), 0);
        // A chmod by name would follow the symbolic link, and a hard link shares its mode with the
        // document, so either slip would show here.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        // Removes only the swapped-in name, not the document behind a link, and frees it for the
        // next round's temporary.
        fs::remove(dir / "launcher.update.tmp");
    }
}

TEST(StartDetachedProgram, RunsAnAbsoluteProgramAndRefusesARelativeOne) {
    TempDir dir("self_replace");
    const fs::path script = dir / "started";
    const fs::path mark = dir / "mark";
    ASSERT_TRUE(write_file(script, "#!/bin/sh\necho ran > '" + mark.string() + "'\n"));
    ::chmod(script.c_str(), 0700);

    ASSERT_TRUE(start_detached_program(script));
    bool seen = false;
    // Up to 5000 sleeps of 2 ms give the script at least 10 seconds, while a quick run ends the
    // loop early.
    for (int i = 0; i < 5000 && !seen; ++i) {
        // The shell creates the file before echo writes to it, so existence alone could be seen
        // too early, with the text still empty.
        seen = fs::exists(mark) && read_file(mark).value() == "ran\n";
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(start_detached_program("started"));
}

}  // namespace
}  // namespace vy::platform
