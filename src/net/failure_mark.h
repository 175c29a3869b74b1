#pragma once
// What the page is told of a failure of the network's making: a fixed mark in place of the client's text,
// which names addresses and libcurl's words in English. The page shows its own text for each mark, in its
// own language; the whole chain goes to the log where the failure is answered.

#include "records/error.h"

#include <optional>
#include <string_view>

namespace vy {

// A request that got no reply (not sent, refused, name not resolved, TLS, timed out).
inline constexpr std::string_view no_reply_mark = "error sending request";
// A reply whose status came but whose body could not be had (broke off, timed out, over its cap).
inline constexpr std::string_view reply_unread_mark = "error reading response body";

// The mark of `error`'s kind when its text is the client's own; none when the failure is not the network's
// or a text of the launcher's wraps it.
std::optional<std::string_view> failure_mark(const Error& error);

}  // namespace vy
