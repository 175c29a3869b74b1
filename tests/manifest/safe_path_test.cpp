/*
 * Pins down which path texts may be joined under a base folder and when two texts name the same
 * file. Each accepted or refused text goes through both is_safe_relative_path and safe_join, so
 * the check and the join must agree. The key tests cover path_key, which reduces a text to one
 * comparable form, and PathKey, which answers the same question for a raw text. These tests work
 * on path text alone and create no files.
 */
#include "manifest/safe_path.h"

#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace vy {

// A parent component is refused wherever it stands, even when the result would stay inside:
// "a/../b" would resolve to "b". Backslashes count as separators on every platform, so "a\\..\\b"
// fails for the same reason.
TEST(SafePath, UnsafeFormsOfEveryKindAreRefused) {
    const std::filesystem::path base = "/games/vy";
    // The element type is spelled out because the list mixes literals with string_view objects,
    // from which no single type could be deduced.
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
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(joined.has_value()) << c.relative;
        // Native text is compared because path equality works by component and would treat "a//b"
        // and "a/b" as equal.
        EXPECT_EQ(joined->native(), c.joined.native()) << c.relative;
    }
}

TEST(SafePath, PathKeyIsOneFormForEveryWayOfNamingAFile) {
    // "./a/./B" loses its "." components and folds to "a/b"; repeated and trailing separators
    // vanish too.
    for (std::string_view p : {"a/b", "A\\B", "a//b", "./a/./B", "a/b/", "A/b\\"}) EXPECT_EQ(path_key(p), "a/b") << p;
    EXPECT_EQ(path_key("Ünï/X.Part"), "Ünï/x.part");  // only ASCII letters fold
    EXPECT_NE(path_key("a/b"), path_key("a/b.part"));
}

// A key made once answers for another text exactly as comparing the two keys would.
TEST(SafePath, AKeyNamesEveryTextOfItsOwnFileAndNoOther) {
    // A leading separator is ignored here, although the safety check refuses such a text: a
    // matching key does not mean the path may be joined.
    const PathKey program("system/Vy.exe");
    for (std::string_view same :
         {"system/Vy.exe", "SYSTEM\\vy.EXE", "./system//Vy.exe", "system/./Vy.exe/", "\\system\\Vy.exe"})
        EXPECT_TRUE(program.names(same)) << same;
    // These catch shortcuts in the comparison: stopping at the end of the shorter text would
    // accept "system/Vy.ex", and skipping separators would accept "systemVy.exe" or
    // "sys/tem/Vy.exe".
    for (std::string_view other : {"system/Vy.ex", "system/Vy.exe2", "system/Vy.exe/x", "systemVy.exe", "system", "",
                                   ".", "system/Vy", "sys/tem/Vy.exe", "system/Vy.exe.part"})
        EXPECT_FALSE(program.names(other)) << other;
    // "." and "" have no components left to compare, yet a default key must not match them.
    EXPECT_FALSE(PathKey().names("."));
    EXPECT_FALSE(PathKey().names(""));
    EXPECT_TRUE(PathKey("Ünï/X").names("Ünï\\x"));
    EXPECT_FALSE(PathKey("Ünï/X").names("ünï/x"));  // only ASCII letters fold
}

}  // namespace vy
