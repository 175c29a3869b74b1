/*
 * Checks the Unicode helpers for trimming, lower-casing, UTF-16 conversion, repair of broken UTF-8
 * and character properties, mostly on inputs where a byte-wise or ASCII-only version would give
 * another answer.
 */
#include "records/unicode_text.h"

#include <gtest/gtest.h>

namespace vy::text {

TEST(UnicodeText, TrimRemovesUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string in, out;
    };
    // U+0085 is white space as a code point, but the lone byte 0x85 is not valid UTF-8 and so
    // stays.
    const Case cases[] = {
        {"  abc \t\n", "abc"},
        {"\u00A0\u2003имя\u3000", "имя"},      // no-break space, em space, ideographic space
        {"\u200Bx\u200B", "\u200Bx\u200B"},    // zero-width space is not White_Space
        {"a b", "a b"},
        {"   ", ""},
        {"", ""},
        {"\x85x", "\x85x"},                    // a stray byte is not trimmed
    };
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(UnicodeText, FullLowerCasing) {
    struct Case {
        std::string in, out;
    };
    // Full casing may change the length, and a capital sigma depends on its place: the one ending
    // the word becomes ς, not σ.
    const Case cases[] = {
        {"ABC", "abc"},
        {"ПрИвЕт", "привет"},
        {"\u0130", "i\u0307"},          // İ lower-cases to two code points
        {"ΟΔΟΣ", "οδος"},               // final sigma
        {"ẞ", "ß"},
        {"already", "already"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

TEST(UnicodeText, Utf16RoundTripAndLossyUtf8) {
    // The length is given because the zero byte would otherwise end the literal.
    EXPECT_EQ(to_utf16le("A\u044F"), std::string("A\0\x4F\x04", 4));
    // Beyond U+FFFF a surrogate pair is needed: D83D DE00, low byte first.
    EXPECT_EQ(to_utf16le("\U0001F600"), std::string("\x3D\xD8\x00\xDE", 4));
    EXPECT_EQ(utf16le_to_utf8(to_utf16le("Мир €")), "Мир €");
    EXPECT_EQ(utf16le_to_utf8(std::string("\x00\xD8", 2)), "\uFFFD");  // lone surrogate
    EXPECT_EQ(utf16le_to_utf8(std::string("A\0B", 3)), "A\uFFFD");     // odd trailing byte

    EXPECT_EQ(from_utf8_lossy("ok"), "ok");
    // The literal is split because "\xFFb" would be read as one hex escape.
    EXPECT_EQ(from_utf8_lossy("a\xFF" "b"), "a\uFFFD" "b");
    EXPECT_EQ(from_utf8_lossy("\xE2\x82"), "\uFFFD");  // one truncated sequence, one replacement
    EXPECT_TRUE(is_valid_utf8("Привет"));
    // C0 AF is an overlong form of "/", which UTF-8 forbids.
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
}

TEST(UnicodeText, Properties) {
    EXPECT_TRUE(is_alphabetic(U'я'));
    EXPECT_TRUE(is_alphabetic(U'Z'));
    EXPECT_FALSE(is_alphabetic(U'7'));
    EXPECT_FALSE(is_alphabetic(U'_'));
    EXPECT_TRUE(is_white_space(U'\u2028'));
    EXPECT_FALSE(is_white_space(U'x'));
}

}  // namespace vy::text
