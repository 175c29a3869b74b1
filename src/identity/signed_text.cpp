/*
 * Builds the line-joined text for signing and supplies the device key's folder and the clock's
 * Unix seconds.
 */
#include "src/identity/signed_text.h"

#include <chrono>

namespace vy {

std::string signed_text(std::initializer_list<std::string_view> lines) {
    std::string text;
    bool first = true;
    for (std::string_view line : lines) {
        // A flag, not text.empty(), decides on the separator, so an empty first line keeps its
        // place: {"", "a"} gives "\na".
        if (!first) text += '\n';
        first = false;
        text += line;
    }
    return text;
}

platform::KeyStoreLocation device_key_location(const Configuration& state) {
    return platform::KeyStoreLocation{state.config_path.parent_path()};
}

std::uint64_t unix_now(const Services& state) {
    const auto since = state.clock->wall_now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A negative count would wrap to a huge number in the unsigned type.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace vy
