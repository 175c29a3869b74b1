#pragma once
// Table-driven checks of the record readers: each row is an input text and either the record it must
// give or the error it must fail with.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "records/error.h"
#include "records/strict_json.h"

namespace vy::testing {

// The reader's text without its " at line L column C" suffix.
inline std::string without_position(const std::string& text) {
    const auto at = text.find(" at line ");
    return at == std::string::npos ? text : text.substr(0, at);
}

template <class T>
struct ReadCase {
    std::string name;
    std::string text;
    std::optional<T> expected = {};  // none: reading must fail
    std::string error = {};          // the failure's text without its position; empty: any failure
};

template <class T, class Read>
void check_reads(const std::vector<ReadCase<T>>& cases, Read&& read) {
    for (const ReadCase<T>& c : cases) {
        SCOPED_TRACE(c.name);
        Result<T> r = read(c.text);
        if (c.expected) {
            ASSERT_TRUE(r.ok()) << r.error().display();
            EXPECT_TRUE(*r == *c.expected);
        } else {
            ASSERT_FALSE(r.ok());
            if (!c.error.empty()) {
                EXPECT_EQ(without_position(r.error().display()), c.error);
            }
        }
    }
}

// A payload record read from a whole text, as the envelope reads its `data`.
template <class T>
Result<T> read_payload(const std::string& text) {
    return json::read_root<T>(json::Document::parse(text));
}

}  // namespace vy::testing
