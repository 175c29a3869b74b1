#pragma once
// Shell-style wildcard patterns for the manifest's critical-file list, matched against manifest paths.
// Case-sensitive, over Unicode code points: "?" one character, "*" any run, "[...]" / "[!...]" a class
// with "a-z" ranges, and "**" as a whole component any number of components; "*" and "?" also match
// separators. As with manifest paths everywhere, "/" and "\" both separate and match each other.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

class WildcardPattern {
public:
    // Nothing for a malformed pattern: "**" inside a component, three or more "*" in a row, a "["
    // without its "]".
    static std::optional<WildcardPattern> parse(std::string_view pattern);

    bool matches(std::string_view text) const;

    // The compiled form, for the matcher.
    struct Range {
        char32_t first;
        char32_t last;
    };
    enum class Kind { literal, any_char, any_run, any_components, within, except };
    struct Token {
        Kind kind;
        char32_t literal = 0;
        std::vector<Range> ranges;  // within / except; a single character is a range of one
    };

private:
    explicit WildcardPattern(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
    std::vector<Token> tokens_;
};

}  // namespace vy
