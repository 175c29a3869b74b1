#include "src/net/failure_mark.h"

#include "records/json_writer.h"

namespace vy {

std::optional<FailureMark> failure_mark(const Error& error) {
    // A kind kept from the source under a text of the launcher's own ("чтение подписи") leaves that text:
    // it is the client's text alone that the page must not show.
    if (error.source() != nullptr && error.source()->kind() == error.kind()) return std::nullopt;
    switch (error.kind()) {
        case ErrorKind::no_reply: return FailureMark{"no_reply"};
        case ErrorKind::reply_unread: return FailureMark{"reply_unread"};
        case ErrorKind::download_broke_off: return FailureMark{"download_broke_off"};
        case ErrorKind::update_refused: return FailureMark{"update_refused", error.http_status()};
        case ErrorKind::update_unreachable: return FailureMark{"update_unreachable"};
        case ErrorKind::update_broke_off: return FailureMark{"update_broke_off"};
        case ErrorKind::update_unsigned: return FailureMark{"update_unsigned"};
        case ErrorKind::update_invalid: return FailureMark{"update_invalid"};
        case ErrorKind::update_mismatch: return FailureMark{"update_mismatch"};
        case ErrorKind::update_unwritable: return FailureMark{"update_unwritable"};
        case ErrorKind::update_folder_unwritable:
            return FailureMark{"update_folder_unwritable", 0, error.display()};
        case ErrorKind::update_unavailable: return FailureMark{"update_unavailable"};
        default: return std::nullopt;
    }
}

std::string failure_mark_json(const FailureMark& mark) {
    std::string out = "{\"mark\":" + json::quote(mark.name);
    if (mark.status != 0) out += ",\"status\":" + std::to_string(mark.status);
    if (!mark.text.empty()) out += ",\"text\":" + json::quote(excerpt(mark.text, failure_mark_text_limit));
    return out + "}";
}

}  // namespace vy
