#pragma once
// The PC pass: a one-launch text the site issues and play writes into the game's ini file. Asked for with
// the session (an access token), or without one by signing the site's one-time challenge with the device
// key. Nothing here stores or logs a pass.

#include "records/error.h"
#include "records/site_envelope.h"
#include "src/identity/device.h"
#include "src/net/site_request.h"

#include <string>
#include <string_view>
#include <utility>

namespace vy {

inline constexpr std::string_view invalid_pc_pass_error = "неверный пропуск ПК";

// 4 to 600 bytes, "LP1." first, only A-Z a-z 0-9 "." "_" "-"; nothing trimmed.
Result<std::string> validate_pc_pass(std::string pass);

// "vellmora-anon-pass", nonce, x, y.
std::string anon_pass_message(std::string_view nonce, std::string_view x, std::string_view y);

// The device key's description and its signature over the anonymous pass text.
Result<std::pair<DeviceInfo, std::string>> sign_anon_pass(const platform::KeyStoreLocation& location,
                                                          std::string_view nonce);

Result<std::string> fetch_anon_pc_pass(const SiteLink& site, const platform::KeyStoreLocation& location);
// A pass of the wrong form is a SiteError of kind other with invalid_pc_pass_error.
SiteResult<std::string> fetch_session_pc_pass(const SiteLink& site, std::string_view access_token);

}  // namespace vy
