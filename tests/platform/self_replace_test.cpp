#include "platform/self_replace.h"

#include "platform/file_ops.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace vy::platform {
namespace {

namespace fs = std::filesystem;
using vy::testing::TempDir;

TEST(ReplaceProgramFile, TheNewFileTakesThePlaceAndIsExecutable) {
    TempDir dir("self_replace");
    const fs::path target = dir / "launcher";
    const fs::path replacement = dir / "launcher.update.tmp";
    fs::copy_file("/bin/true", target);
    ::chmod(target.c_str(), 0750);
    ASSERT_TRUE(write_file(replacement, "#!/bin/sh\nexit 0\n"));
    ::chmod(replacement.c_str(), 0600);

    ASSERT_TRUE(replace_program_file(replacement, target));
    EXPECT_FALSE(fs::exists(replacement));
    EXPECT_EQ(read_file(target).value(), "#!/bin/sh\nexit 0\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST(ReplaceProgramFile, AFailureLeavesTheOldProgram) {
    TempDir dir("self_replace");
    const fs::path target = dir / "launcher";
    fs::copy_file("/bin/true", target);
    const std::string before = read_file(target).value();
    const auto missing = replace_program_file(dir / "absent.update.tmp", target);
    ASSERT_FALSE(missing);
    EXPECT_EQ(read_file(target).value(), before);
}

TEST(StartDetachedProgram, RunsAnAbsoluteProgramAndRefusesARelativeOne) {
    TempDir dir("self_replace");
    const fs::path script = dir / "started";
    const fs::path mark = dir / "mark";
    ASSERT_TRUE(write_file(script, "#!/bin/sh\necho ran > '" + mark.string() + "'\n"));
    ::chmod(script.c_str(), 0700);

    ASSERT_TRUE(start_detached_program(script));
    bool seen = false;
    for (int i = 0; i < 5000 && !seen; ++i) {
        seen = fs::exists(mark) && read_file(mark).value() == "ran\n";
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(start_detached_program("started"));
}

}  // namespace
}  // namespace vy::platform
