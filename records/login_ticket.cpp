/*
 * Checks logins and tickets byte by byte and filters maps of them into vectors that keep the map's
 * order. The filters use the same checks that callers can run on a single value.
 */
#include "records/login_ticket.h"

#include <algorithm>

namespace vy {

bool is_valid_ticket(std::string_view ticket) {
    // The length test also guards the iterator below: 16 bytes less the prefix of 2 leave the 14
    // digits to check.
    if (ticket.size() != 16 || !ticket.starts_with("T-")) return false;
    return std::all_of(ticket.begin() + 2, ticket.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_valid_ticket_login(std::string_view login) {
    if (login.empty() || login.size() > 32) return false;
    // Bytes of multi-byte UTF-8 fall in none of these ranges, so a Cyrillic login is refused.
    return std::all_of(login.begin(), login.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool is_valid_login_ticket(std::string_view login, std::string_view ticket) {
    return is_valid_ticket_login(login) && is_valid_ticket(ticket);
}

// std::map walks its keys in ascending byte order already.
std::vector<std::pair<std::string, std::string>> valid_tickets(std::map<std::string, std::string> tickets) {
    std::vector<std::pair<std::string, std::string>> kept;
    // The map is the function's own, so tickets can be moved out; its keys are const and are
    // copied.
    for (auto& [login, ticket] : tickets) {
        if (is_valid_login_ticket(login, ticket)) kept.emplace_back(login, std::move(ticket));
    }
    return kept;
}

std::vector<std::pair<std::string, std::int64_t>> valid_ticket_times(std::map<std::string, std::int64_t> times) {
    std::vector<std::pair<std::string, std::int64_t>> kept;
    for (const auto& [login, time] : times) {
        if (time > 0 && is_valid_ticket_login(login)) kept.emplace_back(login, time);
    }
    return kept;
}

}  // namespace vy
