#pragma once
// The form of one-time login tickets and game tokens: "T-" and 14 lower-case hexadecimal digits.

#include <string_view>

namespace vy {

// True for exactly 16 bytes, "T-" then 14 of 0-9 and a-f; capitals are refused.
bool is_valid_ticket(std::string_view ticket);

}  // namespace vy
