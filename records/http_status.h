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
// What a refused reply is told as: `what`, a blank and the status with its reason ("обновление: HTTP 404 Not
// Found"). The status stands in the text itself, since only the outermost text reaches the page.
std::string refused_status(std::string_view what, std::uint16_t status);

}  // namespace vy
