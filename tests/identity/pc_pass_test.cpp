/*
 * Runs the launcher's pass, ticket and game-token calls against the fake site in SiteState,
 * checking the returned value and, where it matters, the requests the site recorded. A reply
 * scripted for a path produces a chosen answer; otherwise the site answers from its own state, so
 * accounts, ticket times and tokens must be set before the call that depends on them. Signed-in
 * tests call sign_in first and read the access token from the same state, since the session calls
 * take it as an argument.
 */
#include "src/identity/pc_pass.h"

#include "src/identity/access_token.h"
#include "src/identity/login_tickets.h"
#include "src/identity/signed_text.h"
#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

namespace vy {
namespace {

using testing::Reply;
using testing::TestSite;

// The accepted form is the exact prefix LP1. in capitals, then zero or more letters, digits, '-',
// '_' or '.', up to 600 bytes in total. The prefix takes 4 bytes, so 596 more reach the limit and
// 597 exceed it. Nothing is trimmed: a space at either end refuses the pass.
TEST(PcPass, FormTable) {
    const struct {
        std::string pass;
        bool valid;
    } cases[] = {
        {"LP1.", true},
        {"LP1.abc_DEF-09.x", true},
        {"LP1." + std::string(596, 'a'), true},   // 600 bytes
        {"LP1." + std::string(597, 'a'), false},  // 601 bytes
        {"lp1.abc", false},
        {"LP2.abc", false},
        {"LP1", false},
        {"LP1.a b", false},
        {"LP1.a+b", false},
        {"LP1.a/b", false},
        {"LP1.a=b", false},
        {"LP1.\xd0\xb6", false},
        {" LP1.abc", false},
        {"LP1.abc ", false},
    };
    for (const auto& c : cases) {
        auto result = validate_pc_pass(c.pass);
        EXPECT_EQ(result.ok(), c.valid) << c.pass;
        // An accepted pass comes back unchanged, and one text covers every refusal in the table.
        EXPECT_EQ(result ? *result : result.error().display(), result ? c.pass : std::string("неверный пропуск ПК"));
    }
}

// googletest builds a new fixture object for each test, so scripts and recorded requests do not
// carry over from one test to the next.
class PcPassSite : public ::testing::Test {
protected:
    SiteLink site() { return site_link(*s_.state, *s_.state); }
    platform::KeyStoreLocation keys() { return device_key_location(*s_.state); }
    testing::SiteState s_;
};

TEST_F(PcPassSite, AnonymousPassFailures) {
    const struct {
        std::string name;
        std::string path;
        Reply reply;
        std::string text;
        // Tells at which of the two requests a case stops. A challenge that fails must leave no
        // pass request behind, as there is no nonce to sign. The challenge is read as bare JSON
        // while the pass comes in an envelope, so an enveloped nonce counts as a failed challenge.
        bool pass_requested;
    } cases[] = {
        {"challenge 404", "/challenge", Reply::text(404, "no"), "номер запроса: HTTP 404 Not Found", false},
        {"challenge in an envelope", "/challenge", Reply::json(200, TestSite::ok_envelope(R"({"nonce":"n"})")),
         "error decoding response body", false},
        {"pass of the wrong form", "/launch-pass/anon", Reply::json(200, TestSite::ok_envelope(R"({"pass":"LP2.x"})")),
         "неверный пропуск ПК", true},
        {"pass refused", "/launch-pass/anon", Reply::json(403, TestSite::error_envelope("нет")), "нет", true},
    };
    for (const auto& c : cases) {
        // A new site for each case keeps the request count below to this case alone.
        testing::SiteState s;
        s.site.script(c.path, c.reply);
        auto pass = fetch_anon_pc_pass(site_link(*s.state, *s.state), device_key_location(*s.state));
        ASSERT_FALSE(pass.ok()) << c.name;
        EXPECT_EQ(pass.error().display(), c.text) << c.name;
        EXPECT_EQ(s.site.requests("/launch-pass/anon").size(), c.pass_requested ? 1u : 0u) << c.name;
    }
}

TEST_F(PcPassSite, AnonymousPassSignsTheChallenge) {
    // The fake site issues the pass only for a signature over its own nonce with the offered key.
    auto pass = fetch_anon_pc_pass(site(), keys());
    ASSERT_TRUE(pass.ok()) << pass.error().display();
    const auto body = nlohmann::json::parse(s_.site.requests("/launch-pass/anon")[0].body);
    // An exact count, so a field added to the request body fails here until the test is changed
    // with it.
    EXPECT_EQ(body.size(), 3u);
    EXPECT_FALSE(s_.site.requests("/challenge")[0].header("Authorization"));
    EXPECT_EQ(s_.site.requests("/challenge")[0].path, "/api/launcher/challenge");  // trailing "/" of the base dropped
}

// The caller tells failures apart by kind: 401 gives unauthorised, 503 gives unavailable, and a
// 200 with a malformed pass gives other. For the refusals, the text from the site's envelope
// becomes the error text.
TEST_F(PcPassSite, SessionPassKinds) {
    s_.sign_in();
    const std::string token = *current_access_token(*s_.state, {});
    const struct {
        Reply reply;
        SiteError error;
    } cases[] = {
        {Reply::json(401, TestSite::error_envelope("expired")), {SiteError::Kind::unauthorised, "expired"}},
        {Reply::json(503, TestSite::error_envelope("later")), {SiteError::Kind::unavailable, "later"}},
        {Reply::json(200, TestSite::ok_envelope(R"({"pass":"LP1.a b"})")),
         {SiteError::Kind::other, "неверный пропуск ПК"}},
    };
    for (const auto& c : cases) {
        s_.site.script("/launch-pass", c.reply);
        auto pass = fetch_session_pc_pass(site(), token);
        ASSERT_FALSE(pass.ok());
        EXPECT_EQ(pass.error(), c.error);
    }
    // Must stay ahead of the forged-token call, because back() is the latest request and that call
    // would add another.
    EXPECT_EQ(s_.site.requests("/launch-pass").back().header("Authorization"), "Bearer " + token);
    // A token the site does not know is refused as unauthorised.
    EXPECT_EQ(fetch_session_pc_pass(site(), "at-forged").error().kind, SiteError::Kind::unauthorised);
}

TEST_F(PcPassSite, TicketsAndTokensOverTheWire) {
    s_.sign_in();
    s_.site.add_game_account("alpha", "a");
    s_.site.add_game_account("beta", "b");
    s_.site.set_ticket_time("beta", 5);
    // A time of zero is left out of the result: below, times holds beta with 5 and nothing for
    // alpha.
    s_.site.set_ticket_time("alpha", 0);
    const std::string token = *current_access_token(*s_.state, {});

    auto none = fetch_login_tickets(site(), token, {});
    ASSERT_TRUE(none.ok()) << none.error().display();
    EXPECT_EQ(s_.site.requests("/login-tickets").back().body, R"({"saved":[]})");

    // Repeated logins are not merged, so ghost is rejected twice. The tickets need not follow the
    // order asked: beta is sent first, yet alpha leads the answer. Look a ticket up by its login,
    // not by its position.
    auto tickets = fetch_login_tickets(site(), token, {{"beta", "b"}, {"alpha", "a"}, {"ghost", "g"}, {"ghost", "g"}});
    ASSERT_TRUE(tickets.ok()) << tickets.error().display();
    ASSERT_EQ(tickets->tickets.size(), 2u);
    EXPECT_EQ(tickets->tickets[0].first, "alpha");
    EXPECT_EQ(tickets->rejected, (std::vector<std::string>{"ghost", "ghost"}));
    EXPECT_EQ(tickets->times, (std::vector<std::pair<std::string, std::int64_t>>{{"beta", 5}}));

    // A reply without the rejected and times fields is still accepted, and both read as empty.
    s_.site.script("/login-tickets", Reply::json(200, TestSite::ok_envelope(R"({"tickets":{}})")));
    auto bare = fetch_login_tickets(site(), token, {});
    ASSERT_TRUE(bare.ok());
    EXPECT_TRUE(bare->rejected.empty());
    EXPECT_TRUE(bare->times.empty());

    for (const std::string bad : {"T-0123456789ABCD", ""}) {
        s_.site.set_game_token(bad);
        auto game = fetch_game_token(site(), token, "alpha");
        ASSERT_FALSE(game.ok());
        EXPECT_EQ(game.error().display(), "Неверный формат токена входа / Invalid game token format");
    }
    EXPECT_EQ(s_.site.requests("/generate-token").back().body, R"({"account":"alpha"})");
    EXPECT_EQ(fetch_game_token(site(), token, "nobody").error().display(), "no such account");
}

TEST_F(PcPassSite, PasswordsGoOnlyToATrustedBase) {
    s_.sign_in();
    const std::string token = *current_access_token(*s_.state, {});
    // Taken after signing in, so requests made by that step are not counted. The equal count at
    // the end shows that none of the three calls reached the server.
    const std::size_t before = s_.site.request_count();
    const SiteLink untrusted = site_link(s_.state->http_client, s_.state->endpoints, s_.site.server().base_url());
    auto tickets = fetch_login_tickets(untrusted, token, {{"alpha", "secret-password"}});
    ASSERT_FALSE(tickets.ok());
    EXPECT_EQ(tickets.error().display(), "недоверенный api_base: " + s_.site.server().base_url());
    EXPECT_EQ(fetch_session_pc_pass(untrusted, token).error().kind, SiteError::Kind::other);
    EXPECT_FALSE(fetch_game_token(untrusted, token, "alpha").ok());
    EXPECT_EQ(s_.site.request_count(), before);
}

}  // namespace
}  // namespace vy
