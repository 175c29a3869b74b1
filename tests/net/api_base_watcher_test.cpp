/*
 * Exercises the check that moves the launcher between a site and its mirror, and the loop that
 * repeats it. Two local HTTPS servers play the candidates: a test scripts their status replies,
 * sets the configured base, runs a round and then reads back the config, the log lines, the app
 * events and the requests received. Single rounds are direct calls, while the loop runs on its own
 * thread against a manual clock that the test advances. Replies must be in place before the round
 * that should see them.
 */
#include "src/net/api_base_watcher.h"

#include "src/app/app_state.h"
#include "src/core/config_store.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/https_server.h"
#include "tests/fixtures/manual_clock.h"
#include "tests/fixtures/memory_credential_store.h"
#include "tests/fixtures/tcp_listener.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <thread>

namespace vy {
namespace {

using testing::Reply;

// The site and its mirror as two local origins, a state whose candidates they are, and the log.
struct Watched {
    // Members are built in this order and destroyed in reverse: the mirror needs the primary, the
    // base strings need the ports, and the state goes away before the servers and the store it was
    // built with.
    testing::CapturedLog log;
    testing::TempDir dir{"vy_watch"};
    testing::TestHttpsServer primary;
    testing::TestHttpsServer mirror{&primary};
    testing::MemoryCredentialStore store;
    std::shared_ptr<testing::ManualClock> clock =
        std::make_shared<testing::ManualClock>(testing::ManualClock::Sleep::waits_for_test);
    std::unique_ptr<AppState> state;
    testing::RecordingApp app;
    std::string primary_base = "https://localhost:" + std::to_string(primary.port());
    std::string mirror_base = "https://localhost:" + std::to_string(mirror.port());

    // `primary_at`: the site's base in place of the local server's.
    explicit Watched(std::optional<std::string> primary_at = std::nullopt) {
        // Must come before the candidates are listed, which copy primary_base; the local primary
        // server still runs but is then no candidate.
        if (primary_at) primary_base = *primary_at;
        Endpoints endpoints = testing::test_endpoints(dir.path());
        endpoints.api_base_candidates = {primary_base, mirror_base};
        HttpClientSettings settings;
        settings.ca_file = primary.ca_file();
        state = build_app_state(state_paths_in(dir / "state"), endpoints, HttpClient(settings), store);
        state->clock = clock;
    }
    void configure(const std::string& base) {
        state->launcher_config.with([&](LauncherConfig& c) { c.api_base = base; });
    }
    std::string configured() {
        return state->launcher_config.with([](const LauncherConfig& c) { return c.api_base; });
    }
    static void answer(testing::TestHttpsServer& server, int status) {
        server.on("GET", "/api/status", Reply::json(status, R"({"servers":[]})"));
    }
    // Counts the requests a server got and checks on the way that they are plain status probes
    // carrying no credentials. EXPECT fits here because ASSERT returns void and would not compile
    // in a function with a result.
    static std::size_t probes(const testing::TestHttpsServer& server) {
        std::size_t n = 0;
        for (const auto& r : server.requests()) {
            EXPECT_EQ(r.target, "/api/status");
            EXPECT_FALSE(r.header("Authorization"));
            ++n;
        }
        return n;
    }
    std::vector<std::string> switch_lines() {
        std::vector<std::string> out;
        for (const auto& m : log.messages()) {
            if (m.starts_with("api base: ")) out.push_back(m);
        }
        return out;
    }
};

TEST(ApiBaseWatcher, MovesToTheFirstReachableCandidateAndTellsThePage) {
    Watched w;
    Watched::answer(w.primary, 503);
    Watched::answer(w.mirror, 200);
    // The trailing "/" must not stop the base from being recognised as the first candidate; the
    // log line below shows it without the slash.
    w.configure(w.primary_base + "/");
    EXPECT_EQ(check_api_base(*w.state, *w.state, w.app), w.mirror_base);
    EXPECT_EQ(w.configured(), w.mirror_base);
    // Read back from disk, so the switch has to be saved and not just held in memory.
    EXPECT_EQ(load_config(w.state->config_path, w.state->endpoints).api_base, w.mirror_base);
    EXPECT_EQ(w.switch_lines(), std::vector<std::string>{"api base: " + w.primary_base + " -> " + w.mirror_base});
    ASSERT_EQ(w.app.events.size(), 1u);
    EXPECT_EQ(w.app.events[0], std::make_pair(std::string("api-base-changed"), nlohmann::json(w.mirror_base).dump()));

    // The primary recovers: back to it, though the mirror still answers; both are asked every round.
    Watched::answer(w.primary, 204);
    EXPECT_EQ(check_api_base(*w.state, *w.state, w.app), w.primary_base);
    EXPECT_EQ(w.configured(), w.primary_base);
    EXPECT_EQ(Watched::probes(w.primary), 2u);
    EXPECT_EQ(Watched::probes(w.mirror), 2u);
    EXPECT_EQ(w.app.events.size(), 2u);
}

TEST(ApiBaseWatcher, LeavesTheBaseAloneWhenItIsReachableOrNothingIs) {
    // The statuses 500, 404 and 503 count as unreachable. With no candidate reachable the
    // configured base stays as it is.
    const struct {
        std::string name;
        int primary, mirror;
    } cases[] = {
        {"current base reachable", 200, 200},
        {"both unreachable", 500, 404},
        {"only the current base reachable", 200, 503},
    };
    for (const auto& c : cases) {
        Watched w;
        Watched::answer(w.primary, c.primary);
        Watched::answer(w.mirror, c.mirror);
        w.configure(w.primary_base + "/");
        EXPECT_EQ(check_api_base(*w.state, *w.state, w.app), std::nullopt) << c.name;
        EXPECT_EQ(w.configured(), w.primary_base + "/") << c.name;  // its "/" kept
        EXPECT_TRUE(w.app.events.empty()) << c.name;
        EXPECT_TRUE(w.switch_lines().empty()) << c.name;
        EXPECT_EQ(Watched::probes(w.primary) + Watched::probes(w.mirror), 2u) << c.name;
    }
    // Servers that drop the connection count as unreachable too.
    Watched w;
    w.primary.on("GET", "/api/status", Reply::json(200, "{}").with_fault(Reply::Fault::drop_before_reply));
    w.mirror.on("GET", "/api/status", Reply::json(200, "{}").with_fault(Reply::Fault::drop_before_reply));
    w.configure(w.mirror_base);
    EXPECT_EQ(check_api_base(*w.state, *w.state, w.app), std::nullopt);
    EXPECT_EQ(w.configured(), w.mirror_base);
}

// A site that takes the connection and then says nothing is given up on after the probe's 5 s, and counts
// as unreachable: the mirror is picked when it answers, nothing changes when it does not.
TEST(ApiBaseWatcher, GivesUpOnASilentSiteAfterFiveSeconds) {
    struct Case {
        std::string name;
        bool handshakes;  // the silence comes after the TLS handshake and the request, or before either
        int mirror;
        bool moves;
    };
    const Case cases[] = {
        {"no TLS handshake, mirror answers", false, 200, true},
        {"no reply to the request, mirror answers", true, 200, true},
        {"no reply to the request, mirror fails", true, 503, false},
    };
    for (const Case& c : cases) {
        // The listener takes TCP connections but offers no TLS, so a client hangs in the
        // handshake; with handshakes set, the primary server takes the request and holds its reply
        // for 120 s instead.
        auto listener = std::make_unique<testing::TcpListener>();
        std::optional<std::string> at;
        if (!c.handshakes) at = "https://localhost:" + std::to_string(listener->port());
        Watched w(at);
        w.primary.on("GET", "/api/status", Reply::json(200, "{}").with_delay(std::chrono::seconds(120)));
        Watched::answer(w.mirror, c.mirror);
        w.configure(w.primary_base);
        const auto began = std::chrono::steady_clock::now();
        // The check runs on another thread so that this one can time it and break the silence. The
        // future is declared after w, and its destructor waits for the check, so w outlives it.
        auto checked = std::async(std::launch::async, [&] { return check_api_base(*w.state, *w.state, w.app); });
        // Well past the limit the silence is broken off, so that a watcher without one ends too.
        const bool in_time = checked.wait_for(std::chrono::seconds(9)) == std::future_status::ready;
        const auto took = std::chrono::steady_clock::now() - began;
        // Both silences are ended before get(), which would otherwise block for as long as the
        // check hangs.
        w.primary.release_stalls();
        listener.reset();
        const auto moved = checked.get();
        EXPECT_TRUE(in_time) << c.name << ": the silent site was waited for past 9 s";
        EXPECT_GE(took, std::chrono::milliseconds(4900)) << c.name << ": given up on before 5 s";
        EXPECT_LT(took, std::chrono::seconds(8)) << c.name;
        EXPECT_EQ(moved, c.moves ? std::optional(w.mirror_base) : std::nullopt) << c.name;
        EXPECT_EQ(w.configured(), c.moves ? w.mirror_base : w.primary_base) << c.name;
        EXPECT_EQ(w.app.events.size(), c.moves ? 1u : 0u) << c.name;
        EXPECT_EQ(w.switch_lines(),
                  c.moves ? std::vector<std::string>{"api base: " + w.primary_base + " -> " + w.mirror_base}
                          : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(Watched::probes(w.mirror), 1u) << c.name;
    }
}

TEST(ApiBaseWatcher, ABaseOfTheUsersOwnIsNeverProbed) {
    Watched w;
    Watched::answer(w.primary, 200);
    Watched::answer(w.mirror, 200);
    // A candidate is recognised with or without a trailing "/" but not more loosely: another host,
    // an added path or a scheme in capitals makes the base the user's own.
    const std::string bases[] = {"https://site.test", w.primary_base + "/api",
                                 "HTTPS://localhost:" + std::to_string(w.primary.port())};
    for (const std::string& base : bases) {
        w.configure(base);
        EXPECT_EQ(check_api_base(*w.state, *w.state, w.app), std::nullopt) << base;
        EXPECT_EQ(w.configured(), base);
    }
    EXPECT_EQ(w.primary.request_count() + w.mirror.request_count(), 0u);
    EXPECT_TRUE(w.app.events.empty());
}

// Waits (in real time, as a thread does its work) until `done`, or gives up after a long while.
template <class F>
bool eventually(F done) {
    // 2000 sleeps of 5 ms make at least 10 s before it gives up; done() is asked once more at the
    // end.
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

TEST(ApiBaseWatcher, ProbesAtOnceThenEveryFiveMinutesOfTheClock) {
    Watched w;
    Watched::answer(w.primary, 200);
    Watched::answer(w.mirror, 200);
    w.configure(w.primary_base);
    // Taken before the watcher starts, so that sleep ends can be compared exactly: round n ends
    // with a sleep until start plus n intervals.
    const auto start = w.clock->now();
    // A round is over once the watcher sleeps towards the next one.
    const auto round_done = [&](int rounds) {
        return eventually([&] { return w.clock->last_sleep_end() == start + rounds * api_base_watch_interval; });
    };
    // Declared after w and round_done, so on an early return the jthread asks for a stop and joins
    // while what it refers to still exists.
    std::jthread watcher([&](std::stop_token stop) { watch_api_base(*w.state, *w.state, w.app, stop); });

    ASSERT_TRUE(round_done(1));  // the first probes go out without the clock moving
    EXPECT_EQ(Watched::probes(w.primary), 1u);
    EXPECT_EQ(Watched::probes(w.mirror), 1u);
    // One second short of the 300 s interval; the 50 ms of real time below give a watcher that
    // woke too early the chance to show itself.
    w.clock->advance(std::chrono::seconds(299));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(w.primary.request_count(), 1u);

    // Set before the last second passes, as the watcher may probe as soon as the clock reaches 300
    // s.
    Watched::answer(w.primary, 503);
    w.clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(round_done(2));
    EXPECT_EQ(w.configured(), w.mirror_base);
    // Two rounds of two probes each make 4; the count stays there in round three, when the base is
    // no candidate.
    EXPECT_EQ(w.primary.request_count() + w.mirror.request_count(), 4u);
    EXPECT_EQ(w.app.events.size(), 1u);

    // A base of the user's own stops the probing from the next round on.
    w.configure("https://site.test");
    w.clock->advance(api_base_watch_interval);
    ASSERT_TRUE(round_done(3));
    EXPECT_EQ(w.primary.request_count() + w.mirror.request_count(), 4u);
    EXPECT_EQ(w.configured(), "https://site.test");
    watcher.request_stop();
}

}  // namespace
}  // namespace vy
