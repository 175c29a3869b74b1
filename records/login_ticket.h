#pragma once
// The form of one-time login tickets and game tokens: "T-" and 14 lower-case hexadecimal digits; and the
// filtering of the site's ticket reply down to well-formed logins, tickets and times.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vy {

// True for exactly 16 bytes, "T-" then 14 of 0-9 and a-f; capitals are refused.
bool is_valid_ticket(std::string_view ticket);
// 1 to 32 bytes of A-Z, a-z, 0-9, "-", "_".
bool is_valid_ticket_login(std::string_view login);
bool is_valid_login_ticket(std::string_view login, std::string_view ticket);

// What a ticket request gives: pairs in ascending byte order of the login.
struct LoginTickets {
    std::vector<std::pair<std::string, std::string>> tickets;
    std::vector<std::string> rejected;  // as the site sent it
    std::vector<std::pair<std::string, std::int64_t>> times;

    bool operator==(const LoginTickets&) const = default;
};

// The pairs whose login and ticket are well formed; others dropped without a word.
std::vector<std::pair<std::string, std::string>> valid_tickets(std::map<std::string, std::string> tickets);
// The pairs of a well-formed login and a time above 0.
std::vector<std::pair<std::string, std::int64_t>> valid_ticket_times(std::map<std::string, std::int64_t> times);

}  // namespace vy
