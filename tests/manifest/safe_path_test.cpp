#include "manifest/safe_path.h"

#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace vy {

TEST(SafePath, UnsafeFormsOfEveryKindAreRefused) {
    const std::filesystem::path base = "/games/vy";
    for (std::string_view p : std::initializer_list<std::string_view>{
             "",
             "..",
             "../a",
             "a/../b",
             "a/..",
             "a\\..\\b",
             "..\\a",
             "a/b/../../..",  // parent components
             "/a",
             "\\a",
             "/",
             "\\",
             "//",
             "/..",  // roots
             "C:a",
             "C:/a",
             "c:\\a",
             "z:",
             "C:",  // drives
             "\\\\server\\share\\a",
             "//server/share/a",
             "\\\\server",  // network
             "\\\\?\\C:\\a",
             "\\\\?\\UNC\\server\\share",
             "\\\\.\\COM1",
             "//?/x",  // verbatim, device
             // The system would cut these at the NUL byte.
             std::string_view("..\0x", 4),
             std::string_view("a/..\0/b", 7),
             std::string_view("a\0", 2),
         }) {
        EXPECT_FALSE(is_safe_relative_path(p)) << p;
        EXPECT_FALSE(safe_join(base, p).has_value()) << p;
    }
}

TEST(SafePath, OrdinaryNamesJoinUnderTheBaseWithEitherSeparator) {
    const std::filesystem::path base = "/games/vy";
    struct Case {
        std::string_view relative;
        std::filesystem::path joined;
    };
    for (const Case& c : {
             Case{"a", base / "a"},
             Case{"a/b", base / "a" / "b"},
             Case{"a\\b", base / "a" / "b"},
             Case{"system\\x.dat", base / "system" / "x.dat"},
             Case{"./a", base / "a"},
             Case{"a//b", base / "a" / "b"},
             Case{"a/./b", base / "a" / "b"},
             Case{"maps/", base / "maps"},
             Case{"...", base / "..."},
             Case{"a..b/.hidden", base / "a..b" / ".hidden"},
             Case{"1:a", base / "1:a"},  // only a letter before the colon makes a drive
             Case{"a/C:b", base / "a" / "C:b"},
             Case{".", base},
         }) {
        EXPECT_TRUE(is_safe_relative_path(c.relative)) << c.relative;
        auto joined = safe_join(base, c.relative);
        ASSERT_TRUE(joined.has_value()) << c.relative;
        EXPECT_EQ(joined->native(), c.joined.native()) << c.relative;
    }
}

TEST(SafePath, PathKeyIsOneFormForEveryWayOfNamingAFile) {
    for (std::string_view p : {"a/b", "A\\B", "a//b", "./a/./B", "a/b/", "A/b\\"}) EXPECT_EQ(path_key(p), "a/b") << p;
    EXPECT_EQ(path_key("Ünï/X.Part"), "Ünï/x.part");  // only ASCII letters fold
    EXPECT_NE(path_key("a/b"), path_key("a/b.part"));
}

// Nothing the launcher writes or removes may reach past the game folder through a link on the disk.
TEST(SafePath, JoinInsideFollowsNoLinkOutOfTheBase) {
    namespace fs = std::filesystem;
    const testing::TempDir dir("vy_join_inside");
    const fs::path base = dir / "Game";
    const fs::path outside = dir / "Outside";
    testing::put_file(base / "data" / "x.bin", "x");
    testing::put_file(outside / "bashrc", "the player's");
    fs::create_directory_symlink(outside, base / "out");
    fs::create_directory_symlink(base / "data", base / "alias");
    fs::create_symlink(outside / "bashrc", base / "data" / "x.bin.part");
    fs::create_symlink(dir / "Nowhere" / "new", base / "data" / "dangling.part");
    fs::create_symlink("../../Outside", base / "data" / "up");
    // A game folder that is itself a link: what lies inside its target is inside.
    fs::create_directory_symlink(base, dir / "Linked");

    struct Case {
        fs::path base;
        std::string relative;
        bool joined;
        LastComponent last = LastComponent::followed;
    };
    constexpr LastComponent acted_on = LastComponent::acted_on;
    const std::vector<Case> cases = {
        {base, "data/x.bin", true},
        {base, "data/new/deeper/file.bin", true},  // not there yet: created inside
        {base, "alias/x.bin", true},               // a link that stays inside
        {base, "alias\\x.bin", true},
        {base, "out/bashrc", false},
        {base, "out", false},
        {base, "OUT/bashrc", true},  // another name on this system, and nothing there
        {base, "data/x.bin.part", false},
        {base, "data/dangling.part", false},
        {base, "data/up/bashrc", false},
        {base, "alias/up/bashrc", false},
        {dir / "Linked", "data/x.bin", true},
        {dir / "Linked", "out/bashrc", false},
        {base, "../Outside/bashrc", false},  // unsafe before any disk is read
        // A removal or rename acts on a link in the last place, never on what it names.
        {base, "out", true, acted_on},
        {base, "data/x.bin.part", true, acted_on},
        {base, "data/dangling.part", true, acted_on},
        {base, "out/bashrc", false, acted_on},
        {base, "data/up/bashrc", false, acted_on},
    };
    for (const Case& c : cases) {
        const auto joined = join_inside(c.base, c.relative, c.last);
        EXPECT_EQ(joined.has_value(), c.joined) << c.base << " " << c.relative << " " << static_cast<int>(c.last);
        if (joined) { EXPECT_EQ(*joined, *safe_join(c.base, c.relative)) << c.relative; }
    }
}

}  // namespace vy
