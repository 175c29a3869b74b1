#pragma once
// What a set of state parts is made from: a whole that holds every one of them (the application state).

#include <concepts>

namespace vy {

template <class Whole, class... Parts>
concept HoldsParts = (std::derived_from<Whole, Parts> && ...);

}  // namespace vy
