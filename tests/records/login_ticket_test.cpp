/*
 * Pins the form of a login ticket, T- and 14 lowercase hex digits, and the rule for logins, then
 * the two filters that apply them to lists of pairs. The filters drop bad entries silently and
 * return the rest ordered by login.
 */
#include "records/login_ticket.h"

#include <gtest/gtest.h>

namespace vy {
namespace {

// The last row passes its length explicitly to keep the NUL byte: it has the right 16 characters,
// and only the NUL in the last digit's place makes it invalid.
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

// The ticket is well formed in every row, so the login alone decides; 32 characters pass and 33 do
// not. The check after the loop turns this round with a good login and a bad ticket.
TEST(LoginTicket, LoginRuleKeepsOnlyWellFormedPairs) {
    const std::string ticket = "T-0123456789abcd";
    const struct {
        std::string login;
        bool kept;
    } cases[] = {
        {"Hero_1-x", true},
        {std::string(32, 'a'), true},
        {std::string(33, 'a'), false},
        {"", false},
        {"he.ro", false},
        {"he@ro", false},
        {"he ro", false},
        {"\xd0\xb3\xd0\xb5\xd1\x80\xd0\xbe\xd0\xb9", false},  // Cyrillic
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_login_ticket(c.login, ticket), c.kept) << c.login;
    EXPECT_FALSE(is_valid_login_ticket("hero", "T-0123456789abcD"));
}

TEST(LoginTicket, ReplyFilteringOrdersByLoginAndDropsBadEntries) {
    // Gamma falls out for its ticket and bad.login for its dot.
    const auto tickets = valid_tickets({{"beta", "T-00000000000002"},
                                        {"alpha", "T-00000000000001"},
                                        {"bad.login", "T-00000000000003"},
                                        {"gamma", "T-BAD"}});
    const std::vector<std::pair<std::string, std::string>> want_tickets = {{"alpha", "T-00000000000001"},
                                                                           {"beta", "T-00000000000002"}};
    EXPECT_EQ(tickets, want_tickets);

    // A time is kept for a valid login even without a ticket; zero and negative times are dropped.
    const auto times = valid_ticket_times({{"alpha", 0}, {"beta", 5}, {"gamma", -3}, {"delta", 7}, {"no way", 9}});
    // "no way" has a positive time but is dropped for the space in its login.
    const std::vector<std::pair<std::string, std::int64_t>> want_times = {{"beta", 5}, {"delta", 7}};
    EXPECT_EQ(times, want_times);
}

}  // namespace
}  // namespace vy
