/*
 * Drives the sign-in commands by name against a test site, using the fixture's own clock and
 * credential store, and checks the JSON answers, the requests the site received and the session
 * that remains. The first test follows the order the commands need: begin yields a code and a
 * secret, the code is approved at the site, a poll with the secret takes the session in, and the
 * profile call exchanges it for an access token. Other tests break one step and check what
 * survives of the state they share: the session in memory, its stored copy and the cached access
 * token.
 */
#include "src/identity/sign_in.h"

#include "src/identity/access_token.h"
#include "src/identity/login_tickets.h"
#include "src/identity/pc_pass.h"
#include "src/identity/signed_text.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/device_signature.h"
#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vy {
namespace {

using Json = nlohmann::json;
using testing::rejection_text;
using testing::Reply;
using testing::TestSite;

// Parses with ordered_json because the plain Json type sorts object keys, which would hide the
// order in which the fields were written. The expected lists below therefore pin the field order
// of a body as well as its set of fields.
std::vector<std::string> keys_of(const std::string& body) {
    const nlohmann::ordered_json object = nlohmann::ordered_json::parse(body);
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(SignIn, WholeRoadThroughTheDispatcher) {
    testing::SiteState s;
    // The account must exist before the ticket exchange near the end of this test, where "hero"
    // has to be accepted and the unregistered "ghost" refused.
    s.site.add_game_account("hero", "pw1");

    auto begun = s.call("auth_begin");
    ASSERT_TRUE(begun.ok) << begun.json;
    const Json start = Json::parse(begun.json);
    EXPECT_EQ(keys_of(begun.json), (std::vector<std::string>{"code", "secret", "verify_url", "expires_in"}));
    const std::string secret = start.at("secret");

    // This poll comes before the approval on purpose: a pending answer must leave the launcher
    // signed out, and the secret must stay usable for the next poll.
    EXPECT_EQ(s.call("auth_poll", {{"secret", secret}}).json, R"({"status":"pending","token":null})");
    EXPECT_EQ(s.state->session_token(), std::nullopt);

    s.site.approve(start.at("code"));
    auto approved = s.call("auth_poll", {{"secret", secret}});
    // The site's approval carries a session token, yet the answer shows null in its place. The
    // token goes to the state and the store, and the caller learns just the status.
    EXPECT_EQ(approved.json, R"({"status":"approved","token":null})");
    const auto session = s.state->session_token();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session_device_id(*session));  // the site verified the binding and bound the session
    EXPECT_EQ(s.stored_session(), session);

    // Each poll offers the device key; the site checked the signature over the registration text.
    const auto polls = s.site.requests("/auth/poll");
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(keys_of(polls[1].body), (std::vector<std::string>{"device", "device_sig", "secret"}));

    EXPECT_EQ(s.call("auth_me").json, R"({"id":"u-1","name":"Hero","email":null,"image":null})");
    // Signing in fetched no access token by itself. The first profile call found the cache empty
    // and exchanged the device-bound session, hence exactly one refresh at this point.
    EXPECT_EQ(s.site.good_refreshes(), 1);
    ASSERT_EQ(s.site.requests("/session/refresh").size(), 1u);
    const std::string refresh_body = s.site.requests("/session/refresh")[0].body;
    EXPECT_EQ(keys_of(refresh_body), (std::vector<std::string>{"did", "session", "sig", "ts"}));
    // An exact number can be expected because the request takes its time from the fixture's clock,
    // which stands still until the test advances it.
    EXPECT_EQ(Json::parse(refresh_body).at("ts"), 1'800'000'000);
    // The refresh carries the session and a signature in its body, so no bearer header goes with
    // it.
    EXPECT_FALSE(s.site.requests("/session/refresh")[0].header("Authorization"));

    // Reused until 60 s before it expires, then refreshed.
    s.clock->advance(std::chrono::seconds(3539));
    EXPECT_TRUE(s.call("auth_me").ok);
    EXPECT_EQ(s.site.good_refreshes(), 1);
    // 3539 s after the refresh the cached token was still used; this second makes 3540. With the
    // 60 s margin, that places the expiry at 3600 s, and the pair of steps pins the boundary from
    // both sides.
    s.clock->advance(std::chrono::seconds(1));
    EXPECT_TRUE(s.call("auth_me").ok);
    EXPECT_EQ(s.site.good_refreshes(), 2);
    // The newest token is taken because two have been issued by now. The last profile request must
    // carry the second one, which shows that the refreshed token replaced the cached one before
    // the request was built.
    const std::string access = s.site.issued_access_tokens().back();
    EXPECT_EQ(s.site.requests("/me").back().header("Authorization"), "Bearer " + access);

    const SiteLink site = site_link(*s.state, *s.state);
    auto pass = fetch_session_pc_pass(site, access);
    ASSERT_TRUE(pass.ok()) << pass.error().display();
    EXPECT_TRUE(pass->starts_with("LP1.session-"));
    // The anonymous pass is asked for with the location of the device key where the session pass
    // needs an access token, so it does not depend on anyone being signed in.
    auto anon = fetch_anon_pc_pass(site, device_key_location(*s.state));
    ASSERT_TRUE(anon.ok()) << anon.error().display();
    EXPECT_TRUE(anon->starts_with("LP1.anon-"));

    // A batch may succeed in part: the call as a whole is ok, "hero" gets a ticket and "ghost" is
    // listed as rejected. A caller has to look at both lists and not just at the result.
    auto tickets = fetch_login_tickets(site, access, {{"hero", "pw1"}, {"ghost", "x"}});
    ASSERT_TRUE(tickets.ok()) << tickets.error().display();
    ASSERT_EQ(tickets->tickets.size(), 1u);
    EXPECT_EQ(tickets->tickets[0].first, "hero");
    EXPECT_TRUE(is_valid_ticket(tickets->tickets[0].second));
    EXPECT_EQ(tickets->rejected, std::vector<std::string>{"ghost"});
    auto game_token = fetch_game_token(site, access, "hero");
    ASSERT_TRUE(game_token.ok()) << game_token.error().display();
    EXPECT_TRUE(is_valid_ticket(*game_token));

    EXPECT_EQ(s.call("auth_logout").json, "null");
    // Signing out has to empty three places: the session in memory, the cached access token and
    // the stored session. A stored session left behind could sign the player in again at the next
    // start.
    EXPECT_EQ(s.state->session_token(), std::nullopt);
    EXPECT_FALSE(s.state->access_cache.copy());
    EXPECT_EQ(s.stored_session(), std::nullopt);
    // Taken after the sign-out so that its own traffic does not count. The two calls below must
    // answer null from local state, without asking the site.
    const std::size_t before = s.site.request_count();
    EXPECT_EQ(s.call("auth_me").json, "null");
    EXPECT_EQ(s.call("auth_logout").json, "null");
    EXPECT_EQ(s.site.request_count(), before);
}

TEST(SignIn, PollAnswersPassThroughWithoutAToken) {
    // Signing in takes the exact status "approved" together with a token that is not null.
    // "Approved" with token "t" stays signed out because letter case counts, and so does
    // "approved" with null. The "leak" row shows that a token sent with another status is masked
    // in the answer too.
    const struct {
        std::string reply_data;
        std::string answer;
        bool signs_in;
    } cases[] = {
        {R"({"status":"expired","token":"leak"})", R"({"status":"expired","token":null})", false},
        {R"({"status":"Approved","token":"t"})", R"({"status":"Approved","token":null})", false},
        {R"({"status":"approved","token":null})", R"({"status":"approved","token":null})", false},
        {R"({"status":"approved","token":"plain-session"})", R"({"status":"approved","token":null})", true},
    };
    for (const auto& c : cases) {
        testing::SiteState s;
        // Stands for an access token of an earlier session. It must go when a new session is taken
        // in, or requests would still be made in the old session's name; when the poll signs
        // nobody in, it has to stay.
        s.state->access_cache.set(AccessTokenCache{"old", 1, "x"});
        s.site.script("/auth/poll", Reply::json(200, TestSite::ok_envelope(c.reply_data)));
        auto answer = s.call("auth_poll", {{"secret", "abc"}});
        EXPECT_EQ(answer.json, c.answer) << c.reply_data;
        EXPECT_EQ(s.state->session_token().has_value(), c.signs_in) << c.reply_data;
        EXPECT_EQ(s.stored_session().has_value(), c.signs_in) << c.reply_data;
        EXPECT_EQ(s.state->access_cache.copy().has_value(), !c.signs_in) << c.reply_data;
    }
}

TEST(SignIn, PollRefusesASecretWithALineFeedBeforeSending) {
    testing::SiteState s;
    // The signed registration text separates its fields with line feeds, so one inside a field
    // could not be told from a boundary. The secret is refused locally and the request count stays
    // at zero.
    auto answer = s.call("auth_poll", {{"secret", "abc\nx"}});
    EXPECT_EQ(rejection_text(answer), "секрет входа содержит перевод строки");
    EXPECT_EQ(s.site.request_count(), 0u);
}

TEST(SignIn, PollWithoutAUsableKeyGoesUnboundAndLogsOnce) {
    testing::CapturedLog log;
    testing::SiteState s;
    // The configuration folder is a file: no device key can be made there.
    std::ofstream(s.dir / "blocked") << "x";
    s.build(s.dir / "blocked");
    const Json start = Json::parse(s.call("auth_begin").json);
    s.site.approve(start.at("code"));
    // A missing device key costs the binding and not the sign-in: the approval is accepted exactly
    // as it would be with a key.
    EXPECT_EQ(s.call("auth_poll", {{"secret", start.at("secret")}}).json, R"({"status":"approved","token":null})");

    ASSERT_EQ(s.site.requests("/auth/poll").size(), 1u);
    // Without a key the device fields are left out of the body altogether and are not sent as
    // null.
    EXPECT_EQ(s.site.requests("/auth/poll")[0].body, R"({"secret":")" + start.at("secret").get<std::string>() + "\"}");
    int lines = 0;
    // Adds one for each message that starts with the text. The prefix is compared because the rest
    // of the line gives the reason, which depends on the system.
    for (const auto& m : log.messages()) lines += m.starts_with("ключ ПК недоступен, вход без привязки: ");
    EXPECT_EQ(lines, 1);

    // An unbound session is its own bearer token: nothing is refreshed.
    const auto session = s.state->session_token();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session_device_id(*session));
    EXPECT_EQ(s.call("auth_me").json, R"({"id":"u-1","name":"Hero","email":null,"image":null})");
    EXPECT_EQ(s.site.requests("/me")[0].header("Authorization"), "Bearer " + *session);
    EXPECT_TRUE(s.site.requests("/session/refresh").empty());
}

TEST(SignIn, ApprovalThatCannotBeStoredSignsNobodyIn) {
    testing::SiteState s;
    // Refusing the credential store moves the write to the fallback file, so both places have to
    // fail before the session counts as unstorable. The error reported below is that of the file,
    // the last place tried.
    s.store.refuse_write = platform::credential_error(platform::CredentialStatus::unavailable, "Not activatable");
    // A folder: the fallback file cannot be written either, and the player is told which file and why.
    std::filesystem::create_directories(s.state->session_path);
    s.site.script("/auth/poll", Reply::json(200, TestSite::ok_envelope(R"({"status":"approved","token":"t"})")));
    auto answer = s.call("auth_poll", {{"secret", "abc"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(rejection_text(answer),
              "запись " + s.state->session_path.string() + ": не обычный файл / not a regular file");
    // A session that could not be stored is not kept in memory either; otherwise the player would
    // seem signed in until the next start and then lose the session.
    EXPECT_EQ(s.state->session_token(), std::nullopt);
}

TEST(SignIn, ProfileRefusalsAndFailures) {
    testing::SiteState s;
    s.sign_in();
    // Fills the access token cache first, so that the refusal below has something to drop.
    ASSERT_TRUE(s.call("auth_me").ok);
    ASSERT_TRUE(s.state->access_cache.copy());

    // A refused access token: null, the cache dropped, the session kept; the next call refreshes.
    s.site.script("/me", Reply::json(401, TestSite::error_envelope("unauthorized")));
    EXPECT_EQ(s.call("auth_me").json, "null");
    EXPECT_FALSE(s.state->access_cache.copy());
    EXPECT_TRUE(s.state->session_token());
    EXPECT_TRUE(s.call("auth_me").ok);
    // One refresh filled the cache and one followed the drop. The refused call did not retry by
    // itself, which would have shown as an answer other than null.
    EXPECT_EQ(s.site.good_refreshes(), 2);

    // A server error or an unreadable body is reported as the site being unavailable, followed by
    // the best detail at hand: the envelope's message, else the HTTP status. An unreadable body
    // counts this way even with status 200. A 403 passes on the site's own message without that
    // prefix.
    const struct {
        Reply reply;
        std::string text;
    } cases[] = {
        {Reply::json(503, TestSite::error_envelope("maintenance")), "сайт недоступен: maintenance"},
        {Reply::text(502, "<html>bad gateway</html>"), "сайт недоступен: HTTP 502"},
        {Reply::text(200, "not json"), "сайт недоступен: ответ сервера не разобран (HTTP 200)"},
        {Reply::json(403, TestSite::error_envelope("banned")), "banned"},
    };
    for (const auto& c : cases) {
        s.site.script("/me", c.reply);
        EXPECT_EQ(rejection_text(s.call("auth_me")), c.text);
    }
}

TEST(SignIn, ProfileWithoutAnAccessTokenSaysTheSiteIsDown) {
    testing::SiteState s;
    s.sign_in();
    s.site.script("/session/refresh", Reply::json(503, R"({"ok":false})"));
    EXPECT_EQ(rejection_text(s.call("auth_me")), "сайт недоступен: ошибка сервера (HTTP 503 Service Unavailable)");
    // When the refresh fails, the profile request is not attempted without a token. The session is
    // kept, since a server error says nothing about whether the session is still valid.
    EXPECT_TRUE(s.site.requests("/me").empty());
    EXPECT_TRUE(s.state->session_token());
}

TEST(SignIn, SignOutAlwaysAnswersNullAndLogsAFailedDelete) {
    const auto count = [](const testing::CapturedLog& log) {
        int n = 0;
        for (const auto& m : log.messages()) n += m.starts_with("выход: Хранилище паролей: связка ключей заблокирована");
        return n;
    };
    testing::CapturedLog log;
    testing::SiteState s;
    EXPECT_EQ(s.call("auth_logout").json, "null");  // nothing stored: nothing to report
    EXPECT_EQ(count(log), 0);

    const std::string session = s.sign_in();
    // Set after signing in, so that just the later delete fails. The sign-out must still answer
    // null and clear the session in memory, with the log as the one place where the failure shows.
    s.store.refuse_remove = testing::MemoryCredentialStore::locked();
    EXPECT_EQ(s.call("auth_logout").json, "null");
    EXPECT_EQ(s.state->session_token(), std::nullopt);
    EXPECT_EQ(count(log), 1);
    // The failed delete concerns a live session token, so no log line may contain its text.
    for (const auto& m : log.messages()) EXPECT_EQ(m.find(session), std::string::npos);
}

TEST(SignIn, BeginReportsReplyTexts) {
    testing::SiteState s;
    // The rows separate the ways a reply can lack data: a body that is not JSON, ok without data,
    // a refusal without a message, where the HTTP status is spelled out, and a refusal whose
    // message is passed on unchanged.
    const struct {
        Reply reply;
        std::string text;
    } cases[] = {
        {Reply::text(200, "<html>"), "ответ сервера: error decoding response body"},
        {Reply::json(200, R"({"ok":true})"), "пустой ответ сервера"},
        {Reply::json(500, R"({"ok":false})"), "ошибка сервера (HTTP 500 Internal Server Error)"},
        {Reply::json(429, TestSite::error_envelope("слишком часто")), "слишком часто"},
    };
    for (const auto& c : cases) {
        s.site.script("/auth/start", c.reply);
        EXPECT_EQ(rejection_text(s.call("auth_begin")), c.text);
    }
    Reply dropped;
    dropped.fault = Reply::Fault::drop_before_reply;
    // Twice: a connection kept from an earlier request is retried once by the client.
    s.site.script("/auth/start", dropped);
    s.site.script("/auth/start", dropped);
    // A lost connection is answered with a marked object in place of a message, so the caller can
    // tell it from a refusal by the site.
    EXPECT_EQ(s.call("auth_begin").json, R"({"mark":"no_reply"})");
}

TEST(SignIn, SignedTextsAreTagAndLinesWithoutAFinalLineFeed) {
    EXPECT_EQ(device_registration_message("s", "X", "Y"), "vellmora-device-register\ns\nX\nY");
    EXPECT_EQ(anon_pass_message("N", "X", "Y"), "vellmora-anon-pass\nN\nX\nY");
    // The last field enters the text as its SHA-256 in lowercase hex, here the well-known digest
    // of "abc", while the number is written in plain decimal. Any change to separators or case
    // would invalidate signatures made over this text.
    EXPECT_EQ(session_refresh_message("d", 5, "abc"),
              "vellmora-session-refresh\nd\n5\nba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vy
