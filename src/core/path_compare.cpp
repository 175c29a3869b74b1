/*
 * Compares two paths purely as text. Each is cut into a prefix, a root flag and a list of
 * components, and the paths are equal when all three agree. Apart from the drive letter, case
 * counts, and ".." is an ordinary component, so "a/../b" differs from "b".
 */
#include "src/core/path_compare.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vy {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The components are views into the text given to parts_of, so that string must outlive this
// record.
struct PathParts {
    std::string prefix;
    bool root = false;
    std::vector<std::string_view> components;

    bool operator==(const PathParts&) const = default;
};

std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_separator(s[i])) ++i;
        std::size_t end = i;
        while (end < s.size() && !is_separator(s[end])) ++end;
        // Empty pieces are skipped: "/a//b/" gives "a" and "b".
        if (end > i) parts.push_back(s.substr(i, end - i));
        i = end;
    }
    return parts;
}

PathParts parts_of(std::string_view s) {
    PathParts p;
    std::vector<std::string_view> names;
    const bool letter = !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    if (s.size() >= 2 && letter && s[1] == ':') {
        // Clearing bit 0x20 makes an ASCII letter upper case: 'c' (0x63) becomes 'C' (0x43).
        p.prefix = std::string(1, static_cast<char>(s[0] & ~0x20)) + ":";  // drive letters compare without case
        s.remove_prefix(2);
        // "C:a" has no root and so differs from "C:\a".
        p.root = !s.empty() && is_separator(s[0]);
        names = split(s);
    } else if (s.size() > 2 && is_separator(s[0]) && is_separator(s[1]) && !is_separator(s[2])) {
        // A network share: server and share name are the prefix, and a root follows it.
        names = split(s);
        // "//srv" alone has just one name, so the count is capped; "//srv/share/x" gives the
        // prefix "//srv/share/" and the component "x".
        const std::size_t taken = std::min<std::size_t>(2, names.size());
        p.prefix = "//";
        for (std::size_t i = 0; i < taken; ++i) p.prefix += std::string(names[i]) + "/";
        names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(taken));
        p.root = true;
    } else {
        p.root = !s.empty() && is_separator(s[0]);
        names = split(s);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A "." counts only as the first component of a path with neither prefix nor root.
        if (names[i] == "." && !(i == 0 && !p.root && p.prefix.empty())) continue;
        p.components.push_back(names[i]);
    }
    return p;
}

}  // namespace

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string ta = a.string();
    const std::string tb = b.string();
    return parts_of(ta) == parts_of(tb);
}

}  // namespace vy
