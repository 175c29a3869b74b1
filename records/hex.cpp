/*
 * Writes bytes as lowercase hex, high half first; both to_hex forms end in push_hex, which appends
 * and keeps what the string already holds.
 */
#include "records/hex.h"

namespace vy {

void push_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // 0x3a gives '3' here, then 'a'.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    push_hex(out, bytes);
    return out;
}

std::string to_hex(std::string_view bytes) {
    return to_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace vy
