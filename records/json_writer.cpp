/*
 * Builds JSON text by appending to one string, while a stack of open containers decides where
 * commas, line breaks and indents go. Keys and values alike pass through before_value first, so
 * separators are placed in one spot. A key raises a flag that lets its value follow directly,
 * without a second comma. Begin and end calls have to balance, because an end call reads and pops
 * the top of the stack.
 */
#include "records/json_writer.h"

#include "records/float_text.h"

#include <cmath>
#include <cstdio>

namespace vy::json {

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (char ch : s) {
        // A plain char may be signed; without the cast the bytes of multi-byte UTF-8 would compare
        // below 0x20 and be escaped instead of copied.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

void Writer::newline_indent() {
    out_.push_back('\n');
    out_.append(levels_.size() * 2, ' ');
}

// In an array of 1 and 2, the 1 finds `first` set and gets no comma, and the 2 gets one. At the
// top level nothing is put in front.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (!level.first) out_.push_back(',');
    level.first = false;
    if (pretty_) newline_indent();
}

Writer& Writer::key(std::string_view k) {
    before_value();
    out_ += quote(k);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
    return *this;
}

Writer& Writer::begin_object() {
    before_value();
    out_.push_back('{');
    levels_.push_back({true, true});
    return *this;
}

Writer& Writer::begin_array() {
    before_value();
    out_.push_back('[');
    levels_.push_back({true, false});
    return *this;
}

Writer& Writer::end_object() {
    // `first` still set means that nothing was written inside, so the braces stay together.
    // Popping before the indent lines the closing brace up with the line that opened it.
    const bool empty = levels_.back().first;
    levels_.pop_back();
    if (pretty_ && !empty) newline_indent();
    out_.push_back('}');
    return *this;
}

Writer& Writer::end_array() {
    const bool empty = levels_.back().first;
    levels_.pop_back();
    if (pretty_ && !empty) newline_indent();
    out_.push_back(']');
    return *this;
}

Writer& Writer::string(std::string_view s) {
    before_value();
    out_ += quote(s);
    return *this;
}

Writer& Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

Writer& Writer::number(std::uint64_t n) {
    before_value();
    out_ += std::to_string(n);
    return *this;
}

Writer& Writer::number(std::int64_t n) {
    before_value();
    out_ += std::to_string(n);
    return *this;
}

Writer& Writer::number(float f) {
    before_value();
    out_ += std::isfinite(f) ? shortest_float_text(f) : "null";
    return *this;
}

Writer& Writer::number(double d) {
    before_value();
    out_ += std::isfinite(d) ? shortest_double_text(d) : "null";
    return *this;
}

Writer& Writer::null() {
    before_value();
    out_ += "null";
    return *this;
}

// The text goes in unescaped and keeps its own layout, even in the indented form.
Writer& Writer::raw(std::string_view json) {
    before_value();
    out_ += json;
    return *this;
}

}  // namespace vy::json
