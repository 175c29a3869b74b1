#pragma once
// Lower-case hexadecimal text of bytes, shared by signed texts and digests.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vy {

// Appends two lower-case digits per byte to `out`.
void push_hex(std::string& out, std::span<const std::uint8_t> bytes);
std::string to_hex(std::span<const std::uint8_t> bytes);
std::string to_hex(std::string_view bytes);

}  // namespace vy
