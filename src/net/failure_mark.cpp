#include "src/net/failure_mark.h"

namespace vy {

std::optional<std::string_view> failure_mark(const Error& error) {
    switch (error.kind()) {
        case ErrorKind::no_reply: return no_reply_mark;
        case ErrorKind::reply_unread: return reply_unread_mark;
        default: return std::nullopt;
    }
}

}  // namespace vy
