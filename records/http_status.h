#pragma once
// Status codes as the site texts show them: the code, a blank and its standard reason phrase.

#include <cstdint>
#include <string>
#include <string_view>

namespace vy {

// The standard reason phrase of a status code, or empty for a code that has none.
std::string_view reason_phrase(std::uint16_t status);
// "503 Service Unavailable"; "599 <unknown status code>" for a code without a phrase.
std::string status_with_reason(std::uint16_t status);

}  // namespace vy
