/*
 * Runs the server_status and ping_server commands against a fake site, and the ping also against
 * local TCP ports. Every test builds its own SiteState, sets the site's reply or the ping target
 * before the call, and then compares the exact JSON or rejection text. Where the route matters
 * too, the requests recorded by the site show whether it was asked, by which method and without a
 * token. Some ping tests call ping directly, because the clock and the deadlines can be passed in
 * only there.
 */
#include "src/site/server_status.h"

#include "src/app/app_state.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/tcp_listener.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vy {
namespace {

using testing::Reply;

// The answer is compared as text, so the order of the keys and their snake_case spelling count as
// well as the values. Valid JSON of another shape gives an empty list, not an error. An element
// that is not an object still takes its place in the list, filled with defaults.
TEST(ServerStatus, ServersOfTheStatusDocument) {
    // The given offline (1) and tradersOffline (3) must come through unchanged. In the second case
    // below both are absent while traders is 7, and both come out as 7. The spaces around the name
    // are kept, and startedAt is too large for 32 bits, so a narrowed value would not match.
    const std::string full =
        R"({"id":"main","name":" Vellmora ","online":true,"players":12,"offline":1,"traders":7,"tradersLive":4,)"
        R"("tradersOffline":3,"max":500,"startedAt":1700000000123})";
    const struct {
        std::string name;
        std::string body;
        std::string answer;
    } cases[] = {
        {"a full server", R"({"servers":[)" + full + "]}",
         R"([{"id":"main","name":" Vellmora ","online":true,"players":12,"offline":1,"traders":7,"traders_live":4,)"
         R"("traders_offline":3,"max":500,"started_at":1700000000123}])"},
        {"site order kept, odd element kept", R"({"servers":[{"id":"b"},"x",{"id":"a","traders":7}]})",
         R"([{"id":"b","name":"","online":false,"players":0,"offline":0,"traders":0,"traders_live":0,)"
         R"("traders_offline":0,"max":0,"started_at":0},)"
         R"({"id":"","name":"","online":false,"players":0,"offline":0,"traders":0,"traders_live":0,)"
         R"("traders_offline":0,"max":0,"started_at":0},)"
         R"({"id":"a","name":"","online":false,"players":0,"offline":7,"traders":7,"traders_live":0,)"
         R"("traders_offline":7,"max":0,"started_at":0}])"},
        {"empty list", R"({"servers":[]})", "[]"},
        {"servers an object", R"({"servers":{"id":"main"}})", "[]"},
        {"top-level array", R"([{"id":"main"}])", "[]"},
        {"no servers key", R"({"ok":true})", "[]"},
        {"a bare number", "7", "[]"},
    };
    // A new state for each case keeps the reply of one case from reaching the next.
    for (const auto& c : cases) {
        testing::SiteState s;
        s.site.set_status_reply(Reply::json(200, c.body));
        const auto answer = s.call("server_status");
        EXPECT_TRUE(answer.ok) << c.name;
        EXPECT_EQ(answer.json, c.answer) << c.name;
    }
}

TEST(ServerStatus, Failures) {
    // The status decides before the body: the 503 case carries a valid server list and still fails
    // with the status text. With a 200 the whole body must be one JSON document, so a valid
    // beginning followed by " x" is an error too.
    const struct {
        std::string name;
        Reply reply;
        std::string text;
    } cases[] = {
        {"404", Reply::json(404, R"({"servers":[]})"), "status HTTP 404 Not Found"},
        {"503 whatever the body", Reply::json(503, R"({"servers":[{"id":"main"}]})"),
         "status HTTP 503 Service Unavailable"},
        {"unknown status", Reply::json(599, "{}"), "status HTTP 599 <unknown status code>"},
        {"HTML", Reply::text(200, "<html>busy</html>", "text/html"), "error decoding response body"},
        {"JSON then junk", Reply::json(200, R"({"servers":[]} x)"), "error decoding response body"},
    };
    for (const auto& c : cases) {
        testing::SiteState s;
        s.site.set_status_reply(c.reply);
        const auto answer = s.call("server_status");
        EXPECT_FALSE(answer.ok) << c.name;
        EXPECT_EQ(testing::rejection_text(answer), c.text) << c.name;
    }
}

TEST(ServerStatus, PlainGetBesideTheLauncherEndpointsWithoutToken) {
    testing::SiteState s;
    // Signing in first gives the check for a missing Authorization header its meaning: even a
    // signed-in launcher sends none here.
    s.sign_in();
    ASSERT_TRUE(s.call("server_status").ok);
    const auto requests = s.site.status_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The configured base ends in "//"; the query is empty.
    EXPECT_EQ(requests[0].target, "/api/status");
    EXPECT_FALSE(requests[0].header("Authorization"));
}

// Without any HTTP reply the rejection is an object with a mark, not a text as in the failures
// above, so the caller can tell the two apart.
TEST(ServerStatus, NoReplyAnswersItsMark) {
    testing::SiteState s;
    s.set_base("https://127.0.0.1:" + std::to_string(testing::closed_port()));
    const auto answer = s.call("server_status");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, R"({"mark":"no_reply"})");
}

// A clock that moves on by `step` every time it is read.
class TickingClock final : public Clock {
public:
    explicit TickingClock(std::chrono::milliseconds step) : step_(step) {}
    std::chrono::steady_clock::time_point now() const override {
        // The count goes up before it is used: with a step of 7 ms the readings are 7, 14, 21. Two
        // neighbouring readings differ by exactly one step, and each extra reading between them
        // adds another 7.
        return std::chrono::steady_clock::time_point{} + step_ * (++reads_);
    }
    std::chrono::system_clock::time_point wall_now() const override { return {}; }
    void sleep_for(std::chrono::milliseconds) override {}

private:
    std::chrono::milliseconds step_;
    // Mutable because now() is const, atomic so that readings from several threads each get a tick
    // of their own.
    mutable std::atomic<int> reads_{0};
};

struct PingSetup {
    testing::SiteState s;

    void target(const std::string& host, std::uint16_t port) {
        s.state->launcher_config.with([&](LauncherConfig& c) {
            c.server_host = host;
            c.server_port = port;
        });
    }
    // Takes the host and port as they are in the config at this moment, so target() has to come
    // first, and a target built earlier does not follow later changes.
    PingTarget ping_target() {
        return PingTarget{s.state->launcher_config.with([](LauncherConfig& c) { return c.server_host; }),
                          s.state->launcher_config.with([](LauncherConfig& c) { return c.server_port; }),
                          site_link(*s.state, *s.state)};
    }
};

TEST(PingServer, AnOpenPortAnswersWithoutTheSite) {
    testing::TcpListener game;
    PingSetup p;
    p.target("localhost", game.port());
    // The manual clock stands still: a connection made in no time counts as 1 ms.
    const auto answer = p.s.call("ping_server");
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "1");
    EXPECT_EQ(p.s.site.request_count(), 0u);

    // One reading before the connect and one after it give 14 - 7 = 7. A further reading in
    // between would make it 14.
    auto ms = ping(p.ping_target(), TickingClock(std::chrono::milliseconds(7)));
    ASSERT_TRUE(ms);
    EXPECT_EQ(*ms, 7u);
}

TEST(PingServer, AClosedPortFallsBackToAHeadOfTheSite) {
    PingSetup p;
    p.target("127.0.0.1", testing::closed_port());
    // Even a 500 counts as reachable: the ping asks only whether the site replies, not what it
    // says.
    p.s.site.set_status_reply(Reply::json(500, "{}"));
    const auto answer = p.s.call("ping_server");
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "1");
    const auto requests = p.s.site.status_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].target, "/api/status");
    EXPECT_FALSE(requests[0].header("Authorization"));

    // Only the HEAD's own time is reported, never that of the failed connect before it.
    auto ms = ping(p.ping_target(), TickingClock(std::chrono::milliseconds(7)));
    ASSERT_TRUE(ms);
    EXPECT_EQ(*ms, 7u);
}

// The connect is left pending, not refused, so only the deadline can end it. The state's manual
// clock does not move by itself, so the deadline cannot depend on it. The single status request
// shows that the ping then went on to the site.
TEST(PingServer, AnUnansweredConnectEndsAtItsDeadline) {
    testing::TcpListener game(0);
    game.fill_queue(3);
    PingSetup p;
    p.target("127.0.0.1", game.port());
    const auto ms = ping(p.ping_target(), *p.s.state->clock,
                         PingDeadlines{std::chrono::milliseconds(100), std::chrono::milliseconds(2500)});
    EXPECT_TRUE(ms);
    EXPECT_EQ(p.s.site.status_requests().size(), 1u);
}

// With both ways closed the command gives one readable text, unlike server_status, which answers a
// mark when the site is silent.
TEST(PingServer, NeitherPortNorSiteIsUnreachable) {
    PingSetup p;
    p.target("127.0.0.1", testing::closed_port());
    p.s.set_base("https://127.0.0.1:" + std::to_string(testing::closed_port()));
    const auto answer = p.s.call("ping_server");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(testing::rejection_text(answer), "Сервер недоступен");

    // A name that does not resolve fails the connect too; short deadlines keep a slow resolver from
    // holding the test.
    p.target("no-such-host.invalid", 4000);
    const auto ms = ping(p.ping_target(), *p.s.state->clock,
                         PingDeadlines{std::chrono::milliseconds(200), std::chrono::milliseconds(200)});
    ASSERT_FALSE(ms);
    EXPECT_EQ(ms.error().display(), "Сервер недоступен");
}

}  // namespace
}  // namespace vy
