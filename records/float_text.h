#pragma once
// Shortest decimal text that reads back as the same binary value, laid out the way our JSON forms write
// numbers: plain notation inside a magnitude window (a whole value keeps ".0"), exponent notation outside.

#include <string>

namespace vy {

// Plain for 1e-6 <= |v| < 1e13 (and zero); otherwise "1e13", "1.5e-7".
std::string shortest_float_text(float v);
// The same layout for doubles, plain for 1e-5 <= |v| < 1e16; used when quoting a number in an error text.
std::string shortest_double_text(double v);

}  // namespace vy
