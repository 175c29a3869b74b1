// The process entry: the elevated-mode check on the command line.

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/launcher_window.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

namespace vy {

TEST(ProcessEntry, ElevatedModeWithTooFewArgumentsExitsTwoAndLogsNothing) {
    testing::TempDir dir("vy_entry");
    std::filesystem::create_directories(dir / "local" / "Vy Cindrel");
    // Both lists fall short: the flag with nothing after it, and the flag with a single file name.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--attest-activate"}, std::vector<std::string>{"--attest-activate", "in.bin"}}) {
        std::vector<std::string> argv{VY_SHELL_TEST_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        testing::ChildProcess child(argv, {{"LOCALAPPDATA", (dir / "local").string()}, {"DISPLAY", ":nonexistent"}},
                                    dir.path());
        EXPECT_EQ(child.wait(std::chrono::seconds(20)).exit_code, 2);
    }
    // Both runs share this folder, made beforehand, so a log left by either one fails here, and a
    // missing folder cannot be why there is none.
    EXPECT_FALSE(std::filesystem::exists(dir / "local" / "Vy Cindrel" / "launcher.log"));
}

TEST(ProcessEntry, WithoutADisplayTheBuildFailsWith101AndTwoLogLines) {
    testing::TempDir dir("vy_entry");
    std::filesystem::create_directories(dir / "local" / "Vy Cindrel");
    // A capitalised flag, or the flag in second place, is an ordinary start.
    const auto installed = testing::install_copy(dir / "local", VY_SHELL_TEST_BINARY);
    // The flag is the second argument here, after "x". WAYLAND_DISPLAY is named apart from the
    // variables that are set, so that no Wayland session stands in for the missing X display.
    testing::ChildProcess child({installed.string(), "x", "--attest-activate"},
                                {{"LOCALAPPDATA", (dir / "local").string()},
                                 {"APPDATA", (dir / "roaming").string()},
                                 {"DISPLAY", ":nonexistent"}},
                                dir.path(), {"WAYLAND_DISPLAY"});
    const auto r = child.wait(std::chrono::seconds(20));
    // An exit code of 2 here would mean the flag was taken for the elevated mode despite its
    // place.
    EXPECT_EQ(r.exit_code, 101);
    std::ifstream in(dir / "local" / "Vy Cindrel" / "launcher.log");
    std::vector<std::string> lines;
    // Cuts through the first "] ", so "[stamp] Builder starting" is kept as "Builder starting".
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
    // Stops the test before lines[2] to lines[4] are read from a shorter log.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "Builder starting");
    EXPECT_TRUE(lines[3].starts_with("GTK shell application build error: ")) << lines[3];
    EXPECT_EQ(lines[4], "PANIC: " + lines[3]);
}

}  // namespace vy
