/*
 * Classifies, trims, compares and converts text, using ICU for Unicode rules and plain byte loops
 * for ASCII-only ones. Validation and trimming walk the bytes with ICU's U8 macros, which report
 * an ill-formed sequence as a negative code point; validation then fails, while trimming stops
 * there. Full lower-casing and the UTF-16 conversions pass through an ICU string of UTF-16 units
 * instead. The functions share no mutable state.
 */
#include "records/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/locid.h>

#include <vector>

namespace vy::text {

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
    // A code point has exactly one general category, so U+00BD (one half, No) and U+2167 (Roman
    // numeral eight, Nl) count here beside the decimal digits.
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        // The macro itself moves i past at least one byte, even on ill-formed input, so the loop
        // always advances.
        U8_NEXT(p, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string trim_white_space(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t begin = 0;
    while (begin < n) {
        // Decoding moves a copy, so begin passes a character only once it has proved to be white
        // space; an ill-formed sequence stays in the result.
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(p, next, n, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = n;
    // Stopping at begin matters for text that is all white space: begin is then already n, and the
    // result is empty.
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(p, 0, prev, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        end = prev;
    }
    return std::string(s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::string_view skip_byte_order_marks(std::string_view s) {
    while (s.starts_with(utf8_byte_order_mark)) s.remove_prefix(utf8_byte_order_mark.size());
    return s;
}

// Bytes outside A to Z pass unchanged, including those of multi-byte UTF-8 characters, so
// lower-casing keeps both length and validity.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool ascii_iends_with(std::string_view s, std::string_view suffix) {
    // The size test must come first, or the subtraction would wrap around; an empty suffix matches
    // every text.
    return s.size() >= suffix.size() && ascii_iequals(s.substr(s.size() - suffix.size()), suffix);
}

std::string from_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for_each_code_point(bytes, [&](char32_t c) {
        char buf[4];
        int32_t len = 0;
        // This macro checks neither room nor value: four bytes hold the longest UTF-8 form, and
        // the decoder passes on only valid code points or U+FFFD.
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buf), len, static_cast<UChar32>(c));
        out.append(buf, static_cast<size_t>(len));
    });
    return out;
}

namespace {

icu::UnicodeString to_unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

}  // namespace

std::string to_lower_full(std::string_view s) {
    icu::UnicodeString u = to_unicode(s);
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string to_utf16le(std::string_view s) {
    const icu::UnicodeString u = to_unicode(s);
    std::string out;
    out.reserve(static_cast<size_t>(u.length()) * 2);
    for (int32_t i = 0; i < u.length(); ++i) {
        const char16_t unit = u.charAt(i);
        // Low byte first: U+0416 is written as 16 04.
        out.push_back(static_cast<char>(unit & 0xff));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

std::string utf16le_to_utf8(std::string_view bytes) {
    icu::UnicodeString u;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Going through an unsigned byte prevents sign extension from filling the high bits of the
        // unit.
        const auto lo = static_cast<std::uint8_t>(bytes[i]);
        const auto hi = static_cast<std::uint8_t>(bytes[i + 1]);
        u.append(static_cast<char16_t>(lo | (hi << 8)));
    }
    if (bytes.size() % 2 != 0) u.append(static_cast<char16_t>(0xFFFD));
    // toUTF8String replaces unpaired surrogates with U+FFFD.
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace vy::text
