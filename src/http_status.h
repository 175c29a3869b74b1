#pragma once
// Standard reason phrases of HTTP status codes, from our own table, so that status texts shown to the user do
// not depend on what a server writes on its status line.

#include <optional>
#include <string>
#include <string_view>

namespace vy {

// The standard reason phrase of `code` ("Service Unavailable" for 503), or none for a code without one.
std::optional<std::string_view> reason_phrase(int code);

// "{code} {phrase}" ("503 Service Unavailable"); "{code} <unknown status code>" for a code without a phrase.
std::string status_text(int code);

}  // namespace vy
