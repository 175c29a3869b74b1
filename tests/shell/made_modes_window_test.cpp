// The real launcher started under a mask a player's session may leave (000, 002): everything it and its web
// engine make in the player's folders (the configuration folder with the web engine's folders in it, the
// desktop's entries and their folders, the log, the libraries' caches) can be written by nobody but the player,
// and the configuration folder, which holds the secrets, is the player's alone.

#include "tests/fixtures/file_modes.h"
#include "tests/fixtures/launcher_window.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace vy {
namespace {

namespace fs = std::filesystem;

using testing::everything_below;
using testing::mode_of;
using testing::octal;

}  // namespace

TEST(MadeModesWindow, WhatTheLauncherAndItsWebEngineMakeIsWrittenByThePlayerAloneWhateverTheMask) {
    for (const mode_t mask : {mode_t{0000}, mode_t{0002}}) {
        SCOPED_TRACE("umask " + octal(mask));
        testing::LauncherWindow window("vy_made_modes", VY_TEST_OUTPUT_DIR);
        if (const auto why = window.unavailable()) GTEST_SKIP() << *why;
        // What the test itself made, before the launcher starts.
        const std::set<fs::path> before_home = everything_below(window / "home");
        const fs::path driver = window.driver_with_kit(VY_FOLDER_MODES_DRIVER, std::chrono::seconds(120));
        const mode_t former = ::umask(mask);
        testing::ChildProcess& launcher = window.start({.binary = VY_SHELL_TEST_BINARY, .driver = driver});
        ::umask(former);
        ASSERT_TRUE(launcher.started());
        const std::string written = window.wait_report("written");
        ASSERT_EQ(::kill(launcher.pid(), SIGTERM), 0);
        const auto run = window.wait(std::chrono::seconds(60));
        ASSERT_EQ(written, "true") << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
        EXPECT_EQ(run.exit_code, 0) << run.err;

        const fs::path config = window / "roaming" / "uk.tarnwick.vylauncher";
        const fs::path applications = window / "home" / ".local" / "share" / "applications";
        const std::vector<fs::path> made = {
            config,
            config / "config.json",
            config / "webview",
            window / "home" / "Desktop",
            window / "home" / "Desktop" / "Vy Cindrel.desktop",
            applications,
            applications / "Vy Cindrel.desktop",
            applications / "uk.tarnwick.vylauncher.desktop",
            window / "local" / "Vy Cindrel" / "launcher.log",
        };
        std::set<fs::path> seen(made.begin(), made.end());
        for (const fs::path& path : made) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path << " was not made";
        for (const fs::path& path : everything_below(window / "roaming")) seen.insert(path);
        for (const fs::path& path : everything_below(window / "home")) {
            if (before_home.count(path) == 0) seen.insert(path);
        }
        for (const fs::path& path : seen) {
            const unsigned mode = mode_of(path);
            EXPECT_EQ(mode & 0022u, 0u) << path << " is " << octal(mode) << ": others may write it";
        }
        EXPECT_EQ(mode_of(config) & 0077u, 0u) << config << " is " << octal(mode_of(config)) << ": it holds secrets";
    }
}

}  // namespace vy
