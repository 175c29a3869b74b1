/*
 * Pins hex output: two lowercase digits per byte with leading zeros kept, empty text for empty
 * input, and push_hex appending instead of replacing.
 */
#include "records/hex.h"

#include <gtest/gtest.h>

#include <array>

namespace vy {

TEST(Hex, LowerCaseTwoDigitsPerByte) {
    const std::array<std::uint8_t, 3> bytes{0x00, 0x0F, 0xA0};
    EXPECT_EQ(to_hex(bytes), "000fa0");
    EXPECT_EQ(to_hex(std::span<const std::uint8_t>{}), "");
    EXPECT_EQ(to_hex(std::string_view("\xff\x10", 2)), "ff10");
    std::string out = "x";
    push_hex(out, bytes);
    EXPECT_EQ(out, "x000fa0");
}

}  // namespace vy
