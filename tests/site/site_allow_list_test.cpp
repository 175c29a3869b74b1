/*
 * Checks the rules that decide which site paths and query pairs are let through: one list for
 * public GETs, one for GETs with sign-in, one for POSTs with sign-in, and a separate check for the
 * query. The tests are tables of an input and its expected verdict, mostly pairs on either side of
 * a limit. A failed row prints its path or name.
 */
#include "src/site/site_allow_list.h"

#include <gtest/gtest.h>

#include <string>

namespace vy {
namespace {

// Percent-encoded UTF-8 of `text`, as the page encodes a path segment.
std::string percent_encoded(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a signed char of 0x80 or more would be negative and index
    // outside digits. "Ж" is the bytes D0 96 and becomes "%D0%96". ASCII is encoded as well, so
    // "_" becomes "%5F".
    for (unsigned char c : text) {
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

// Takes a string as the piece because one Cyrillic letter is two bytes, which the count
// constructor of std::string cannot repeat.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct PathCase {
    std::string path;
    // Every row states the verdict of all three lists, so a path that slips into a second list
    // fails the test as well.
    bool public_get, auth_get, auth_post;
};

TEST(SiteAllowList, EachListHoldsItsOwnPathsAndNothingNear) {
    // Limits shown by neighbouring rows: an item number has 1 to 10 ASCII digits, a game account 1
    // to 14 lower-case letters or digits. In the last row the length 22 keeps the NUL after the 21
    // characters of the cabinet path. A comparison that stopped at the NUL would wrongly accept
    // it.
    const PathCase cases[] = {
        {"/api/knowledge-base", true, false, false},
        {"/api/knowledge-base/leveling", true, false, false},
        {"/api/launcher/rankings", true, false, false},
        {"/api/knowledge-base/item/0", true, false, false},
        {"/api/knowledge-base/item/1234567890", true, false, false},
        {"/api/knowledge-base/item/12345678901", false, false, false},
        {"/api/knowledge-base/item/", false, false, false},
        {"/api/knowledge-base/item/12/", false, false, false},
        {"/api/knowledge-base/item/-1", false, false, false},
        {"/api/knowledge-base/mob/42", true, false, false},
        {"/api/knowledge-base/mob/４２", false, false, false},  // full-width digits are not ASCII
        {"/api/launcher/cabinet", false, true, false},
        {"/api/launcher/discord/invite", false, true, false},
        {"/api/launcher/notifications", false, true, true},
        {"/api/launcher/discord/sync", false, false, true},
        {"/api/launcher/cabinet/promocode", false, false, true},
        {"/api/launcher/game-accounts/abc123/unstuck", false, false, true},
        {"/api/launcher/game-accounts/Abc123/unstuck", false, false, false},
        {"/api/launcher/game-accounts/abcdefghijklmn/unstuck", false, false, true},
        {"/api/launcher/game-accounts/abcdefghijklmno/unstuck", false, false, false},
        {"/api/launcher/game-accounts//unstuck", false, false, false},
        // Whole-text comparison: case, trailing "/", query, fragment, doubled "/" all miss.
        {"/api/Knowledge-base", false, false, false},
        {"/api/knowledge-base/", false, false, false},
        {"/api/knowledge-base?x=1", false, false, false},
        {"/api/knowledge-base#top", false, false, false},
        {"//api/knowledge-base", false, false, false},
        {"/api//knowledge-base", false, false, false},
        {"api/knowledge-base", false, false, false},
        {"", false, false, false},
        // Forms that could lead elsewhere.
        {"/api/launcher/cabinet/../config", false, false, false},
        {"/api/launcher/cabinet/..", false, false, false},
        {"/api/launcher/characters/..%2Fcabinet/services", false, false, false},
        {"/api/launcher/characters/a%2fb/services", false, false, false},
        {"/api/launcher/characters/a%5Cb/services", false, false, false},
        {"/api/launcher/characters/a@b/services", false, false, false},
        {"/api/launcher/characters/a\\b/services", false, false, false},
        {"/api/launcher/cabinet\r\nHost: x", false, false, false},
        {std::string("/api/launcher/cabinet\0", 22), false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_allowed_public_path(c.path), c.public_get) << c.path;
        EXPECT_EQ(is_allowed_auth_get_path(c.path), c.auth_get) << c.path;
        EXPECT_EQ(is_allowed_auth_post_path(c.path), c.auth_post) << c.path;
    }
}

TEST(SiteAllowList, CharacterNamesAreLettersOrNumbersOfAnyScriptPercentEncoded) {
    // The name goes in as it stands, without encoding, so that a case can carry a broken escape or
    // a bare "/".
    const auto services = [](const std::string& name) { return "/api/launcher/characters/" + name + "/services"; };
    const std::string cyrillic16 = repeated("Ж", 16);
    // 16 letters of 2 bytes, each byte written as 3 characters: 16 * 2 * 3 = 96. Neither this
    // length nor the 32 decoded bytes may count against the limit of 16, which is in characters.
    ASSERT_EQ(percent_encoded(cyrillic16).size(), 96u);
    // The rule applies to the decoded name: "_" is refused both bare and as "%5F". An escape needs
    // two hexadecimal digits, and the decoded bytes must be whole UTF-8, so "%D0" alone fails.
    const struct {
        std::string name;
        bool allowed;
    } cases[] = {
        {"Hero42", true},
        {"a", true},
        {percent_encoded(cyrillic16), true},
        {percent_encoded(repeated("Ж", 17)), false},
        {repeated("a", 16), true},
        {repeated("a", 17), false},
        {"Ab" + percent_encoded("٣"), true},  // an Arabic-Indic digit is numeric (Nd)
        {percent_encoded("Ⅻ"), true},         // a Roman numeral (Nl)
        {"%d0%96", true},                      // lower-case hexadecimal digits
        {"", false},
        {"a_b", false},
        {"a" + percent_encoded("_") + "b", false},
        {"a-b", false},
        {"a.b", false},
        {"a~b", false},
        {"a%20b", false},
        {"a+b", false},
        {"abc%4", false},         // "%" with one digit at the end of the segment
        {"abc%", false},
        {"%G1abc", false},
        {"%D0", false},           // half a UTF-8 sequence
        {"%FF%FE", false},
        {"a/b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed_auth_post_path(services(c.name)), c.allowed) << c.name;
}

TEST(SiteAllowList, QueryRule) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Eight equal pairs: a repeated key is allowed, and each repetition counts towards the limit
    // of eight.
    const Pairs eight(8, {"q", "v"});
    Pairs nine = eight;
    nine.emplace_back("q", "v");
    // Value length is counted in characters: 100 Cyrillic letters pass although they take 200
    // bytes, while 101 Latin letters fail. Keys are 1 to 20 letters. Control characters are judged
    // by code point: U+0085 is refused, and U+00A0, just past the C1 range, passes. The last case
    // shows that a good first pair does not excuse a bad second one.
    const struct {
        std::string name;
        Pairs pairs;
        bool allowed;
    } cases[] = {
        {"empty", {}, true},
        {"eight pairs", eight, true},
        {"nine pairs", nine, false},
        {"marks in a value", {{"q", "a&b=c#d%e f"}}, true},
        {"empty value", {{"q", ""}}, true},
        {"100 Cyrillic letters", {{"q", repeated("ж", 100)}}, true},
        {"101 characters", {{"q", repeated("a", 101)}}, false},
        {"20-letter key", {{repeated("k", 20), "v"}}, true},
        {"21-letter key", {{repeated("k", 21), "v"}}, false},
        {"empty key", {{"", "v"}}, false},
        {"key with a digit", {{"page2", "v"}}, false},
        {"key with a mark", {{"a_b", "v"}}, false},
        {"line break", {{"q", "a\nb"}}, false},
        {"tab", {{"q", "a\tb"}}, false},
        {"DEL", {{"q", "a\x7f"}}, false},
        {"C1 control", {{"q", "a\u0085"}}, false},
        {"U+00A0 passes", {{"q", "a\u00a0b"}}, true},
        {"a later bad pair", {{"q", "v"}, {"k", "x\r"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_site_query(c.pairs), c.allowed) << c.name;
}

}  // namespace
}  // namespace vy
