/*
 * Tests a wildcard matcher in two steps: parsing must refuse malformed patterns, and a parsed
 * pattern must then match or reject a whole text. The table sets the dialect: "*" crosses
 * separators, "**" stands for whole path components including none, and "/" and "\" are
 * interchangeable on both sides.
 */
#include "manifest/wildcard.h"

#include <gtest/gtest.h>

namespace vy {

TEST(Wildcard, MalformedPatternsAreRefused) {
    for (std::string_view p : {"a**", "**b", "a/**b", "x**/y", "***", "a/***/b", "[", "[a", "[]", "[!]", "[!a",
                               "a[bc"}) {
        EXPECT_FALSE(WildcardPattern::parse(p).has_value()) << p;
    }
}

TEST(Wildcard, MatchTable) {
    struct Case {
        std::string_view pattern;
        std::string_view text;
        bool matches;
    };
    for (const Case& c : {
             Case{"Vy.exe", "Vy.exe", true},
             Case{"Vy.exe", "vy.exe", false},  // case-sensitive
             Case{"Vy.exe", "Vy.exe2", false},
             Case{"*", "", true},
             Case{"*.dll", "system/d3d9.dll", true},  // "*" runs over separators
             Case{"*.dll", "system/d3d9.dll.off", false},
             Case{"*.DLL", "a.dll", false},
             Case{"system/?.ini", "system/a.ini", true},
             Case{"system/?.ini", "system/ab.ini", false},
             Case{"a?b", "a/b", true},
             Case{"data/?", "data/\xc3\xa9", true},  // one character, two bytes
             Case{"**/x.dll", "x.dll", true},
             Case{"**/x.dll", "a/b/x.dll", true},
             Case{"**/x.dll", "ax.dll", false},
             Case{"a/**/b", "a/b", true},
             Case{"a/**/b", "a/x/y/b", true},
             Case{"a/**/b", "a/xb", false},
             Case{"a/**", "a/", true},
             Case{"a/**", "a/x/y", true},
             Case{"a/**", "a", false},
             Case{"**", "any/thing", true},
             Case{"**/**/c", "a/b/c", true},
             Case{"[a-c]x", "bx", true},
             Case{"[a-c]x", "dx", false},
             Case{"[!a-c]x", "dx", true},
             Case{"[!a-c]x", "ax", false},
             Case{"[]]", "]", true},   // a "]" right after "[" is a member
             Case{"[!]]", "a", true},
             Case{"[a-]", "-", true},  // a trailing "-" is a member
             Case{"[ab]*.pak", "b/data.pak", true},
             // Manifest paths separate with either character; so do the patterns.
             Case{"system/*.dll", "system\\a.dll", true},
             Case{"a\\**\\b", "a/x/b", true},
             Case{"[/]", "\\", true},
         }) {
        auto p = WildcardPattern::parse(c.pattern);
        // Stops here on a refused pattern, as the next line dereferences p.
        ASSERT_TRUE(p.has_value()) << c.pattern;
        EXPECT_EQ(p->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
    }
}

}  // namespace vy
