#pragma once
// What the page is told of a failure it draws in its own words: a fixed mark with the fields it is drawn
// with, in place of a text that names addresses and libcurl's words in English (the network's failures) or is
// in Russian alone (the launcher update's). The page shows its own text for each mark, in its own language;
// the whole chain goes to the log where the failure is answered.

#include "records/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vy {

// A site reply's `error` that stands for a mark: a request that got no reply (not sent, refused, name not
// resolved, TLS, timed out), and a reply whose status came but whose body could not be had (broke off, timed
// out, over its cap).
inline constexpr std::string_view no_reply_mark = "error sending request";
inline constexpr std::string_view reply_unread_mark = "error reading response body";

// Most bytes of a mark's text.
inline constexpr std::size_t failure_mark_text_limit = 4096;

struct FailureMark {
    std::string_view name;
    // The status of a reply that refused the request (mark "update_refused"); 0 for the other marks.
    std::uint16_t status = 0;
    // The launcher's own words, for a mark the page shows in Russian as the launcher says it (the folder and
    // the cause of "update_folder_unwritable"); empty for the other marks.
    std::string text = {};

    bool operator==(const FailureMark&) const = default;
};

// The mark of `error`'s kind when that kind has one and no text of the launcher's own wraps it.
std::optional<FailureMark> failure_mark(const Error& error);

// The mark as the rejection value the page reads: {"mark":"update_refused","status":404}; a text goes as
// "text", cut to the length any error text the page is given is cut to.
std::string failure_mark_json(const FailureMark& mark);

}  // namespace vy
