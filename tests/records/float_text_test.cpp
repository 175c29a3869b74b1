/*
 * Checks the shortest decimal text of float and double values: whole numbers keep ".0", and very
 * large or small ones switch to an exponent.
 */
#include "records/float_text.h"

#include <gtest/gtest.h>

#include <charconv>

namespace vy {

TEST(FloatText, ShortestFloatWithPlainWindow) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0.0"},        {2.0f, "2.0"},         {1.5f, "1.5"},           {0.3f, "0.3"},
        {0.000001f, "0.000001"}, {1e-7f, "1e-7"},    {1.5e-7f, "1.5e-7"},     {1e13f, "1e13"},
        {9999999.0f, "9999999.0"}, {1e12f, "1000000000000.0"}, {-2.5f, "-2.5"}, {123.456f, "123.456"},
        {3.4028235e38f, "3.4028235e38"}, {16777216.0f, "16777216.0"}, {0.1f, "0.1"},
    };
    // Plain digits run from 0.000001 up to 1e12; 1e-7 and 1e13 already take an exponent. Reading
    // back into a float must give the identical value.
    for (const Case& c : cases) {
        const std::string text = shortest_float_text(c.value);
        EXPECT_EQ(text, c.text);
        float back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, c.value) << text;
    }
}

// The window differs for double: 1e15 is still plain, but so small a value as 0.000001 is not.
TEST(FloatText, DoubleWindow) {
    EXPECT_EQ(shortest_double_text(2106.0), "2106.0");
    EXPECT_EQ(shortest_double_text(1.5), "1.5");
    EXPECT_EQ(shortest_double_text(1e16), "1e16");
    EXPECT_EQ(shortest_double_text(1e15), "1000000000000000.0");
    EXPECT_EQ(shortest_double_text(0.00001), "0.00001");
    EXPECT_EQ(shortest_double_text(0.000001), "1e-6");
    EXPECT_EQ(shortest_double_text(18446744073709551616.0), "1.8446744073709552e19");
}

}  // namespace vy
