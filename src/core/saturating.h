#pragma once
// Sums of numbers that come from outside (sizes in a manifest, lifetimes from the site): the largest value
// instead of a wrap to a small one.

#include <cstdint>
#include <limits>

namespace vy {

// a + b, the largest value when it does not fit.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace vy
