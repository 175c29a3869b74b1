#pragma once
// The texts the device key signs: lines joined by single line feeds, no line feed at the end, the first
// line a fixed tag naming what is signed.

#include "platform/keystore.h"
#include "src/core/configuration.h"
#include "src/net/services.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace vy {

std::string signed_text(std::initializer_list<std::string_view> lines);

// Where the device key is kept: the configuration folder.
platform::KeyStoreLocation device_key_location(const Configuration& state);

// Whole Unix seconds of the state's clock; 0 before 1970.
std::uint64_t unix_now(const Services& state);

}  // namespace vy
