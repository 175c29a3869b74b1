#include "records/error.h"

namespace vy {

std::string Error::chain() const {
    std::string out = text_;
    for (const Error* e = source(); e != nullptr; e = e->source()) {
        out += ": ";
        out += e->text_;
    }
    return out;
}

std::string excerpt(std::string_view text, std::size_t most) {
    if (text.size() <= most) return std::string(text);
    std::size_t cut = most;
    // Back up over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "…";
}

}  // namespace vy
