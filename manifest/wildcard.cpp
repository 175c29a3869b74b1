#include "manifest/wildcard.h"

#include "records/unicode_text.h"

namespace vy {
namespace {

using Kind = WildcardPattern::Kind;
using Token = WildcardPattern::Token;
using Range = WildcardPattern::Range;

Token token(Kind kind, char32_t literal = 0, std::vector<Range> ranges = {}) {
    return Token{kind, literal, std::move(ranges)};
}

bool is_separator(char32_t c) { return c == U'/' || c == U'\\'; }

bool same_char(char32_t a, char32_t b) { return a == b || (is_separator(a) && is_separator(b)); }

std::u32string code_points(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    text::for_each_code_point(s, [&out](char32_t c) { out.push_back(c); });
    return out;
}

// The inside of a class: "x-y" is a range, anything else one character ("-" and "]" included).
std::vector<Range> class_ranges(std::u32string_view s) {
    std::vector<Range> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (i + 3 <= s.size() && s[i + 1] == U'-') {
            out.push_back({s[i], s[i + 2]});
            i += 3;
        } else {
            out.push_back({s[i], s[i]});
            i += 1;
        }
    }
    return out;
}

bool in_class(const std::vector<Range>& ranges, char32_t c) {
    for (const Range& r : ranges) {
        if (r.first == r.last ? same_char(c, r.first) : (r.first <= c && c <= r.last)) return true;
    }
    return false;
}

enum class Outcome { match, no_match_here, no_match_anywhere };

// Backtracking match of tokens[ti..] against text[pos..]. `no_match_anywhere` means the text ran out
// before the pattern did: no longer run taken by an earlier "*" can help, so the caller stops trying.
Outcome match_from(const std::vector<Token>& tokens, std::size_t ti, std::u32string_view text, std::size_t pos,
                   bool after_separator) {
    for (; ti < tokens.size(); ++ti) {
        const Token& t = tokens[ti];
        if (t.kind == Kind::any_run || t.kind == Kind::any_components) {
            if (auto m = match_from(tokens, ti + 1, text, pos, after_separator); m != Outcome::no_match_here) {
                return m;
            }
            while (pos < text.size()) {
                after_separator = is_separator(text[pos++]);
                // "**" resumes the rest of the pattern only at the start of a component.
                if (t.kind == Kind::any_components && !after_separator) continue;
                if (auto m = match_from(tokens, ti + 1, text, pos, after_separator); m != Outcome::no_match_here) {
                    return m;
                }
            }
            continue;  // the run took the whole text; what follows must match the empty rest
        }
        if (pos == text.size()) return Outcome::no_match_anywhere;
        const char32_t c = text[pos++];
        bool ok = false;
        switch (t.kind) {
            case Kind::literal: ok = same_char(c, t.literal); break;
            case Kind::any_char: ok = true; break;
            case Kind::within: ok = in_class(t.ranges, c); break;
            case Kind::except: ok = !in_class(t.ranges, c); break;
            default: break;
        }
        if (!ok) return Outcome::no_match_here;
        after_separator = is_separator(c);
    }
    return pos == text.size() ? Outcome::match : Outcome::no_match_here;
}

}  // namespace

std::optional<WildcardPattern> WildcardPattern::parse(std::string_view pattern) {
    const std::u32string p = code_points(pattern);
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < p.size()) {
        const char32_t c = p[i];
        if (c == U'?') {
            tokens.push_back(token(Kind::any_char));
            ++i;
        } else if (c == U'*') {
            const std::size_t start = i;
            while (i < p.size() && p[i] == U'*') ++i;
            const std::size_t count = i - start;
            if (count > 2) return std::nullopt;
            if (count == 1) {
                tokens.push_back(token(Kind::any_run));
                continue;
            }
            // "**" must be a whole component: at the start or after a separator, and at the end or
            // before one (which it takes along, so "a/**/b" also matches "a/b").
            if (start != 0 && !is_separator(p[start - 1])) return std::nullopt;
            if (i < p.size()) {
                if (!is_separator(p[i])) return std::nullopt;
                ++i;
            }
            if (tokens.empty() || tokens.back().kind != Kind::any_components) {
                tokens.push_back(token(Kind::any_components));
            }
        } else if (c == U'[') {
            // The first character after "[" or "[!" belongs to the class even when it is "]".
            const bool negated = i + 1 < p.size() && p[i + 1] == U'!';
            const std::size_t body = i + (negated ? 2 : 1);
            if (body + 2 > p.size()) return std::nullopt;  // room for one member and the "]"
            const std::size_t close = p.find(U']', body + 1);
            if (close == std::u32string::npos) return std::nullopt;
            tokens.push_back(token(negated ? Kind::except : Kind::within, 0,
                                   class_ranges(std::u32string_view(p).substr(body, close - body))));
            i = close + 1;
        } else {
            tokens.push_back(token(Kind::literal, c));
            ++i;
        }
    }
    return WildcardPattern(std::move(tokens));
}

bool WildcardPattern::matches(std::string_view text) const {
    const std::u32string t = code_points(text);
    return match_from(tokens_, 0, t, 0, true) == Outcome::match;
}

}  // namespace vy
