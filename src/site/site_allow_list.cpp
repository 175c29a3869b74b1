/*
 * Decides which site paths and query pairs may be requested. Each path check first refuses the
 * forms in has_unsafe_form, then accepts only a listed path or a fixed prefix with one strictly
 * checked segment. Public reads, signed-in reads and signed-in posts have separate lists, so a
 * path allowed for one is not thereby allowed for another. A path carrying "?" matches no list;
 * query pairs are judged separately by check_site_query. Nothing is rewritten or remembered.
 */
#include "src/site/site_allow_list.h"

#include "records/unicode_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace vy {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    // Expects a hex digit, as is_character_name checks first. Setting bit 0x20 lowers the case:
    // 'F' becomes 'f', and 5 + 10 gives 15.
    return (c | 0x20) - 'a' + 10;
}

// Forms that could take a request off the listed endpoint however the lists below are written.
bool has_unsafe_form(std::string_view path) {
    if (path.empty() || path.front() != '/') return true;
    // Escapes are searched as written, in both letter cases, because the path is compared without
    // being decoded.
    for (std::string_view bad : {"..", "//", "@", "\\", "%2f", "%2F", "%5c", "%5C", "%2e", "%2E", "%00"}) {
        if (path.find(bad) != std::string_view::npos) return true;
    }
    return std::any_of(path.begin(), path.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20
        // without this cast.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

bool is_one_of(std::string_view path, std::initializer_list<std::string_view> exact) {
    return std::find(exact.begin(), exact.end(), path) != exact.end();
}

// The text between `prefix` and `suffix`, when `path` is exactly the three.
bool segment_between(std::string_view path, std::string_view prefix, std::string_view suffix, std::string_view& out) {
    // The length test keeps the prefix and suffix from sharing characters.
    // "/api/launcher/characters/services" has 33 characters and matches both ends through one
    // shared slash, but 25 + 9 = 34 are needed; without the test the subtraction below would wrap
    // around.
    if (path.size() < prefix.size() + suffix.size() || !path.starts_with(prefix) || !path.ends_with(suffix)) {
        return false;
    }
    // The middle may be empty or contain a slash, so the caller has to check it.
    out = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    return true;
}

// `prefix` followed by 1 to 10 ASCII digits.
bool is_numbered(std::string_view path, std::string_view prefix) {
    std::string_view digits;
    if (!segment_between(path, prefix, "", digits)) return false;
    // Leading zeros are accepted, as the digits are never turned into a number.
    return !digits.empty() && digits.size() <= 10 && std::all_of(digits.begin(), digits.end(), is_ascii_digit);
}

// A character name as a percent-encoded path segment: ASCII letters, digits and %XX only; decoded, 1 to 16
// letters or numbers of any script.
bool is_character_name(std::string_view raw) {
    // Sixteen two-byte letters, such as Cyrillic ones, written as escapes take 16 × 2 × 3 = 96
    // bytes.
    if (raw.empty() || raw.size() > 96) return false;
    std::string decoded;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (is_ascii_letter(c) || is_ascii_digit(c)) {
            decoded += c;
        } else if (c == '%' && i + 2 < raw.size() && is_hex_digit(raw[i + 1]) && is_hex_digit(raw[i + 2])) {
            decoded += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
            // Together with the loop's own step this passes all three characters of the escape.
            i += 2;
        } else {
            return false;
        }
    }
    // Escapes can spell any bytes, so the result must be valid UTF-8 before its characters are
    // counted.
    if (!text::is_valid_utf8(decoded)) return false;
    std::size_t count = 0;
    bool all_fit = true;
    text::for_each_code_point(decoded, [&](char32_t cp) {
        ++count;
        // This also refuses a decoded "%", so a name escaped twice does not pass.
        if (!text::is_alphabetic(cp) && !text::is_numeric(cp)) all_fit = false;
    });
    return all_fit && count >= 1 && count <= 16;
}

// A game account login: 1 to 14 of a to z and 0 to 9.
bool is_account_login(std::string_view id) {
    return !id.empty() && id.size() <= 14 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || is_ascii_digit(c); });
}

std::size_t code_point_count(std::string_view s) {
    std::size_t n = 0;
    text::for_each_code_point(s, [&](char32_t) { ++n; });
    return n;
}

// Covers the C0 range, DEL and the C1 range, so tabs and line breaks count as controls too.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool is_allowed_public_path(std::string_view path) {
    if (has_unsafe_form(path)) return false;
    return is_one_of(path, {"/api/knowledge-base", "/api/knowledge-base/mobs", "/api/knowledge-base/meta",
                            "/api/knowledge-base/bosses", "/api/knowledge-base/leveling", "/api/launcher/config",
                            "/api/launcher/discord", "/api/launcher/rankings"}) ||
           is_numbered(path, "/api/knowledge-base/item/") || is_numbered(path, "/api/knowledge-base/mob/");
}

bool is_allowed_auth_get_path(std::string_view path) {
    if (has_unsafe_form(path)) return false;
    return is_one_of(path, {"/api/launcher/cabinet", "/api/launcher/notifications", "/api/launcher/discord/invite"});
}

bool is_allowed_auth_post_path(std::string_view path) {
    if (has_unsafe_form(path)) return false;
    if (is_one_of(path, {"/api/launcher/discord/sync", "/api/launcher/notifications", "/api/launcher/cabinet/promocode"})) {
        return true;
    }
    std::string_view segment;
    // Once the prefix and suffix fit, the segment check alone decides. It refuses slashes, so
    // exactly one segment can stand between them.
    if (segment_between(path, "/api/launcher/characters/", "/services", segment)) return is_character_name(segment);
    if (segment_between(path, "/api/launcher/game-accounts/", "/unstuck", segment)) return is_account_login(segment);
    return false;
}

bool check_site_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (pairs.size() > 8) return false;
    for (const auto& [key, value] : pairs) {
        // Keys are letters only: "page" passes, while "page2" and "sort_by" do not.
        if (key.empty() || key.size() > 20 || !std::all_of(key.begin(), key.end(), is_ascii_letter)) return false;
        // Characters are counted, not bytes, so 100 Cyrillic letters in 200 bytes still pass. An
        // empty value passes as well.
        if (code_point_count(value) > 100) return false;
        bool control = false;
        text::for_each_code_point(value, [&](char32_t c) { control = control || is_control(c); });
        if (control) return false;
    }
    return true;
}

}  // namespace vy
