/*
 * Checks what a start of the launcher does to the machine: ending other running launchers, copying
 * itself into the install folder, making shortcuts and starting the copy. The fixture replaces the
 * host's callbacks with members that a test fills before ensure_installed and reads after it,
 * while the files are real ones in a temporary home found through the environment. Failures are
 * made by an injected file error, a missing folder or program, or a start that answers false. The
 * last two tests take another path: they run a built probe as a real process and judge it by exit
 * codes and a report file.
 */
#include "src/app/self_install.h"

#include "platform/file_ops.h"
#include "platform/notify_identity.h"
#include "platform/process.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using platform::ProcessInfo;
using testing::ScopedEnv;
using testing::TempDir;

// User ids for the made-up process table; they need not exist on the machine, since the host's
// user id is set to the first one in SetUp.
constexpr std::uint32_t me = 1000;
constexpr std::uint32_t someone_else = 1001;

// A temporary home with the local data folder under it; the host's process table is the test's own.
class SelfInstall : public ::testing::Test {
protected:
    // Points every folder lookup into the temporary directory. The XDG variables are unset because
    // a value from the developer's session would win over HOME and put the shortcuts elsewhere
    // than the path helpers below expect.
    void SetUp() override {
        env_.set("HOME", home().string())
            .set("LOCALAPPDATA", local().string())
            .unset("XDG_DATA_HOME")
            .unset("XDG_CONFIG_HOME")
            .unset("XDG_DESKTOP_DIR");
        // The callbacks read the members when they are called, so a test may fill table_ and
        // current_ after SetUp has run.
        host_.process_snapshot = [this] { return table_; };
        host_.end_process = [this](int pid) { ended_.push_back(pid); };
        // Records the wait instead of waiting, which keeps the tests fast and lets them check how
        // long it would have been.
        host_.sleep = [this](std::chrono::seconds s) { slept_.push_back(s); };
        host_.current_program = [this] { return current_; };
        // The attempt is recorded before the answer is given, so a start that fails still counts
        // in started_.
        host_.start_program = [this](const fs::path& program, const fs::path& folder) {
            started_.emplace_back(program, folder);
            return start_works_;
        };
        // Processes 500 and 400 are this launcher and the one that started it; a table row with
        // either id must not be ended.
        host_.current_pid = 500;
        host_.parent_pid = 400;
        host_.user_id = me;
    }

    fs::path home() const { return dir_ / "home"; }
    fs::path local() const { return dir_ / "local"; }
    fs::path folder() const { return local() / "Vy Cindrel"; }
    // The folder and the program in it bear the same name, so the full path ends in that name
    // twice.
    fs::path installed() const { return folder() / "Vy Cindrel"; }
    fs::path desktop_shortcut() const { return home() / "Desktop" / "Vy Cindrel.desktop"; }
    fs::path menu_shortcut() const { return home() / ".local/share/applications/Vy Cindrel.desktop"; }
    fs::path identity() const { return home() / ".local/share/applications/uk.tarnwick.vylauncher.desktop"; }

    // Writes through the standard library and not the platform layer, so injected file faults do
    // not touch the set-up. The stream is a temporary that closes at the end of its statement, so
    // the bytes are on file before the permissions are set.
    fs::path program_file(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        return path;
    }
    // Dereferences the result unchecked: the file must exist, so tests check existence by
    // fs::exists where absence is possible.
    std::string bytes_of(const fs::path& p) { return *platform::read_file(p); }
    // Compares the whole listing, so a leftover temporary fails it as surely as a missing program.
    // The found names are sorted; the caller must pass its names in sorted order too.
    bool installed_folder_has_only(const std::vector<std::string>& names) {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(folder())) found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found == names;
    }

    // Declared before env_ and so destroyed after it: the environment is put back before the
    // folder it points to is removed.
    TempDir dir_;
    ScopedEnv env_;
    SelfInstallHost host_;
    std::vector<ProcessInfo> table_;
    std::vector<int> ended_;
    std::vector<std::chrono::seconds> slept_;
    std::optional<fs::path> current_;
    std::vector<std::pair<fs::path, fs::path>> started_;
    bool start_works_ = true;
};

// A process counts when its user matches, its id is neither 500 nor 400, and the last part of its
// path equals the program name without regard to case. The near misses add a word before, a number
// after or an extension, so a search for the name inside the path would fail here.
TEST_F(SelfInstall, OtherLaunchersAreTheSameUsersProcessesRunningALauncherProgramFile) {
    struct Case {
        ProcessInfo process;
        bool other_launcher;
    };
    const std::vector<Case> cases{
        {{42, me, "/home/u/.local/share/Vy Cindrel/Vy Cindrel"}, true},
        {{43, me, "/home/u/Downloads/Vy Cindrel"}, true},
        {{44, me, "/opt/x/VY CINDREL"}, true},
        {{45, me, "/opt/x/My Vy Cindrel"}, false},
        {{46, me, "/opt/x/Vy Cindrel 2"}, false},
        {{47, me, "/opt/x/Vy Cindrel.exe"}, false},  // not this system's program name
        {{48, someone_else, "/home/other/.local/share/Vy Cindrel/Vy Cindrel"}, false},
        {{49, me, ""}, false},  // program file unknown: never ended by a guess
        {{500, me, "/opt/x/Vy Cindrel"}, false},  // this process
        {{400, me, "/opt/x/Vy Cindrel"}, false},  // the launcher that started this one, ending itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_other_launcher(c.process, host_), c.other_launcher) << c.process.executable;
    }
}

// The compared form is lower case, with backslashes for slashes and no trailing separator. The
// umlauts show that lowering reaches beyond ASCII.
TEST_F(SelfInstall, NormalisedPathsCompareWithoutCaseAndTrailingSeparators) {
    EXPECT_EQ(normalize_path_for_compare("/Opt/Vy Cindrel/"), "\\opt\\vy cindrel");
    EXPECT_EQ(normalize_path_for_compare("/ÄÖ/STRASSE"), "\\äö\\strasse");
    // Resolved through the file system when it exists: "..", "." and links disappear.
    fs::create_directories(dir_ / "real" / "inner");
    fs::create_symlink(dir_ / "real", dir_ / "link");
    // The left side goes through a link and back over "..", the right side is direct; both must
    // give one text, or a launcher started through a link would not be known as installed.
    EXPECT_EQ(normalize_path_for_compare(dir_ / "link" / "inner" / ".." / "inner"),
              normalize_path_for_compare(dir_ / "real" / "inner"));
    // A relative path is made absolute against the working folder.
    EXPECT_EQ(normalize_path_for_compare("missing-thing"), normalize_path_for_compare(fs::current_path() / "missing-thing"));
}

TEST_F(SelfInstall, StartFromDownloadsEndsRunningLaunchersCopiesMakesShortcutsAndRelaunches) {
    // The length is given because a plain C string would end at the NUL; a copy that treated the
    // program as text would then differ. The literal is split after the first byte since the E
    // that follows would be read as part of the hex escape.
    const std::string new_bytes = std::string("\x7f" "ELF new launcher\0with nul", 25);
    program_file(installed(), "old launcher");
    current_ = program_file(home() / "Downloads" / "Vy Cindrel", new_bytes);
    // Of the four rows just 600 qualifies: 500 is this process, 601 belongs to another user and
    // 602 runs another program.
    table_ = {{500, me, *current_},
              {600, me, installed()},
              {601, someone_else, installed()},
              {602, me, "/usr/bin/bash"}};

    EXPECT_EQ(ensure_installed(host_), InstallOutcome::relaunched);

    EXPECT_EQ(ended_, std::vector<int>{600});
    EXPECT_EQ(slept_, std::vector<std::chrono::seconds>{std::chrono::seconds(1)});
    EXPECT_EQ(bytes_of(installed()), new_bytes);
    EXPECT_NE(fs::status(installed()).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(installed_folder_has_only({"Vy Cindrel"}));  // no temporary copy left
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0], std::make_pair(installed(), folder()));

    // Shortcuts hold the canonical path while the identity holds the path as built. The two texts
    // differ when the temporary directory itself is reached through a link, so each is checked
    // against its own form.
    const std::string exec = "Exec=\"" + fs::canonical(installed()).string() + "\"\n";
    EXPECT_NE(bytes_of(desktop_shortcut()).find(exec), std::string::npos);
    EXPECT_NE(bytes_of(menu_shortcut()).find(exec), std::string::npos);
    EXPECT_NE(bytes_of(identity()).find("Exec=\"" + installed().string() + "\"\n"), std::string::npos);
}

TEST_F(SelfInstall, StartFromTheInstallFolderOnlyMakesSureOfShortcutsAndIdentity) {
    current_ = program_file(installed(), "installed launcher");
    // The Exec line points elsewhere on purpose: a shortcut that exists is left alone whatever it
    // holds, so a player's own edit survives.
    program_file(menu_shortcut(), "[Desktop Entry]\nExec=/somewhere/else\n");
    struct stat before {};
    ::stat(installed().c_str(), &before);

    EXPECT_EQ(ensure_installed(host_), InstallOutcome::runs_installed);

    struct stat after {};
    ::stat(installed().c_str(), &after);
    // The inode tells a kept file from a replaced one even when the bytes are equal: a copy
    // renamed into place would bring a new number.
    EXPECT_EQ(before.st_ino, after.st_ino);  // not copied over itself
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(slept_.empty());  // nothing was ended
    EXPECT_TRUE(fs::exists(desktop_shortcut()));  // missing, so made
    EXPECT_EQ(bytes_of(menu_shortcut()), "[Desktop Entry]\nExec=/somewhere/else\n");  // present, so kept
    EXPECT_TRUE(fs::exists(identity()));

    // A deleted desktop launcher comes back on the next start; the identity is rewritten each time.
    fs::remove(desktop_shortcut());
    fs::remove(identity());
    EXPECT_EQ(ensure_installed(host_), InstallOutcome::runs_installed);
    EXPECT_TRUE(fs::exists(desktop_shortcut()));
    EXPECT_TRUE(fs::exists(identity()));
}

// With the install folder normalised to ".../vy cindrel", the first case gives ".../vy cindrel
// old/vy cindrel", which begins with the same text; the third differs in case alone. Each
// therefore runs where it lies and nothing is copied.
TEST_F(SelfInstall, CopiesBelowOrBesideTheInstallFolderNameCountAsInstalled) {
    // A plain prefix test of the normalised texts: a sibling whose name extends the folder's counts too.
    for (const fs::path& where : {local() / "Vy Cindrel Old" / "Vy Cindrel", folder() / "bin" / "Vy Cindrel",
                                  local() / "VY CINDREL" / "Vy Cindrel"}) {
        current_ = program_file(where, "copy");
        started_.clear();
        EXPECT_EQ(ensure_installed(host_), InstallOutcome::runs_installed) << where;
        EXPECT_TRUE(started_.empty());
        EXPECT_FALSE(fs::exists(installed())) << where;
    }
}

// Both variables go, as either could lead to a folder. The program lies outside home(), so that
// home() is absent at the start and its absence at the end proves that nothing was made there.
TEST_F(SelfInstall, WithoutALocalDataFolderOtherLaunchersStillEndButNothingIsMade) {
    env_.unset("LOCALAPPDATA").unset("HOME");
    current_ = program_file(dir_ / "Downloads" / "Vy Cindrel", "launcher");
    table_ = {{600, me, "/x/Vy Cindrel"}};
    EXPECT_EQ(ensure_installed(host_), InstallOutcome::stays);
    EXPECT_EQ(ended_, std::vector<int>{600});
    EXPECT_EQ(slept_.size(), 1u);
    EXPECT_FALSE(fs::exists(local()));
    EXPECT_FALSE(fs::exists(home()));
    EXPECT_TRUE(started_.empty());
}

// current_ is left empty here. The other launcher is ended all the same, which shows that ending
// comes before the question of what to copy.
TEST_F(SelfInstall, UnknownOwnProgramStopsAfterEndingTheOthers) {
    table_ = {{600, me, installed()}};
    EXPECT_EQ(ensure_installed(host_), InstallOutcome::stays);
    EXPECT_EQ(ended_, std::vector<int>{600});
    EXPECT_FALSE(fs::exists(local()));
}

// The two faults stop the installation at different points: a failed copy, and a failed rename
// when the temporary is already written and has to be removed again. In both the old program stays
// as it was and no shortcut may point to a copy that was not made.
TEST_F(SelfInstall, FailedCopyKeepsRunningWithTheFormerProgramWholeAndNoShortcuts) {
    program_file(installed(), "old launcher");
    current_ = program_file(home() / "Downloads" / "Vy Cindrel", "new launcher");
    for (const platform::FileOp failing : {platform::FileOp::copy, platform::FileOp::rename}) {
        // The returned number is the error the operation fails with; 0 lets it go on. The fault
        // lives for one round, so the next round starts without it.
        platform::ScopedFileFault fault([failing](platform::FileOp op, const fs::path&) {
            return op == failing ? ETXTBSY : 0;
        });
        EXPECT_EQ(ensure_installed(host_), InstallOutcome::stays);
        EXPECT_EQ(bytes_of(installed()), "old launcher");
        EXPECT_TRUE(installed_folder_has_only({"Vy Cindrel"}));
        EXPECT_FALSE(fs::exists(desktop_shortcut()));
        EXPECT_FALSE(fs::exists(identity()));
        EXPECT_TRUE(started_.empty());
    }
    // The install folder cannot be made.
    fs::remove_all(local());
    platform::ScopedFileFault fault([](platform::FileOp op, const fs::path&) {
        return op == platform::FileOp::create_dirs ? EACCES : 0;
    });
    EXPECT_EQ(ensure_installed(host_), InstallOutcome::stays);
    EXPECT_FALSE(fs::exists(folder()));
}

// The copy and the shortcuts are made before the start is tried, so they remain after it fails.
// The outcome is stays, not relaunched: a caller that ended itself here would leave the player
// with no launcher.
TEST_F(SelfInstall, FailedStartOfTheInstalledCopyKeepsThisProcessRunning) {
    current_ = program_file(home() / "Downloads" / "Vy Cindrel", "new launcher");
    start_works_ = false;
    EXPECT_EQ(ensure_installed(host_), InstallOutcome::stays);
    EXPECT_EQ(bytes_of(installed()), "new launcher");
    EXPECT_TRUE(fs::exists(desktop_shortcut()));
    EXPECT_EQ(started_.size(), 1u);
}

// The built probe program runs the real self-installation (with an empty process table) in a temporary
// home. A second probe started in its reaping mode runs it and collects the exit codes of it and of every
// process it leaves behind (the relaunched copy).
class SelfInstallProcess : public SelfInstall {
protected:
    // The child gets its environment from this list. The XDG values name the same folders that the
    // inherited path helpers derive from home(), so the same checks work for the real process.
    void SetUp() override {
        SelfInstall::SetUp();
        environment_ = {{"HOME", home().string()},
                        {"LOCALAPPDATA", local().string()},
                        {"XDG_DATA_HOME", (home() / ".local/share").string()},
                        {"XDG_CONFIG_HOME", (home() / ".config").string()},
                        {"XDG_DESKTOP_DIR", (home() / "Desktop").string()},
                        {"VY_PROBE_REPORT", report().string()},
                        {"VY_PROBE_EXITS", exits().string()}};
    }
    fs::path report() const { return dir_ / "report.txt"; }
    fs::path exits() const { return dir_ / "exits.txt"; }
    // copy_file throws when the target exists, so a place can be filled once in a test.
    fs::path place_probe(const fs::path& where) {
        fs::create_directories(where.parent_path());
        fs::copy_file(VY_SELF_INSTALL_PROBE, where);
        return where;
    }
    // The exit codes: the started program's first, then those of the processes it left running.
    std::string run(const fs::path& program) {
        // The reaper is started from the built probe while the program under test is the copy
        // passed to it; both work in dir_, which the report later shows.
        auto pid = platform::start_program({VY_SELF_INSTALL_PROBE, {"--reap", program.string()}, dir_.path(), environment_});
        if (!pid) return "not started";
        int status = 0;
        // A reaper that was killed or ended with another code gives a text no test expects, so the
        // failure names its cause. The exits file is read after this wait, when the reaper has
        // finished.
        if (::waitpid(*pid, &status, 0) != *pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "reaper failed";
        return bytes_of(exits());
    }

    std::vector<std::pair<std::string, std::string>> environment_;
};

TEST_F(SelfInstallProcess, StartFromOutsideCopiesRelaunchesAndEndsWithZero) {
    const fs::path downloaded = place_probe(home() / "Downloads" / "Vy Cindrel");
    EXPECT_EQ(run(downloaded), "0 10\n");  // this copy ends with 0; the installed copy ran and stayed
    EXPECT_EQ(bytes_of(installed()), bytes_of(downloaded));
    // The report holds the program's path and its working folder. The folder is the install
    // folder, not the dir_ that run() passed, so the report comes from the relaunched copy.
    EXPECT_EQ(bytes_of(report()), installed().string() + "\n" + folder().string() + "\n");
    EXPECT_TRUE(fs::exists(desktop_shortcut()));
    EXPECT_TRUE(fs::exists(menu_shortcut()));
    EXPECT_TRUE(fs::exists(identity()));
}

TEST_F(SelfInstallProcess, StartFromInsideDoesNotCopyOrRelaunch) {
    place_probe(installed());
    struct stat before {};
    ::stat(installed().c_str(), &before);
    // A single code: the program stayed and left no second process behind.
    EXPECT_EQ(run(installed()), "10\n");
    struct stat after {};
    ::stat(installed().c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    // The working folder is still the one run() gave, as no relaunch changed it.
    EXPECT_EQ(bytes_of(report()), installed().string() + "\n" + dir_.path().string() + "\n");
    EXPECT_TRUE(fs::exists(desktop_shortcut()));
    EXPECT_TRUE(fs::exists(identity()));
}

}  // namespace
}  // namespace vy
