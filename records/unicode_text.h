#pragma once
// Unicode rules shared by every module that compares, trims or converts user and site text.
// Inputs are UTF-8; the functions never fail (invalid input is handled as each one says).

#include <string>
#include <string_view>

namespace vy::text {

bool is_white_space(char32_t c);  // the Unicode White_Space property
bool is_alphabetic(char32_t c);   // the Unicode Alphabetic property
bool is_numeric(char32_t c);      // general category Nd, Nl or No
bool is_valid_utf8(std::string_view s);

// Removes leading and trailing White_Space characters. Invalid UTF-8 is left untouched.
std::string trim_white_space(std::string_view s);
// Full (not simple) lower-casing with the root locale's rules, final sigma included.
// Invalid sequences become U+FFFD first.
std::string to_lower_full(std::string_view s);
// UTF-16 little-endian bytes of `s` (invalid sequences become U+FFFD), without terminator.
std::string to_utf16le(std::string_view s);
// UTF-8 from UTF-16 little-endian bytes; unpaired surrogates and an odd trailing byte become U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);
// Valid UTF-8 with every ill-formed subsequence replaced by U+FFFD (one per maximal subpart).
std::string from_utf8_lossy(std::string_view bytes);

// The UTF-8 byte-order mark, EF BB BF (U+FEFF).
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";
// `s` without the byte-order marks at its start, however many there are.
std::string_view skip_byte_order_marks(std::string_view s);

// ASCII-only case rules, for names the game client and the manifest compare without regard to ASCII case.
char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_iends_with(std::string_view s, std::string_view suffix);

// Decodes the code points of valid UTF-8 (invalid sequences yield U+FFFD); calls `f(char32_t)` for each.
template <class F>
void for_each_code_point(std::string_view s, F&& f);

}  // namespace vy::text

#include <unicode/utf8.h>

template <class F>
void vy::text::for_each_code_point(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        f(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    }
}
