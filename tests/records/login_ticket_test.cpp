#include "records/login_ticket.h"

#include <gtest/gtest.h>

namespace vy {
namespace {

TEST(LoginTicket, FormTable) {
    const struct {
        std::string ticket;
        bool valid;
    } cases[] = {
        {"T-0123456789abcd", true},
        {"T-ffffffffffffff", true},
        {"T-00000000000000", true},
        {"T-0123456789abcD", false},  // a capital hex digit
        {"t-0123456789abcd", false},
        {"T_0123456789abcd", false},
        {"T-0123456789abc", false},    // 13 digits
        {"T-0123456789abcde", false},  // 15 digits
        {"T-0123456 89abcd", false},
        {"T-0123456789abcg", false},
        {"", false},
        {"T-", false},
        {std::string("T-0123456789abc\0", 16), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_ticket(c.ticket), c.valid) << c.ticket;
}

}  // namespace
}  // namespace vy
