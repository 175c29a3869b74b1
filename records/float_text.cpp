#include "records/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace vy {
namespace {

// Lays out the shortest digits of `v`; `plain_max` and `plain_min` bound the decimal point position `kk`
// (the value is 0.d1d2.. x 10^kk) for which plain notation is used.
template <class T>
std::string layout(T v, int plain_max, int plain_min) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<size_t>(end - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    const int n = static_cast<int>(digits.size());
    const int kk = exponent + 1;  // digits before the decimal point
    if (kk >= n && kk <= plain_max) {
        out += digits;
        out.append(static_cast<size_t>(kk - n), '0');
        out += ".0";
    } else if (kk > 0 && kk <= plain_max) {
        out += digits.substr(0, static_cast<size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<size_t>(kk));
    } else if (kk > plain_min && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

}  // namespace

std::string shortest_float_text(float v) { return layout(v, 13, -6); }
std::string shortest_double_text(double v) { return layout(v, 16, -5); }

}  // namespace vy
