/*
 * Feeds path strings to is_unfit_game_folder and compares the verdicts. The first case builds a
 * home of its own in a temporary folder, points HOME at it and adds links, so spellings, ancestors
 * and link targets can be tried without touching the real home. The second takes the home from the
 * user database while HOME names another folder, and expects both to be refused. The system paths
 * are only judged as strings or looked up; the test creates nothing in them.
 */
#include "platform/folders.h"

#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;

// The launcher writes, sweeps and deletes inside its game folder: a folder that holds far more than the game
// is refused, however it is written and whatever link leads to it.
TEST(GameFolder, TheRootTheHomeAndSystemFoldersAreUnfit) {
    const testing::TempDir dir("vy_game_folder");
    // The home lies two levels below the temporary folder, so both "home" and the temporary folder
    // itself are above it and must be refused, while a sibling such as "elsewhere" holds no home
    // and passes.
    const fs::path home = dir / "home" / "player";
    fs::create_directories(home / "Games");
    fs::create_directory_symlink(home, dir / "to-home");
    fs::create_directory_symlink("/etc", dir / "to-etc");
    testing::ScopedEnv env;
    env.set("HOME", home.string());

    // Different spellings of one folder must get one verdict: "Games/.." leads back to the home,
    // and a trailing slash or "/." changes nothing. The list also mixes two strengths of rule. A
    // path below /etc or /usr is refused along with the folder itself, but for /tmp, /opt or /mnt
    // the refusal covers the folder and not a game folder inside it, as the next list shows.
    const std::vector<std::string> unfit = {"/",
                                            "//",
                                            "/.",
                                            "/etc",
                                            "/etc/",
                                            "/etc/vy",
                                            "/usr",
                                            "/usr/local/games/vy",
                                            "/proc/self",
                                            "/boot",
                                            "/dev",
                                            "/bin/x",
                                            "/lib/x",
                                            "/home",
                                            "/home/",
                                            "/tmp",
                                            "/var",
                                            "/opt",
                                            "/mnt",
                                            "/media",
                                            "/srv",
                                            "/root",
                                            "/var/tmp",
                                            "/var/tmp/",
                                            home.string(),
                                            home.string() + "/",
                                            home.string() + "/.",
                                            home.string() + "/Games/..",
                                            (dir / "home").string(),  // a folder above the home holds the home
                                            dir.path().string(),
                                            (dir / "to-home").string(),
                                            (dir / "to-etc").string(),
                                            (dir / "to-etc" / "x").string()};
    for (const std::string& folder : unfit) EXPECT_TRUE(platform::is_unfit_game_folder(folder)) << folder;

    // Near misses of the refused list. "/etcetera/vy" begins with the letters of "/etc" but is
    // another folder, so comparison has to go by whole path components. "to-home/Games" passes
    // because the link resolves to a folder inside the home, not to the home itself.
    const std::vector<std::string> fit = {(home / "Games").string(),
                                          (home / "Games" / "VyCindrel").string(),
                                          (home / "Downloads").string(),  // not there yet
                                          (dir / "to-home" / "Games").string(),
                                          (dir / "elsewhere").string(),
                                          "/home/someone-else/Games",
                                          "/mnt/games/vy",
                                          "/opt/vy",
                                          "/var/games/vy",
                                          "/tmp/vy-game",
                                          "/var/tmp/vy-game",
                                          "/etcetera/vy",
                                          "relative/folder"};  // refused by the absolute-path rule instead
    for (const std::string& folder : fit) EXPECT_FALSE(platform::is_unfit_game_folder(folder)) << folder;
}

// A home named differently by the environment is still the user's home by the user database.
TEST(GameFolder, TheHomeOfTheUserDatabaseIsUnfitWhateverHomeSays) {
    const passwd* user = ::getpwuid(::getuid());
    // A length below 2 covers an empty entry and "/". The root is refused on its own account, so
    // it would prove nothing about the user database. The null checks come first because the
    // string is built from pw_dir.
    if (user == nullptr || user->pw_dir == nullptr || std::string(user->pw_dir).size() < 2)
        GTEST_SKIP() << "this user has no home of its own in the user database";
    const testing::TempDir dir("vy_game_folder");
    testing::ScopedEnv env;
    env.set("HOME", dir.path().string());
    EXPECT_TRUE(platform::is_unfit_game_folder(user->pw_dir));
    // The folder named by HOME stays refused too: the database entry adds a second home and does
    // not replace the first.
    EXPECT_TRUE(platform::is_unfit_game_folder(dir.path().string()));
}

}  // namespace
}  // namespace vy
