#include "vyini/ini_text.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace vy::ini {
namespace {

std::string joined(const std::vector<std::string_view>& lines) {
    return std::accumulate(lines.begin(), lines.end(), std::string(),
                           [](std::string acc, std::string_view l) { return acc.append(l); });
}

}  // namespace

TEST(IniText, SplitLinesKeepsEveryByte) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a\n"}},
        {"a\r\nb", {"a\r\n", "b"}},
        {"\n\n", {"\n", "\n"}},
        {"x\ry\n\r", {"x\ry\n", "\r"}},
    };
    for (const Case& c : cases) {
        const auto lines = split_lines(c.text);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines) << c.text;
        EXPECT_EQ(joined(lines), c.text);
    }
}

TEST(IniText, SectionNames) {
    struct Case {
        std::string line;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"[Auth]", "Auth"},
        {"  [Auth]\t\r\n", "Auth"},
        {"\u00A0[Auth]\u3000\n", "Auth"},  // Unicode blanks are trimmed too
        {"[ Auth ]", " Auth "},
        {"[]", ""},
        {"[a]b]", "a]b"},
        {"[\xFF]", "\uFFFD"},
        {"[Auth] ; main", std::nullopt},
        {"[", std::nullopt},
        {"]", std::nullopt},
        {"Auth", std::nullopt},
        {";[Auth]", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(section_name(c.line), c.name) << c.line;
}

TEST(IniText, ParseEntries) {
    const std::string text =
        "Before=header\n"
        "[Auth]\r\n"
        "  CmdLineLogin =  true \r\n"
        "; Commented=1\n"
        "# Hashed=1\n"
        "no equals sign\n"
        "\n"
        "=empty key\n"
        "Url=http://host/?a=b\n"
        "[]\n"
        "Hidden=1\n"
        "[ Video ]\n"
        "\xFFKey=\xFE";
    const std::vector<IniEntry> expected = {
        {"Auth", "CmdLineLogin", "true"},
        {"Auth", "", "empty key"},
        {"Auth", "Url", "http://host/?a=b"},
        {" Video ", "\uFFFDKey", "\uFFFD"},
    };
    EXPECT_EQ(parse_entries(text), expected);
    EXPECT_TRUE(parse_entries("").empty());
    // Byte-order marks before the first header do not hide it.
    EXPECT_EQ(parse_entries("\xEF\xBB\xBF\xEF\xBB\xBF[Auth]\nK=1\n"), (std::vector<IniEntry>{{"Auth", "K", "1"}}));
}

TEST(IniText, SetValueEdits) {
    struct Case {
        const char* what;
        std::string text, section, key, value;
        std::string expected;
        bool changed;
    };
    const Case cases[] = {
        {"empty text", "", "Auth", "CmdLineLogin", "true", "[Auth]\nCmdLineLogin=true\n", true},
        {"a CR LF anywhere makes CR LF line ends", "[Other]\r\nA=1\n", "Auth", "CmdLineLogin", "true",
         "[Other]\r\nA=1\n[Auth]\r\nCmdLineLogin=true\r\n", true},
        {"last line without LF before a new section", "[X]\nA=1", "Auth", "K", "v", "[X]\nA=1\n[Auth]\nK=v\n", true},
        {"names in another letter case, blanks around =", "[auth]\n  cmdlinelogin = false ; old\nX=1\n", "Auth",
         "CmdLineLogin", "true", "[auth]\nCmdLineLogin=true\nX=1\n", true},
        {"Unicode blanks around the key", "[Auth]\n\u00A0CmdLineLogin\u3000=\u00A0false\n", "Auth", "CmdLineLogin",
         "true", "[Auth]\nCmdLineLogin=true\n", true},
        {"already set, trailing blanks and CR", "[Auth]\r\nCmdLineLogin=true \t\r\nX=1\r\n", "Auth", "CmdLineLogin",
         "true", "[Auth]\r\nCmdLineLogin=true \t\r\nX=1\r\n", false},
        {"already set, indented", "[Auth]\n   CmdLineLogin=true", "Auth", "CmdLineLogin", "true",
         "[Auth]\n   CmdLineLogin=true", false},
        {"same value in another key case is a change", "[Auth]\ncmdlinelogin=true\n", "Auth", "CmdLineLogin", "true",
         "[Auth]\nCmdLineLogin=true\n", true},
        {"blanks around = are a change", "[Auth]\nCmdLineLogin = true\n", "Auth", "CmdLineLogin", "true",
         "[Auth]\nCmdLineLogin=true\n", true},
        {"comment lines are no key lines", "[Auth]\n;CmdLineLogin=false\n  # CmdLineLogin=false\n", "Auth",
         "CmdLineLogin", "true", "[Auth]\nCmdLineLogin=true\n;CmdLineLogin=false\n  # CmdLineLogin=false\n", true},
        {"a line without = is no key line", "[Auth]\nCmdLineLogin\n", "Auth", "CmdLineLogin", "true",
         "[Auth]\nCmdLineLogin=true\nCmdLineLogin\n", true},
        {"section twice, key in neither: after the second header", "[Auth]\nA=1\n[Video]\nB=2\n[Auth]\nC=3\n",
         "Auth", "K", "v", "[Auth]\nA=1\n[Video]\nB=2\n[Auth]\nK=v\nC=3\n", true},
        {"section twice, key in both: only the first", "[Auth]\nK=1\n[Auth]\nK=2\n", "Auth", "K", "v",
         "[Auth]\nK=v\n[Auth]\nK=2\n", true},
        {"key in the second block of the section", "[Auth]\nA=1\n[Video]\n[Auth]\nK=0\n", "Auth", "K", "v",
         "[Auth]\nA=1\n[Video]\n[Auth]\nK=v\n", true},
        {"key line last without LF", "[Auth]\nK=false", "Auth", "K", "true", "[Auth]\nK=true", true},
        {"header last without LF", "[Auth]", "Auth", "K", "v", "[Auth]\nK=v\n", true},
        {"header last without LF, CR LF file", "[X]\r\n[Auth]", "Auth", "K", "v", "[X]\r\n[Auth]\r\nK=v\r\n", true},
        {"replaced line takes the file's line end", "[Auth]\nK=false\nX=1\r\n", "Auth", "K", "true",
         "[Auth]\nK=true\r\nX=1\r\n", true},
        {"key before the first header is not the section's", "K=false\n[Auth]\n", "Auth", "K", "true",
         "K=false\n[Auth]\nK=true\n", true},
        {"key of another section", "[Video]\nK=false\n", "Auth", "K", "true", "[Video]\nK=false\n[Auth]\nK=true\n",
         true},
        {"blanks inside the brackets name another section", "[ Auth ]\nK=1\n", "Auth", "K", "v",
         "[ Auth ]\nK=1\n[Auth]\nK=v\n", true},
        {"a header with a comment is no header", "[Auth] ; main\nK=1\n", "Auth", "K", "v",
         "[Auth] ; main\nK=1\n[Auth]\nK=v\n", true},
        {"only ASCII letters fold", "[Auth]\nКлюч=1\n", "Auth", "КЛЮЧ", "2", "[Auth]\nКЛЮЧ=2\nКлюч=1\n", true},
        {"invalid UTF-8 lines are copied as they are", "[Auth]\n\xFF\xFE=bad\nK=false\n\xC3", "Auth", "K", "true",
         "[Auth]\n\xFF\xFE=bad\nK=true\n\xC3", true},
        {"an empty value", "[Auth]\nK=x\n", "Auth", "K", "", "[Auth]\nK=\n", true},
        // Byte-order marks before the first header: the section is still found, and one mark stays.
        {"a mark before the first header", "\xEF\xBB\xBF[Auth]\r\nK=false\r\n", "Auth", "K", "true",
         "\xEF\xBB\xBF[Auth]\r\nK=true\r\n", true},
        {"two marks become one", "\xEF\xBB\xBF\xEF\xBB\xBF[Auth]\nX=1\n", "Auth", "K", "v",
         "\xEF\xBB\xBF[Auth]\nK=v\nX=1\n", true},
        {"marks and nothing to change: the text as it was", "\xEF\xBB\xBF\xEF\xBB\xBF[Auth]\nK=v\n", "Auth", "K", "v",
         "\xEF\xBB\xBF\xEF\xBB\xBF[Auth]\nK=v\n", false},
        {"a mark alone", "\xEF\xBB\xBF", "Auth", "K", "v", "\xEF\xBB\xBF[Auth]\nK=v\n", true},
    };
    for (const Case& c : cases) {
        auto r = set_value(c.text, c.section, c.key, c.value);
        ASSERT_TRUE(r.ok()) << c.what;
        EXPECT_EQ(r->text, c.expected) << c.what;
        EXPECT_EQ(r->changed, c.changed) << c.what;
    }
}

TEST(IniText, WritesThatWouldBreakALineAreRefused) {
    const std::string text = "[Auth]\nCmdLineLogin=false\n";
    struct Case {
        std::string section, key, value;
        std::string error;
    };
    const std::string bad_value = "в значении Login секции Auth недопустимый символ (CR, LF или NUL)";
    const Case cases[] = {
        {"Auth", "Login", "player\r\nPassword=x", bad_value},
        {"Auth", "Login", "player\n[Other]", bad_value},
        {"Auth", "Login", "player\r", bad_value},
        {"Auth", "Login", std::string("pla\0yer", 7), bad_value},
        {"Auth", "Login\nX", "v", "в имени ключа недопустимый символ (CR, LF или NUL)"},
        {"Auth]\n[Evil", "Login", "v", "в имени секции недопустимый символ (CR, LF или NUL)"},
    };
    for (const Case& c : cases) {
        auto r = set_value(text, c.section, c.key, c.value);
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error().display(), c.error);
    }
    const std::vector<IniEntry> entries = {{"Auth", "CmdLineLogin", "true"}, {"Auth", "Login", "a\nb"}};
    auto applied = apply_entries(text, entries);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().display(), bad_value);
}

TEST(IniText, ApplyEntriesCountsChangesInOrder) {
    const std::string text = "[User]\r\nGamma=1.0\r\n";
    struct Case {
        const char* what;
        std::vector<IniEntry> entries;
        std::string expected;
        std::size_t changed;
    };
    const Case cases[] = {
        {"same key twice, both new values", {{"User", "Gamma", "1.5"}, {"User", "Gamma", "2.0"}},
         "[User]\r\nGamma=2.0\r\n", 2},
        {"another letter case rewrites the line", {{"user", "gamma", "1.0"}}, "[User]\r\ngamma=1.0\r\n", 1},
        {"exactly set counts nothing", {{"User", "Gamma", "1.0"}}, text, 0},
        {"later entries see earlier edits",
         {{"Video", "Width", "800"}, {"Video", "Height", "600"}, {"Video", "Width", "800"}},
         "[User]\r\nGamma=1.0\r\n[Video]\r\nHeight=600\r\nWidth=800\r\n", 2},
        {"no entries", {}, text, 0},
    };
    for (const Case& c : cases) {
        auto r = apply_entries(text, c.entries);
        ASSERT_TRUE(r.ok()) << c.what;
        EXPECT_EQ(r->text, c.expected) << c.what;
        EXPECT_EQ(r->changed, c.changed) << c.what;
    }
}

TEST(IniText, NamesCompareAsciiCaseInsensitively) {
    EXPECT_TRUE(names_equal("CmdLineLogin", "cmdlinelogin"));
    EXPECT_TRUE(names_equal("", ""));
    EXPECT_FALSE(names_equal("Auth", "Auth "));
    EXPECT_FALSE(names_equal("Ä", "ä"));
    EXPECT_FALSE(names_equal("[", "{"));  // 0x5B and 0x7B differ by the case bit but are no letters
}

}  // namespace vy::ini
