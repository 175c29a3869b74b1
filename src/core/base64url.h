#pragma once
// base64url without padding (the URL-safe alphabet of RFC 4648), the form in which binary values travel
// to and from the site.

#include <optional>
#include <string>
#include <string_view>

namespace vy {

std::string base64url_encode(std::string_view bytes);
// Strict: nothing for a character outside the alphabet, "=" anywhere, a length that no encoding has, or a
// last character whose unused bits are not zero.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace vy
