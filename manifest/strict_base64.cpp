#include "manifest/strict_base64.h"

#include <array>
#include <cstdint>

namespace vy {
namespace {

constexpr std::uint8_t invalid = 0xff;
constexpr char pad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    t.fill(invalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        t[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return t;
}
constexpr auto table = make_table();

std::uint8_t value_of(char c) { return table[static_cast<std::uint8_t>(c)]; }

Error invalid_symbol(std::size_t offset, char c) {
    return Error("Invalid symbol " + std::to_string(static_cast<std::uint8_t>(c)) + ", offset " +
                 std::to_string(offset) + ".");
}

}  // namespace

Result<std::string> decode_base64_strict(std::string_view text) {
    const std::size_t rem = text.size() % 4;
    // A stray last byte (a line break, say) is named before anything else.
    if (rem == 1 && text.back() != pad && value_of(text.back()) == invalid) {
        return invalid_symbol(text.size() - 1, text.back());
    }
    // Every quad but the last is plain symbols; the last one (which may be padded) is judged on its own.
    std::size_t body = text.size() - rem;
    if (rem == 0 && body >= 4) body -= 4;

    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t v = value_of(text[i + k]);
            if (v == invalid) return invalid_symbol(i + k, text[i + k]);
            n = (n << 6) | v;
        }
        out.push_back(static_cast<char>(n >> 16));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n));
    }

    std::array<std::uint8_t, 4> symbols{};
    std::size_t count = 0;
    std::size_t padding = 0;
    std::size_t first_pad = 0;
    char last = 0;
    for (std::size_t k = 0; body + k < text.size(); ++k) {
        const char c = text[body + k];
        if (c == pad) {
            // Padding may stand only in the last two places of a quad.
            if (k < 2) return invalid_symbol(body + k, c);
            if (padding == 0) first_pad = k;
            ++padding;
            continue;
        }
        if (padding > 0) return invalid_symbol(body + first_pad, pad);  // a symbol after padding
        const std::uint8_t v = value_of(c);
        if (v == invalid) return invalid_symbol(body + k, c);
        last = c;
        symbols[count++] = v;
    }
    if (!text.empty() && count < 2) return Error("Invalid input length: " + std::to_string(body + count));
    if ((padding + count) % 4 != 0) return Error("Invalid padding");

    const std::uint32_t n = (std::uint32_t{symbols[0]} << 26) | (std::uint32_t{symbols[1]} << 20) |
                            (std::uint32_t{symbols[2]} << 14) | (std::uint32_t{symbols[3]} << 8);
    const std::size_t tail_bytes = count * 6 / 8;
    // Bits of the last symbol that fall outside the decoded bytes must be zero: one text per value.
    if ((n & (~std::uint32_t{0} >> (tail_bytes * 8))) != 0) {
        return Error("Invalid last symbol " + std::to_string(static_cast<std::uint8_t>(last)) + ", offset " +
                     std::to_string(body + count - 1) + ".");
    }
    for (std::size_t b = 0; b < tail_bytes; ++b) out.push_back(static_cast<char>(n >> (24 - 8 * b)));
    return out;
}

}  // namespace vy
