#pragma once
// The strict reader behind every record that has a declared field list.
//
// Text is parsed once (nlohmann/json's SAX interface) into a value tree that keeps every object's keys in
// input order, repeated ones included, and the input offset where each value ended. Records are then read
// from that tree field by field in input order, so the first fault met in the text is the one reported,
// exactly as a streaming reader would: a wrong type ahead of a syntax error wins, a syntax error ahead of
// everything else wins. A tree built from an already parsed value (a command argument) reads the same way,
// without positions.

#include "records/error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vy::json {

struct Node {
    enum class Kind : std::uint8_t { null, boolean, unsigned_int, negative_int, floating, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double float_value = 0;
    std::string text;                    // a string's value; a floating number's lexeme
    std::vector<Node> items;             // array elements, or object values in input order
    std::vector<std::string> keys;       // object keys; one more than `items` when input broke off after a key
    std::vector<std::size_t> key_ends;   // input offset just past each key
    std::size_t end = 0;                 // input offset just past the value
    bool complete = true;                // false: the input broke off inside this container
};

// An error text, or nothing when the step succeeded.
using Failure = std::optional<std::string>;

// The deepest nesting of arrays and objects the reader takes.
inline constexpr std::size_t max_nesting_depth = 128;

// The most values (scalars, arrays and objects alike) one text may hold. The tree costs about 150 bytes a
// value, so a 4 MiB reply of "[0,0,...]" would otherwise become 300 MB; this many stays near 30 MB, and
// every real reply and file of the launcher holds far fewer.
inline constexpr std::size_t max_value_count = 200'000;

// "в JSON больше 200000 значений"
std::string too_many_values_text();

// Whether `text` nests arrays and objects more than `limit` levels deep; a look that recurses over nothing,
// for outside text that something recursive would otherwise meet first. Brackets inside strings do not count.
bool nests_deeper_than(std::string_view text, std::size_t limit);

class Document {
public:
    // Parses `bytes` as exactly one JSON value with only JSON whitespace around it.
    static Document parse(std::string_view bytes);
    // Wraps an already parsed value (no positions in error texts).
    static Document from_value(const nlohmann::json& value);

    // The value read, possibly partial when a syntax error ended reading; null when nothing was read.
    const Node* root() const { return has_root_ ? &root_ : nullptr; }
    // The syntax error that ended reading, with its position.
    const Failure& syntax_error() const { return syntax_error_; }
    // Reading ended because the text holds more than max_value_count values.
    bool too_many_values() const { return too_many_values_; }
    bool from_text() const { return from_text_; }

    // " at line L column C" for an input offset; empty for a document without source text.
    std::string at(std::size_t offset) const;

    // The standard error texts.
    std::string invalid_type(const Node& found, std::string_view expected) const;
    std::string invalid_value(const Node& found, std::string_view expected) const;
    std::string missing_field(std::string_view name, std::size_t offset) const;
    std::string duplicate_field(std::string_view name, std::size_t offset) const;
    std::string invalid_length(std::size_t count, std::string_view expected, std::size_t offset) const;
    std::string trailing_characters(std::size_t offset) const;

private:
    friend class TreeBuilder;
    std::string_view text_;
    Node root_;
    bool has_root_ = false;
    bool from_text_ = false;
    bool too_many_values_ = false;
    Failure syntax_error_;
};

// How a value was found, in the reader's wording: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Node& n);

// Value readers. Each writes `out` only on success.
Failure read_value(const Document& doc, const Node& n, std::string& out);    // "a string"
Failure read_value(const Document& doc, const Node& n, bool& out);           // "a boolean"
Failure read_value(const Document& doc, const Node& n, std::uint64_t& out);  // "u64"
Failure read_value(const Document& doc, const Node& n, std::uint16_t& out);  // "u16"
Failure read_value(const Document& doc, const Node& n, std::uint32_t& out);  // "u32"
Failure read_value(const Document& doc, const Node& n, std::int64_t& out);   // "i64"
// Any number, to the nearest 32-bit float; a value beyond the float range is refused.
Failure read_value(const Document& doc, const Node& n, float& out);

// A JSON array of elements read with their own reader; "a sequence".
template <class T>
Failure read_value(const Document& doc, const Node& n, std::vector<T>& out);
// null reads as absent; anything else as T.
template <class T>
Failure read_value(const Document& doc, const Node& n, std::optional<T>& out);
// A JSON object of values read with their own reader; a repeated key: the later entry wins. "a map".
template <class T>
Failure read_value(const Document& doc, const Node& n, std::map<std::string, T>& out);
// A JSON array whose elements are kept once each; "a sequence".
template <class T>
Failure read_value(const Document& doc, const Node& n, std::set<T>& out);

// A record's declared field list: name, whether a missing key is refused, and how the value is read
// into the record. A missing optional field keeps the value the record was constructed with.
// `required_in_array` marks an optional field without a default (an optional text that must still be
// given, as null or a value, in the array form, where only defaulted fields may be left off the end).
template <class R>
struct FieldSpec {
    std::string_view name;
    bool required;
    Failure (*read)(const Document&, const Node&, R&);
    bool required_in_array = false;
};

// Makes a FieldSpec entry from a member pointer.
template <auto Member, class R>
Failure read_member(const Document& doc, const Node& n, R& record) {
    return read_value(doc, n, record.*Member);
}

struct RecordShape {
    std::string_view expected;        // "struct LauncherConfig"
    std::string_view array_expected;  // "struct LauncherConfig with 16 elements"
};

// Reads a record in its object form or its array form.
template <class R>
Failure read_record(const Document& doc, const Node& n, R& out, std::span<const FieldSpec<R>> fields,
                    const RecordShape& shape);

// Reads a whole document's root with `read`, then refuses whatever syntax error remains
// (characters after the value).
template <class T, class F>
Failure read_document(const Document& doc, T& out, F&& read);

// Reads a whole document into a record R with its own `read_value`, as a Result.
template <class R>
Result<R> read_root(const Document& doc);

// ---------------------------------------------------------------------------------------------------------

namespace detail {
Failure broken_off(const Document& doc);
}

template <class T>
Failure read_value(const Document& doc, const Node& n, std::vector<T>& out) {
    if (n.kind != Node::Kind::array) return doc.invalid_type(n, "a sequence");
    std::vector<T> result;
    result.reserve(n.items.size());
    for (const Node& item : n.items) {
        T value{};
        if (Failure f = read_value(doc, item, value)) return f;
        result.push_back(std::move(value));
    }
    if (!n.complete) return detail::broken_off(doc);
    out = std::move(result);
    return std::nullopt;
}

template <class T>
Failure read_value(const Document& doc, const Node& n, std::optional<T>& out) {
    if (n.kind == Node::Kind::null) {
        out.reset();
        return std::nullopt;
    }
    T value{};
    if (Failure f = read_value(doc, n, value)) return f;
    out = std::move(value);
    return std::nullopt;
}

template <class T>
Failure read_value(const Document& doc, const Node& n, std::map<std::string, T>& out) {
    if (n.kind != Node::Kind::object) return doc.invalid_type(n, "a map");
    std::map<std::string, T> result;
    for (std::size_t i = 0; i < n.keys.size(); ++i) {
        if (i >= n.items.size()) return detail::broken_off(doc);
        T value{};
        if (Failure f = read_value(doc, n.items[i], value)) return f;
        result.insert_or_assign(n.keys[i], std::move(value));
    }
    if (!n.complete) return detail::broken_off(doc);
    out = std::move(result);
    return std::nullopt;
}

template <class T>
Failure read_value(const Document& doc, const Node& n, std::set<T>& out) {
    if (n.kind != Node::Kind::array) return doc.invalid_type(n, "a sequence");
    std::set<T> result;
    for (const Node& item : n.items) {
        T value{};
        if (Failure f = read_value(doc, item, value)) return f;
        result.insert(std::move(value));
    }
    if (!n.complete) return detail::broken_off(doc);
    out = std::move(result);
    return std::nullopt;
}

template <class R>
Failure read_record(const Document& doc, const Node& n, R& out, std::span<const FieldSpec<R>> fields,
                    const RecordShape& shape) {
    R record = out;
    if (n.kind == Node::Kind::object) {
        std::vector<bool> seen(fields.size(), false);
        for (std::size_t i = 0; i < n.keys.size(); ++i) {
            std::size_t field = fields.size();
            for (std::size_t f = 0; f < fields.size(); ++f) {
                if (fields[f].name == n.keys[i]) {
                    field = f;
                    break;
                }
            }
            if (field < fields.size() && seen[field]) return doc.duplicate_field(fields[field].name, n.key_ends[i]);
            if (i >= n.items.size()) return detail::broken_off(doc);
            if (field == fields.size()) {
                // An unknown key is skipped with its value, which still had to be well-formed.
                if (!n.items[i].complete) return detail::broken_off(doc);
                continue;
            }
            seen[field] = true;
            if (Failure f = fields[field].read(doc, n.items[i], record)) return f;
        }
        if (!n.complete) return detail::broken_off(doc);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (fields[f].required && !seen[f]) return doc.missing_field(fields[f].name, n.end);
        }
    } else if (n.kind == Node::Kind::array) {
        std::size_t i = 0;
        for (; i < n.items.size(); ++i) {
            if (i == fields.size()) {
                if (doc.from_text()) return doc.trailing_characters(n.items[i - 1].end + 1);
                return doc.invalid_length(n.items.size(), "fewer elements in array", n.end);
            }
            if (Failure f = fields[i].read(doc, n.items[i], record)) return f;
        }
        if (!n.complete) return detail::broken_off(doc);
        for (std::size_t f = i; f < fields.size(); ++f) {
            if (fields[f].required || fields[f].required_in_array) {
                return doc.invalid_length(f, shape.array_expected, n.end);
            }
        }
    } else {
        return doc.invalid_type(n, shape.expected);
    }
    out = std::move(record);
    return std::nullopt;
}

template <class T, class F>
Failure read_document(const Document& doc, T& out, F&& read) {
    const Node* root = doc.root();
    if (root == nullptr) return doc.syntax_error();
    T value = out;
    if (Failure f = read(doc, *root, value)) return f;
    if (doc.syntax_error()) return doc.syntax_error();
    out = std::move(value);
    return std::nullopt;
}

template <class R>
Result<R> read_root(const Document& doc) {
    R record{};
    if (Failure f = read_document(doc, record, [](const Document& d, const Node& n, R& r) { return read_value(d, n, r); })) {
        return Error(std::move(*f));
    }
    return record;
}

}  // namespace vy::json
