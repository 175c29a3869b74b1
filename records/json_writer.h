#pragma once
// Writes JSON in a fixed key order, in the compact form (no whitespace) or the file form (two-blank indent,
// an empty object as "{}"). Records with declared field lists write themselves through it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vy::json {

class Writer {
public:
    explicit Writer(bool pretty = false) : pretty_(pretty) {}

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view k);

    Writer& string(std::string_view s);  // `s` must be valid UTF-8
    Writer& boolean(bool b);
    Writer& number(std::uint64_t n);
    Writer& number(std::int64_t n);
    Writer& number(float f);  // shortest text; a non-finite value is written as null
    Writer& number(double d);
    Writer& null();
    Writer& raw(std::string_view json);  // an already-formed JSON value

    // Convenience for key + value.
    template <class V>
    Writer& field(std::string_view k, const V& v) {
        key(k);
        return value(v);
    }
    Writer& value(const std::string& s) { return string(s); }
    Writer& value(std::string_view s) { return string(s); }
    Writer& value(const char* s) { return string(s); }
    Writer& value(bool b) { return boolean(b); }
    Writer& value(std::uint64_t n) { return number(n); }
    Writer& value(std::uint32_t n) { return number(static_cast<std::uint64_t>(n)); }
    Writer& value(std::uint16_t n) { return number(static_cast<std::uint64_t>(n)); }
    Writer& value(std::int64_t n) { return number(n); }
    Writer& value(int n) { return number(static_cast<std::int64_t>(n)); }
    Writer& value(float f) { return number(f); }
    Writer& value(double d) { return number(d); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void newline_indent();

    struct Level {
        bool first = true;
        bool is_object = false;
    };
    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
    bool pretty_;
};

// JSON string literal of `s` (quotes included), escaping quote, backslash and control characters only.
std::string quote(std::string_view s);

}  // namespace vy::json
