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

}  // namespace vy
