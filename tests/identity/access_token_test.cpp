#include "src/identity/access_token.h"

#include "src/identity/signed_text.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/hostile_file.h"
#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

#include <optional>

namespace vy {
namespace {

using testing::Reply;
using testing::TestSite;

std::string base_of(testing::SiteState& s) {
    return s.state->launcher_config.with([](const LauncherConfig& c) { return c.api_base; });
}

AccessOutcome ask(testing::SiteState& s) { return access_token(*s.state, base_of(s)); }

TEST(AccessToken, NoSessionSendsNothing) {
    testing::SiteState s;
    EXPECT_TRUE(std::holds_alternative<SignedOut>(ask(s)));
    EXPECT_EQ(current_access_token(*s.state, "sign in").error().display(), "sign in");
    EXPECT_EQ(s.site.request_count(), 0u);
}

TEST(AccessToken, FreshThenCachedUntilSixtySecondsBeforeExpiry) {
    const struct {
        std::uint64_t lifetime;
        bool second_call_cached;
    } cases[] = {{61, true}, {60, false}, {0, false}, {3600, true}};
    for (const auto& c : cases) {
        testing::SiteState s;
        s.sign_in();
        s.site.set_access_lifetime(c.lifetime);
        auto first = ask(s);
        ASSERT_TRUE(std::holds_alternative<AccessToken>(first)) << c.lifetime;
        EXPECT_TRUE(std::get<AccessToken>(first).fresh);
        EXPECT_EQ(s.state->access_cache.copy()->expires_at, 1'800'000'000u + c.lifetime);
        auto second = ask(s);
        ASSERT_TRUE(std::holds_alternative<AccessToken>(second)) << c.lifetime;
        EXPECT_EQ(std::get<AccessToken>(second).fresh, !c.second_call_cached) << c.lifetime;
        EXPECT_EQ(s.site.good_refreshes(), c.second_call_cached ? 1 : 2) << c.lifetime;
    }
}

TEST(AccessToken, HugeLifetimeSaturates) {
    testing::SiteState s;
    s.sign_in();
    s.site.script("/session/refresh",
                  Reply::json(200, TestSite::ok_envelope(R"({"access":"a","expires_in":18446744073709551615})")));
    ASSERT_TRUE(std::holds_alternative<AccessToken>(ask(s)));
    EXPECT_EQ(s.state->access_cache.copy()->expires_at, std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(std::get<AccessToken>(ask(s)).fresh);
}

TEST(AccessToken, OnlyAPlainRefusalSignsOut) {
    const struct {
        std::string name;
        Reply reply;
        bool signs_out;
        std::string text;  // of Unavailable, or the body logged for a refusal
    } cases[] = {
        {"401 refused", Reply::json(401, R"({"error":"session_revoked"})"), true, R"({"error":"session_revoked"})"},
        {"401 clock", Reply::json(401, R"({"error":"timestamp_out_of_window"})"), false,
         R"(часы ПК расходятся с сайтом: {"error":"timestamp_out_of_window"})"},
        {"403", Reply::json(403, TestSite::error_envelope("forbidden")), false, "forbidden"},
        {"500", Reply::json(500, TestSite::error_envelope("db down")), false, "db down"},
        {"503 bare", Reply::json(503, R"({"ok":false})"), false, "ошибка сервера (HTTP 503 Service Unavailable)"},
        {"not json", Reply::text(200, "<html>"), false, "ответ сервера: error decoding response body"},
    };
    for (const auto& c : cases) {
        testing::CapturedLog log;
        testing::SiteState s;
        const std::string session = s.sign_in();
        s.site.script("/session/refresh", c.reply);
        auto outcome = ask(s);
        if (c.signs_out) {
            EXPECT_TRUE(std::holds_alternative<SignedOut>(outcome)) << c.name;
            EXPECT_EQ(s.state->session_token(), std::nullopt) << c.name;
            EXPECT_EQ(s.stored_session(), std::nullopt) << c.name;
            EXPECT_EQ(log.messages().back(), "сайт не выдал токен доступа, нужен новый вход: " + c.text) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<Unavailable>(outcome)) << c.name;
            EXPECT_EQ(std::get<Unavailable>(outcome).text, c.text) << c.name;
            EXPECT_EQ(s.state->session_token(), session) << c.name;
            EXPECT_EQ(s.stored_session(), session) << c.name;
            EXPECT_EQ(log.messages().back(), "токен доступа: сайт недоступен: " + c.text) << c.name;
        }
    }
}

TEST(AccessToken, RealClockSkewAndRevocationAtTheSite) {
    testing::SiteState s;
    const std::string session = s.sign_in();
    s.site_skew = 1000;  // the site checks the signed time against its own clock
    auto skewed = ask(s);
    ASSERT_TRUE(std::holds_alternative<Unavailable>(skewed));
    EXPECT_TRUE(std::get<Unavailable>(skewed).text.starts_with("часы ПК расходятся с сайтом: "));
    EXPECT_EQ(s.state->session_token(), session);

    s.site_skew = 0;
    s.site.revoke_sessions();
    EXPECT_TRUE(std::holds_alternative<SignedOut>(ask(s)));
    EXPECT_EQ(s.stored_session(), std::nullopt);
    EXPECT_EQ(s.site.good_refreshes(), 0);
}

TEST(AccessToken, UnreachableSiteKeepsTheSession) {
    testing::SiteState s;
    const std::string session = s.sign_in();
    Reply dropped;
    dropped.fault = Reply::Fault::drop_before_reply;
    s.site.script("/session/refresh", dropped);
    s.site.script("/session/refresh", dropped);
    auto outcome = ask(s);
    ASSERT_TRUE(std::holds_alternative<Unavailable>(outcome));
    EXPECT_NE(std::get<Unavailable>(outcome).text.find("error sending request"), std::string::npos);
    EXPECT_EQ(s.state->session_token(), session);
}

TEST(AccessToken, UntrustedBaseGetsNoSession) {
    testing::SiteState s;
    const std::string session = s.sign_in();
    const std::size_t before = s.site.request_count();
    // 127.0.0.1 is the same server, but not a trusted host.
    s.set_base(s.site.server().base_url());
    auto outcome = ask(s);
    ASSERT_TRUE(std::holds_alternative<Unavailable>(outcome));
    EXPECT_EQ(std::get<Unavailable>(outcome).text, "недоверенный api_base: " + s.site.server().base_url());
    EXPECT_EQ(s.site.request_count(), before);
    EXPECT_EQ(s.state->session_token(), session);
}

// The site's refresh route, replaced to let something happen while the request is under way.
void during_refresh(testing::SiteState& s, std::function<void()> meanwhile, Reply reply) {
    s.site.server().on("POST", "/api/launcher/session/refresh", [meanwhile, reply](const testing::RecordedRequest&) {
        meanwhile();
        return reply;
    });
}

TEST(AccessToken, ARefreshFinishingAfterASessionChangeLeavesTheNewSessionAlone) {
    const Reply issued = Reply::json(200, TestSite::ok_envelope(R"({"access":"old-access","expires_in":3600})"));
    const Reply refused = Reply::json(401, R"({"error":"session_revoked"})");
    for (const Reply& reply : {issued, refused}) {
        testing::SiteState s;
        const std::string newer = s.sign_in();
        // The refresh starts for an older session, and the player signs in anew while it is under way.
        const std::string old = "eyJkaWQiOiJvbGQifQ.x";  // {"did":"old"}
        s.state->session.set(StoredSession{old, SecretPlace::keyring});
        during_refresh(
            s,
            [&] {
                s.state->session.set(StoredSession{newer, SecretPlace::keyring});
                s.state->access_cache.set(std::nullopt);
            },
            reply);
        (void)access_token(*s.state, base_of(s));
        EXPECT_EQ(s.state->session_token(), newer) << reply.status;
        EXPECT_FALSE(s.state->access_cache.copy()) << reply.status;
        EXPECT_EQ(s.stored_session(), newer) << reply.status;
    }
}

TEST(AccessToken, ACachedTokenOfAnotherSessionIsNotHandedOut) {
    testing::SiteState s;
    const std::string session = s.sign_in();
    s.state->access_cache.set(AccessTokenCache{"someone-elses", 4'000'000'000, "other-session"});
    auto outcome = ask(s);
    ASSERT_TRUE(std::holds_alternative<AccessToken>(outcome));
    EXPECT_TRUE(std::get<AccessToken>(outcome).fresh);
    EXPECT_NE(std::get<AccessToken>(outcome).token, "someone-elses");
    EXPECT_EQ(s.state->access_cache.copy()->session, session);
}

TEST(AccessToken, SiteTextsInTheLogAreCappedOnOneLine) {
    EXPECT_EQ(loggable_site_text("a\r\nb"), "a\\r\\nb");
    const std::string cyrillic_run(600, 'x');
    EXPECT_EQ(loggable_site_text(cyrillic_run).size(), 500u);
    // 499 bytes, then a two-byte letter that would pass the cap: the letter is left out whole.
    EXPECT_EQ(loggable_site_text(std::string(499, 'x') + "\xd0\xb6"), std::string(499, 'x'));

    testing::CapturedLog log;
    testing::SiteState s;
    s.sign_in();
    s.site.script("/session/refresh", Reply::text(401, "bad\nline" + std::string(1000, 'z')));
    (void)ask(s);
    const std::string line = log.messages().back();
    EXPECT_TRUE(line.starts_with("сайт не выдал токен доступа, нужен новый вход: bad\\nline")) << line;
    EXPECT_EQ(line.size(), std::string_view("сайт не выдал токен доступа, нужен новый вход: ").size() + 500);
}

// A device key that cannot sign is a cause on this PC: every command that needs an access token says it in
// the key's own words, never that the player is to sign in or that the site is down, and the session stays.
TEST(AccessToken, ADeviceKeyThatCannotSignIsSaidByEveryCommandThatNeedsAToken) {
    const struct {
        const char* command;
        nlohmann::json args;
    } commands[] = {
        {"auth_me", nlohmann::json::object()},
        {"site_auth_get", {{"path", "/api/launcher/cabinet"}}},
        {"site_auth_post", {{"path", "/api/launcher/notifications"}, {"body", {{"read", true}}}}},
        {"me_overview", nlohmann::json::object()},
        {"submit_bug_report",
         {{"category", "CLIENT"},
          {"subcategory", "client_bug"},
          {"title", "t"},
          {"description", "d"},
          {"files", nlohmann::json::array()}}},
        {"list_game_accounts", nlohmann::json::object()},
        {"create_game_account", {{"login", "hero"}, {"password", "pw"}}},
    };
    const std::pair<testing::Hostile, std::string> keys[] = {
        {testing::Hostile::idle_pipe, ": не обычный файл / not a regular file (0xA0C20002)"},
        {testing::Hostile::huge_file, ": файл слишком большой / the file is too large (0xA0C20002)"},
    };
    testing::SiteState s;
    const std::string session = s.sign_in();
    ASSERT_FALSE(session.empty());
    const std::filesystem::path key = device_key_location(*s.state).soft_key_folder / "Vellmora Launcher Device v1.pem";
    for (const auto& [kind, cause] : keys) {
        const testing::Planted planted(key, kind);
        for (const auto& c : commands) {
            SCOPED_TRACE(std::string(c.command) + " with " + testing::name_of(kind) + " at the device key");
            s.state->access_cache.set(std::nullopt);
            const std::size_t before = s.site.request_count();
            const auto answer = s.call(c.command, c.args);
            EXPECT_FALSE(answer.ok) << answer.json;
            EXPECT_EQ(testing::rejection_text(answer), "хранилище ключей Soft: " + key.string() + cause);
            EXPECT_EQ(s.site.request_count(), before) << "nothing was asked of the site";
            EXPECT_EQ(s.state->session_token(), session);
        }
    }
}

}  // namespace
}  // namespace vy
