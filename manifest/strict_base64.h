#pragma once
// Standard-alphabet Base64 ("+", "/") as the release signatures are written: "=" padding required and
// canonical, no stray bits in the last symbol, nothing else tolerated (no white space, no line breaks).

#include "records/error.h"

#include <string>
#include <string_view>

namespace vy {

// The decoded bytes, or an error whose text names the first fault:
// "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {symbols}",
// "Invalid last symbol {byte}, offset {offset}." or "Invalid padding".
Result<std::string> decode_base64_strict(std::string_view text);

}  // namespace vy
