#pragma once
// Device-code sign-in: the player confirms a short code in the browser while the page polls; every poll
// offers the PC's device key so that the session the site hands out is bound to this PC. The session token
// is stored and published here and never reaches the page.

#include "records/command_args.h"
#include "records/error.h"
#include "records/site_payloads.h"
#include "src/identity/device.h"
#include "src/identity/session_parts.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vy {

// "vellmora-device-register", secret, x, y.
std::string device_registration_message(std::string_view secret, std::string_view x, std::string_view y);

// The device key's description and its signature over the registration text.
Result<std::pair<DeviceInfo, std::string>> register_device(const platform::KeyStoreLocation& location,
                                                           std::string secret);

// {"device","device_sig","secret"} with the binding, {"secret"} without.
std::string poll_body(std::string_view secret, const std::optional<std::pair<DeviceInfo, std::string>>& binding);

// "секрет входа содержит перевод строки": such a secret would shift the lines of the signed text.
inline constexpr std::string_view secret_line_feed_error = "секрет входа содержит перевод строки";

Result<StartData> auth_begin(const Services& services, Configuration& configuration);
Result<PollData> auth_poll(SessionParts parts, const AuthPollArgs& args);
Result<std::optional<Me>> auth_me(SessionParts parts);
Result<void> auth_logout(SessionParts parts);

}  // namespace vy
