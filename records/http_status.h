#pragma once
// Status codes as the site texts show them: the code, a blank and its standard reason phrase.

#include "records/error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vy {

// The standard reason phrase of a status code, or empty for a code that has none.
std::string_view reason_phrase(std::uint16_t status);
// "503 Service Unavailable"; "599 <unknown status code>" for a code without a phrase.
std::string status_with_reason(std::uint16_t status);
// The failure of a reply whose status refused the request, the status as its field, told as `what`, a blank and
// the status with its reason ("обновление: HTTP 404 Not Found").
Error refused_status(std::string_view what, std::uint16_t status);

}  // namespace vy
