#pragma once
// The compact JSON text of a command's answer or an event's payload: one overload set, write_json,
// over every record written for the page, with lists as arrays and an absent optional as null.

#include "records/json_writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vy {

inline void write_json(json::Writer& w, const std::string& s) { w.string(s); }
inline void write_json(json::Writer& w, bool b) { w.boolean(b); }
inline void write_json(json::Writer& w, std::uint64_t n) { w.number(n); }
inline void write_json(json::Writer& w, std::nullptr_t) { w.null(); }
// A literal would silently become a bool.
void write_json(json::Writer& w, const char* s) = delete;

template <class T>
void write_json(json::Writer& w, const std::vector<T>& list) {
    w.begin_array();
    for (const T& item : list) write_json(w, item);
    w.end_array();
}

template <class T>
void write_json(json::Writer& w, const std::optional<T>& value) {
    if (value) {
        write_json(w, *value);
    } else {
        w.null();
    }
}

// A fresh compact text of one answer: write_json of the value.
template <class T>
std::string compact_json(const T& value) {
    json::Writer w;
    write_json(w, value);
    return w.take();
}

}  // namespace vy
