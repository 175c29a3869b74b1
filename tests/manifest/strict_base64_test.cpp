/*
 * Checks a strict base64 decoder from three sides: canonical texts with known bytes, malformed
 * texts with the exact error text expected, and random bytes encoded by the fixture and decoded
 * back. The cases fix that padding is required and that a symbol error names the byte value and
 * its offset.
 */
#include "manifest/strict_base64.h"

#include "tests/fixtures/signing_key.h"

#include <gtest/gtest.h>

#include <random>

namespace vy {

TEST(StrictBase64, CanonicalTextsDecode) {
    struct Case {
        std::string_view text;
        std::string_view bytes;
    };
    // The NUL case gives its length, as a string_view made from the bare literal would end at the
    // first NUL and be empty.
    for (const Case& c : {Case{"", ""}, Case{"QQ==", "A"}, Case{"QUI=", "AB"}, Case{"QUJD", "ABC"},
                          Case{"QUJDRA==", "ABCD"}, Case{"+/8=", "\xfb\xff"},
                          Case{"AAAA", std::string_view("\0\0\0", 3)}}) {
        auto r = decode_base64_strict(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().display();
        EXPECT_EQ(*r, c.bytes) << c.text;
    }
}

TEST(StrictBase64, EachFaultHasItsText) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Unused low bits of the last symbol must be zero. In "QR==" R stands for 17, 010001 in
    // binary; the one byte takes its top two bits, and the remaining 0001 is refused as symbol 82
    // at offset 1.
    for (const Case& c : {
             Case{"QQ", "Invalid padding"},
             Case{"QQ=", "Invalid padding"},
             Case{"QUI", "Invalid padding"},
             Case{"QUJDRA", "Invalid padding"},
             Case{"Q", "Invalid input length: 1"},
             Case{"QUJDR", "Invalid input length: 5"},
             Case{"QR==", "Invalid last symbol 82, offset 1."},
             Case{"QUJ=", "Invalid last symbol 74, offset 2."},
             Case{"QQ==\n", "Invalid symbol 10, offset 4."},
             Case{"QQ== ", "Invalid symbol 32, offset 4."},
             Case{"QUJD QQ==", "Invalid symbol 32, offset 4."},
             Case{"QU!D", "Invalid symbol 33, offset 2."},
             Case{"QUJD-_==", "Invalid symbol 45, offset 4."},  // the URL-safe alphabet is not accepted
             Case{"=QQQ", "Invalid symbol 61, offset 0."},
             Case{"Q=Q=", "Invalid symbol 61, offset 1."},
             Case{"QQ=A", "Invalid symbol 61, offset 2."},
             Case{"QQ==QQ==", "Invalid symbol 61, offset 2."},
             Case{"QQ===", "Invalid symbol 61, offset 2."},
             Case{"QUJD\xc3\xa9Q==", "Invalid symbol 195, offset 4."},
         }) {
        auto r = decode_base64_strict(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().display(), c.error) << c.text;
    }
}

TEST(StrictBase64, RoundTripsWhatOpenSslEncodes) {
    // The fixed seed repeats the same bytes on each run; lengths 0 to 100 pass through all three
    // padding forms.
    std::mt19937 rng(11);
    for (std::size_t len = 0; len <= 100; ++len) {
        std::string bytes(len, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        const std::string text = testing::base64_encode(bytes);
        auto r = decode_base64_strict(text);
        ASSERT_TRUE(r.ok()) << text << ": " << r.error().display();
        EXPECT_EQ(*r, bytes) << text;
    }
}

}  // namespace vy
