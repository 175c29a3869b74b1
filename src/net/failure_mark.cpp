#include "src/net/failure_mark.h"

namespace vy {

std::optional<std::string_view> failure_mark(const Error& error) {
    // A kind kept from the source under a text of the launcher's own ("чтение подписи") leaves that text:
    // it is the client's text alone that the page must not show.
    if (error.source() != nullptr && error.source()->kind() == error.kind()) return std::nullopt;
    switch (error.kind()) {
        case ErrorKind::no_reply: return no_reply_mark;
        case ErrorKind::reply_unread: return reply_unread_mark;
        default: return std::nullopt;
    }
}

}  // namespace vy
