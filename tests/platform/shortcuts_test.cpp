/*
 * Checks where the desktop and applications folders are looked up, and the exact text of the
 * desktop entries written for shortcuts and notifications. The fixture points HOME into a scratch
 * folder and clears the related XDG variables, so each test starts from the defaults and sets just
 * what it needs. Entries are read back and compared as text, since quoting, line order and the
 * closing newline are all part of the result.
 */
#include "platform/shortcuts.h"

#include "platform/file_ops.h"
#include "platform/notify_identity.h"
#include "tests/fixtures/hostile_file.h"
#include "tests/fixtures/peak_memory.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

namespace vy::platform {
namespace {

using vy::testing::ScopedEnv;
using vy::testing::TempDir;

class DesktopEntries : public ::testing::Test {
protected:
    // The home folder is only named, not made, so tests that need something in it create it
    // themselves. Without the unsets, the settings of the machine running the tests would decide
    // the results.
    void SetUp() override {
        env_.set("HOME", (dir_ / "home").string())
            .unset("XDG_DATA_HOME")
            .unset("XDG_CONFIG_HOME")
            .unset("XDG_DESKTOP_DIR");
    }
    std::filesystem::path home() const { return dir_ / "home"; }

    TempDir dir_;
    ScopedEnv env_;
};

TEST_F(DesktopEntries, DesktopFolderComesFromTheUsersFolderSettings) {
    // Neither a settings file nor the Desktop folder exists yet, so the default is given without a
    // check that it is there.
    EXPECT_EQ(desktop_folder(), home() / "Desktop");

    std::filesystem::create_directories(home() / ".config");
    const auto dirs = home() / ".config" / "user-dirs.dirs";
    struct Case {
        std::string line;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases{
        {"XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"", home() / "Рабочий стол"},
        {"XDG_DESKTOP_DIR=\"/srv/desk\"", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME\"", home()},
        {"XDG_DESKTOP_DIR=\"relative/desk\"", home() / "Desktop"},  // not a form the settings allow
        {"# XDG_DESKTOP_DIR=\"/srv/desk\"", home() / "Desktop"},
    };
    for (const auto& c : cases) {
        // The unrelated first line makes the lookup read on to the second. Each round truncates
        // the file, and the stream closes at the end of the statement, before the lookup.
        std::ofstream(dirs) << "XDG_MUSIC_DIR=\"$HOME/Music\"\n" << c.line << "\n";
        EXPECT_EQ(desktop_folder(), c.expected) << c.line;
    }
    // This folder was never made, so there are no settings in it and the default under HOME
    // applies.
    env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
    EXPECT_EQ(desktop_folder(), home() / "Desktop");
    // The variable itself comes before any settings file; once it and HOME are both gone, there is
    // nothing left to build a path from.
    env_.set("XDG_DESKTOP_DIR", "/elsewhere/desk");
    EXPECT_EQ(desktop_folder(), "/elsewhere/desk");
    env_.unset("XDG_DESKTOP_DIR").unset("HOME");
    EXPECT_EQ(desktop_folder(), std::nullopt);
}

// The folder settings as a pipe or a huge file are no settings: the usual folder, at once.
TEST_F(DesktopEntries, APipeOrAHugeFileAsTheFolderSettingsIsNone) {
    for (const auto kind : vy::testing::hostile_kinds) {
        vy::testing::Planted planted(home() / ".config" / "user-dirs.dirs", kind);
        std::future<std::optional<std::filesystem::path>> found;
        const std::size_t growth = vy::testing::peak_growth([&] {
            // The explicit policy matters: a deferred task would start only at get(), and
            // wait_for() would never report it as ready.
            found = std::async(std::launch::async, [] { return desktop_folder(); });
            if (found.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return;
            // The hold is recorded as a failure and then released before get() is called below,
            // which would otherwise wait for as long as the lookup is stuck.
            ADD_FAILURE() << vy::testing::name_of(kind) << " holds the lookup";
            planted.release();
        });
        EXPECT_EQ(found.get(), home() / "Desktop") << vy::testing::name_of(kind);
        // The limit, 100 << 20 = 104857600, is there to catch a lookup that takes a huge file into
        // memory whole.
        EXPECT_LT(growth, std::size_t{100} << 20) << vy::testing::name_of(kind);
    }
}

TEST_F(DesktopEntries, ApplicationsFolderAndIdentityFileFollowTheDataHome) {
    EXPECT_EQ(applications_menu_folder(), home() / ".local/share/applications");
    EXPECT_EQ(notification_identity_file("uk.tarnwick.vylauncher"),
              home() / ".local/share/applications/uk.tarnwick.vylauncher.desktop");
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    EXPECT_EQ(applications_menu_folder(), dir_ / "data/applications");
    // A relative data home is not accepted, and without HOME there is no fallback. Registering
    // then has to fail rather than write below the current folder.
    env_.set("XDG_DATA_HOME", "relative").unset("HOME");
    EXPECT_EQ(applications_menu_folder(), std::nullopt);
    EXPECT_EQ(notification_identity_file("x"), std::nullopt);
    EXPECT_FALSE(register_notification_identity("x", "X", "/p").ok());
}

TEST_F(DesktopEntries, LauncherKeepsEveryCharacterOfTheProgramPathLiteral) {
    struct Case {
        std::string folder;
        std::string exec;  // the Exec value as written in the file
    };
    // Exec quoting ("\"", "`", "$", "\\" take a backslash, "%" doubles), then the string escapes over it.
    const std::vector<Case> cases{
        {"Vy Cindrel", R"("/apps/Vy Cindrel/Vy Cindrel")"},
        {"a\"b", R"("/apps/a\\"b/Vy Cindrel")"},
        {"$HOME`x`", R"("/apps/\\$HOME\\`x\\`/Vy Cindrel")"},
        {"back\\slash", R"("/apps/back\\\\slash/Vy Cindrel")"},
        {"100%u", R"("/apps/100%%u/Vy Cindrel")"},
        {"line\nbreak", R"("/apps/line\nbreak/Vy Cindrel")"},
    };
    TempDir out;
    for (const auto& c : cases) {
        const std::filesystem::path program = std::filesystem::path("/apps") / c.folder / "Vy Cindrel";
        const auto file = out / "Vy Cindrel.desktop";
        ASSERT_TRUE(write_shortcut(file, program, "Vy Cindrel").ok());
        const std::string entry = *read_file(file);
        // The newlines on both sides make this a match of the whole line, so extra text before or
        // after the value fails too.
        EXPECT_NE(entry.find("\nExec=" + c.exec + "\n"), std::string::npos) << entry;
    }
    EXPECT_EQ(shortcut_file_name("Vy Cindrel"), "Vy Cindrel.desktop");
}

TEST_F(DesktopEntries, LauncherIsAnExecutableEntryStartingInTheProgramsFolder) {
    const auto file = dir_ / "Vy Cindrel.desktop";
    ASSERT_TRUE(write_shortcut(file, "/opt/Vy Cindrel/Vy Cindrel", "Vy Cindrel").ok());
    // Path is the program's parent folder and, unlike Exec, stands without quotes even though it
    // holds a space.
    EXPECT_EQ(*read_file(file),
              "[Desktop Entry]\nType=Application\nVersion=1.5\nName=Vy Cindrel\n"
              "Exec=\"/opt/Vy Cindrel/Vy Cindrel\"\nPath=/opt/Vy Cindrel\nTerminal=false\n");
    const auto mode = std::filesystem::status(file).permissions();
    EXPECT_NE(mode & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Vy Cindrel.desktop.tmp"));

    // A failed write leaves the former launcher whole and no temporary file.
    ScopedFileFault fault([](FileOp op, const std::filesystem::path&) { return op == FileOp::write ? EIO : 0; });
    // Only the write operation gets EIO, so the attempt fails partway, when a temporary file may
    // already be there to clean up.
    EXPECT_FALSE(write_shortcut(file, "/other/Vy Cindrel", "Vy Cindrel").ok());
    // Finding the former program's path shows that the new text was not written straight over the
    // launcher.
    EXPECT_NE(read_file(file)->find("/opt/Vy Cindrel"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Vy Cindrel.desktop.tmp"));
}

TEST_F(DesktopEntries, IdentityIsRewrittenForTheLatestProgram) {
    // Nothing has made .local/share/applications yet, so the first call has to create the folders,
    // and the second has to replace an existing entry.
    ASSERT_TRUE(register_notification_identity("uk.tarnwick.vylauncher", "Vy Cindrel", "/old/Vy Cindrel").ok());
    ASSERT_TRUE(register_notification_identity("uk.tarnwick.vylauncher", "Vy Cindrel", "/new place/Vy Cindrel").ok());
    const auto file = home() / ".local/share/applications/uk.tarnwick.vylauncher.desktop";
    // The whole text is compared, so a remnant of the /old path would fail. NoDisplay keeps the
    // entry out of the menus, as it serves only to identify the sender of notifications.
    EXPECT_EQ(*read_file(file),
              "[Desktop Entry]\nType=Application\nVersion=1.5\nName=Vy Cindrel\n"
              "Exec=\"/new place/Vy Cindrel\"\nNoDisplay=true\nX-GNOME-UsesNotifications=true\n");
}

}  // namespace
}  // namespace vy::platform
