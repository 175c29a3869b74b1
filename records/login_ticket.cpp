#include "records/login_ticket.h"

#include <algorithm>

namespace vy {

bool is_valid_ticket(std::string_view ticket) {
    if (ticket.size() != 16 || !ticket.starts_with("T-")) return false;
    return std::all_of(ticket.begin() + 2, ticket.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace vy
