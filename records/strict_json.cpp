/*
 * Parses JSON into a tree that keeps what strict readers need: key order, repeated keys, number
 * lexemes and the byte offset where each value ended. TreeBuilder receives nlohmann's SAX
 * callbacks and fills a Document, while CountingIterator tells it how far the parser has read. A
 * failed parse does not throw: the Document keeps its error text and the part of the tree built so
 * far, with unclosed containers marked incomplete. A Document can also be made from a parsed
 * value, and then its errors carry no position. The read_value overloads turn single nodes into
 * C++ values and return nothing on success or the error text.
 */
#include "records/strict_json.h"

#include "records/float_text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

namespace vy::json {
namespace {

// Deeper nesting is refused: the tree and its destruction are recursive.
constexpr std::size_t max_depth = max_nesting_depth;

// Counts the bytes the parser has taken, so each value knows where it ended.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The count lives outside the iterator because the parser works on its own copies; all of them
    // report to the same place. base stays at the start of the text while p moves.
    CountingIterator(const char* p, const char* base, std::size_t* consumed) : p_(p), base_(base), consumed_(consumed) {}
    reference operator*() const { return *p_; }
    CountingIterator& operator++() {
        // The count is recomputed as a distance from the start, not incremented, so it is right
        // whichever copy moved last.
        ++p_;
        *consumed_ = static_cast<std::size_t>(p_ - base_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& other) const { return p_ == other.p_; }
    bool operator!=(const CountingIterator& other) const { return p_ != other.p_; }

private:
    const char* p_;
    const char* base_;
    std::size_t* consumed_;
};

// Bytes that can occur in a JSON number; number_end uses this to see whether the last byte read
// still belongs to one.
bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Quotes text for error messages. Bytes from 0x80 up pass unchanged, so UTF-8 stays readable; the
// cast to unsigned char keeps them from looking negative and being escaped as control characters.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    static constexpr char digits[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out.push_back(digits[c >> 4]);
                    out.push_back(digits[c & 0x0f]);
                    out += "}";
                } else {
                    out.push_back(ch);
                }
        }
    }
    out += "\"";
    return out;
}

}  // namespace

// The wording without a position; add appends where the limit was passed.
std::string too_many_values_text() { return "в JSON больше " + std::to_string(max_value_count) + " значений"; }

// Builds the tree from parser callbacks, where returning false stops the parse. stack_ holds
// pointers to the open containers, outermost first. They stay valid because new items go only to
// the innermost one, so no vector that holds an open container grows meanwhile. It writes the
// Document's private members and so cannot be local to this file's unnamed namespace.
class TreeBuilder {
public:
    TreeBuilder(Document& doc, const std::size_t& consumed) : doc_(doc), consumed_(consumed) {}

    bool null() { return add(Node{}, consumed_); }
    bool boolean(bool b) {
        Node n;
        n.kind = Node::Kind::boolean;
        n.boolean = b;
        return add(std::move(n), consumed_);
    }
    // The parser uses this callback for numbers with a minus sign, so zero can only have been
    // written "-0".
    bool number_integer(std::int64_t v) {
        Node n;
        if (v == 0) {
            // "-0" is not an integer for the readers: it is the float -0.0.
            n.kind = Node::Kind::floating;
            n.float_value = -0.0;
            n.text = "-0";
        } else {
            n.kind = Node::Kind::negative_int;
            n.negative_value = v;
        }
        return add(std::move(n), number_end());
    }
    bool number_unsigned(std::uint64_t v) {
        Node n;
        n.kind = Node::Kind::unsigned_int;
        n.unsigned_value = v;
        return add(std::move(n), number_end());
    }
    // Integers beyond 64 bits also arrive here: 18446744073709551616 becomes a float, and the
    // integer readers refuse it as the wrong type. The lexeme is kept so that a float can later be
    // read without going through double.
    bool number_float(double v, const std::string& lexeme) {
        Node n;
        n.kind = Node::Kind::floating;
        n.float_value = v;
        n.text = lexeme;
        return add(std::move(n), number_end());
    }
    // Moving the text out avoids a copy; the parser does not need it after the callback.
    bool string(std::string& s) {
        Node n;
        n.kind = Node::Kind::string;
        n.text = std::move(s);
        return add(std::move(n), consumed_);
    }
    // JSON text has no binary values; the SAX interface demands the method all the same.
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Node::Kind::object); }
    // Keys and items are parallel lists, and a repeated key is stored again, not merged. If the
    // text breaks off between a key and its value, keys is one longer than items, so an index into
    // keys need not be valid for items.
    bool key(std::string& k) {
        Node* top = stack_.back();
        top->keys.push_back(std::move(k));
        top->key_ends.push_back(consumed_);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Node::Kind::array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string& /*last_token*/, const nlohmann::detail::exception& ex) {
        // A finished root with nothing open means the error lies in what follows it, as in "1 x".
        if (doc_.has_root_ && stack_.empty()) {
            fail(doc_.trailing_characters(position));
            return false;
        }
        std::string message = ex.what();
        // Drop nlohmann's "[json.exception...] parse error at line L, column C: " prefix; ours follows the text.
        if (const std::size_t colon = message.find(": "); colon != std::string::npos) message.erase(0, colon + 2);
        // Both tests are needed: the parser's message may quote input that itself contains the
        // words "end of input".
        if (position >= doc_.text_.size() && message.find("end of input") != std::string::npos) {
            message = "EOF while parsing a value";
        }
        fail(message + doc_.at(position));
        return false;
    }

    // Called when the parser stopped because a callback refused (nesting too deep).
    void finish_refused() {
        // An error already recorded by add or open is more exact and must not be overwritten.
        if (!doc_.syntax_error_) fail("recursion limit exceeded" + doc_.at(consumed_));
    }

private:
    // For "12," the comma has been read, so the count is 3 and the end is 2. For "12" at the end
    // of input the last byte read is a digit and the count 2 stands.
    std::size_t number_end() const {
        // The parser reads one byte past a number before it reports it, unless the input ended.
        if (consumed_ > 0 && consumed_ <= doc_.text_.size() && !is_number_char(doc_.text_[consumed_ - 1])) {
            return consumed_ - 1;
        }
        return consumed_;
    }

    bool add(Node&& n, std::size_t end) {
        // Scalars and containers both count, keys do not. The separate flag lets a caller tell
        // this limit from bad syntax.
        if (++values_ > max_value_count) {
            doc_.too_many_values_ = true;
            fail(too_many_values_text() + doc_.at(end));
            return false;
        }
        // For a container this is only the offset after its opening bracket; close replaces it.
        n.end = end;
        if (stack_.empty()) {
            doc_.root_ = std::move(n);
            doc_.has_root_ = true;
        } else {
            stack_.back()->items.push_back(std::move(n));
        }
        return true;
    }

    bool open(Node::Kind kind) {
        // Checked before anything is added, so at most max_depth containers are open at once.
        if (stack_.size() >= max_depth) {
            fail("recursion limit exceeded" + doc_.at(consumed_));
            return false;
        }
        Node n;
        n.kind = kind;
        if (!add(std::move(n), consumed_)) return false;
        // The pointer must be to the node's place in the tree, taken after add has moved it there;
        // the local n is spent by now.
        stack_.push_back(stack_.empty() ? &doc_.root_ : &stack_.back()->items.back());
        return true;
    }

    bool close() {
        stack_.back()->end = consumed_;
        stack_.pop_back();
        return true;
    }

    void fail(std::string text) {
        doc_.syntax_error_ = std::move(text);
        // Only containers still open are incomplete; those already closed can still be read in
        // full.
        for (Node* open : stack_) open->complete = false;
    }

    Document& doc_;
    const std::size_t& consumed_;
    std::vector<Node*> stack_;
    std::size_t values_ = 0;
};

// Check syntax_error on the result: a Document is returned in either case, possibly with a partial
// root or none.
Document Document::parse(std::string_view bytes) {
    Document doc;
    doc.text_ = bytes;
    doc.from_text_ = true;
    // A byte-order mark is not whitespace; the parser would skip it silently.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        doc.syntax_error_ = "expected value" + doc.at(1);
        return doc;
    }
    // Declared before the builder and the iterators, which refer to it throughout the parse.
    std::size_t consumed = 0;
    TreeBuilder builder(doc, consumed);
    CountingIterator first(bytes.data(), bytes.data(), &consumed);
    CountingIterator last(bytes.data() + bytes.size(), bytes.data(), &consumed);
    // The final true makes the parser demand the end of input after the root, so trailing text is
    // an error.
    const bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
    if (!ok) builder.finish_refused();
    return doc;
}

namespace {

// Copies a parsed value into the node form. The source objects hold no repeated keys and iterate
// in their own key order, so neither duplicates nor the original text order can show up here.
Node convert(const nlohmann::json& v, std::size_t depth, bool& too_deep) {
    Node n;
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::null:
        case T::discarded:
        case T::binary: break;
        case T::boolean:
            n.kind = Node::Kind::boolean;
            n.boolean = v.get<bool>();
            break;
        case T::number_unsigned:
            n.kind = Node::Kind::unsigned_int;
            n.unsigned_value = v.get<std::uint64_t>();
            break;
        case T::number_integer: {
            const auto i = v.get<std::int64_t>();
            // A signed but non-negative integer is stored as unsigned, as the parser would report
            // it, so 5 reads the same from either source.
            if (i >= 0) {
                n.kind = Node::Kind::unsigned_int;
                n.unsigned_value = static_cast<std::uint64_t>(i);
            } else {
                n.kind = Node::Kind::negative_int;
                n.negative_value = i;
            }
            break;
        }
        case T::number_float:
            // text stays empty because there is no lexeme; the float reader falls back to the
            // double.
            n.kind = Node::Kind::floating;
            n.float_value = v.get<double>();
            break;
        case T::string:
            n.kind = Node::Kind::string;
            n.text = v.get<std::string>();
            break;
        case T::array:
        case T::object:
            n.kind = v.is_array() ? Node::Kind::array : Node::Kind::object;
            // The container at the limit is left empty and the flag raised; its siblings are still
            // converted.
            if (depth >= max_depth) {
                too_deep = true;
                break;
            }
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (v.is_object()) {
                    n.keys.push_back(it.key());
                    // A placeholder that keeps key_ends as long as keys; no offsets exist without
                    // a source text.
                    n.key_ends.push_back(0);
                }
                n.items.push_back(convert(*it, depth + 1, too_deep));
            }
            break;
    }
    return n;
}

}  // namespace

Document Document::from_value(const nlohmann::json& value) {
    Document doc;
    bool too_deep = false;
    doc.root_ = convert(value, 0, too_deep);
    doc.has_root_ = true;
    // The error text is the sign that the tree was cut, since the root is present either way.
    if (too_deep) doc.syntax_error_ = "recursion limit exceeded";
    return doc;
}

std::string Document::at(std::size_t offset) const {
    if (!from_text_) return {};
    offset = std::min(offset, text_.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

std::string Document::invalid_type(const Node& found, std::string_view expected) const {
    return "invalid type: " + describe(found) + ", expected " + std::string(expected) + at(found.end);
}

// For a value of a fitting kind but outside the range: 70000 read as u16 gives "invalid value:
// integer `70000`, expected u16". A text there would be an invalid type instead.
std::string Document::invalid_value(const Node& found, std::string_view expected) const {
    return "invalid value: " + describe(found) + ", expected " + std::string(expected) + at(found.end);
}

std::string Document::missing_field(std::string_view name, std::size_t offset) const {
    return "missing field `" + std::string(name) + "`" + at(offset);
}

std::string Document::duplicate_field(std::string_view name, std::size_t offset) const {
    return "duplicate field `" + std::string(name) + "`" + at(offset);
}

std::string Document::invalid_length(std::size_t count, std::string_view expected, std::size_t offset) const {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected) + at(offset);
}

std::string Document::trailing_characters(std::size_t offset) const { return "trailing characters" + at(offset); }

std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::Kind::null: return "null";
        case Node::Kind::boolean: return n.boolean ? "boolean `true`" : "boolean `false`";
        case Node::Kind::unsigned_int: return "integer `" + std::to_string(n.unsigned_value) + "`";
        case Node::Kind::negative_int: return "integer `" + std::to_string(n.negative_value) + "`";
        // Printed from the double, not from the lexeme, so the digits may differ from those in the
        // input.
        case Node::Kind::floating: return "floating point `" + shortest_double_text(n.float_value) + "`";
        case Node::Kind::string: return "string " + debug_quoted(excerpt(n.text));
        case Node::Kind::array: return "sequence";
        case Node::Kind::object: return "map";
    }
    return "value";
}

namespace detail {
// For reading a container that was cut short: the syntax error that cut it is reported if there is
// one, not a follow-on complaint about its contents.
Failure broken_off(const Document& doc) {
    if (doc.syntax_error()) return doc.syntax_error();
    return std::string("EOF while parsing a value");
}
}  // namespace detail

// Like the other scalar readers here, it leaves `out` untouched on failure.
Failure read_value(const Document& doc, const Node& n, std::string& out) {
    if (n.kind != Node::Kind::string) return doc.invalid_type(n, "a string");
    out = n.text;
    return std::nullopt;
}

Failure read_value(const Document& doc, const Node& n, bool& out) {
    if (n.kind != Node::Kind::boolean) return doc.invalid_type(n, "a boolean");
    out = n.boolean;
    return std::nullopt;
}

// No conversion between kinds takes place: 1.0 and "-0" are floats in the tree and are refused. A
// negative integer is reported as a bad value, not a bad type.
Failure read_value(const Document& doc, const Node& n, std::uint64_t& out) {
    if (n.kind == Node::Kind::negative_int) return doc.invalid_value(n, "u64");
    if (n.kind != Node::Kind::unsigned_int) return doc.invalid_type(n, "u64");
    out = n.unsigned_value;
    return std::nullopt;
}

Failure read_value(const Document& doc, const Node& n, std::uint16_t& out) {
    if (n.kind == Node::Kind::negative_int) return doc.invalid_value(n, "u16");
    if (n.kind != Node::Kind::unsigned_int) return doc.invalid_type(n, "u16");
    if (n.unsigned_value > std::numeric_limits<std::uint16_t>::max()) return doc.invalid_value(n, "u16");
    out = static_cast<std::uint16_t>(n.unsigned_value);
    return std::nullopt;
}

Failure read_value(const Document& doc, const Node& n, std::uint32_t& out) {
    if (n.kind == Node::Kind::negative_int) return doc.invalid_value(n, "u32");
    if (n.kind != Node::Kind::unsigned_int) return doc.invalid_type(n, "u32");
    if (n.unsigned_value > std::numeric_limits<std::uint32_t>::max()) return doc.invalid_value(n, "u32");
    out = static_cast<std::uint32_t>(n.unsigned_value);
    return std::nullopt;
}

Failure read_value(const Document& doc, const Node& n, std::int64_t& out) {
    if (n.kind == Node::Kind::negative_int) {
        out = n.negative_value;
        return std::nullopt;
    }
    if (n.kind != Node::Kind::unsigned_int) return doc.invalid_type(n, "i64");
    // 9223372036854775807 is the largest value accepted; one more would not survive the cast
    // below.
    if (n.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return doc.invalid_value(n, "i64");
    }
    out = static_cast<std::int64_t>(n.unsigned_value);
    return std::nullopt;
}

Failure read_value(const Document& doc, const Node& n, float& out) {
    float value = 0;
    switch (n.kind) {
        case Node::Kind::unsigned_int: value = static_cast<float>(n.unsigned_value); break;
        case Node::Kind::negative_int: value = static_cast<float>(n.negative_value); break;
        case Node::Kind::floating: {
            // Straight from the lexeme: the nearest float, not the float nearest to the nearest double.
            const std::string& lex = n.text;
            // The lexeme 1.0000000596046447753906251 shows the difference: it reads as about
            // 1.00000012, but its nearest double lies exactly between two floats and would round
            // down to 1.
            auto [ptr, ec] = std::from_chars(lex.data(), lex.data() + lex.size(), value);
            if (lex.empty() || ec == std::errc::result_out_of_range || ptr != lex.data() + lex.size()) {
                // Used without a lexeme and for magnitudes a float cannot hold: 1e-50 becomes 0
                // and is accepted, 1e39 becomes infinity and is refused below.
                value = static_cast<float>(n.float_value);
            }
            break;
        }
        default: return doc.invalid_type(n, "f32");
    }
    // A value beyond the float range could not be written back and would make the record unreadable.
    if (!std::isfinite(value)) return doc.invalid_value(n, "a finite f32");
    out = value;
    return std::nullopt;
}

// Scans raw text for nesting without building a tree or recursing. Bracket kinds are not matched
// against each other, so the answer says nothing about whether the text is valid JSON.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped byte, so that \" does not end the string and brackets after it
                // are not counted.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With limit 1, "[[1]]" stops at the second bracket; with limit 2 it passes. The depth
            // test on closing brackets keeps a stray one from wrapping the unsigned counter.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace vy::json
