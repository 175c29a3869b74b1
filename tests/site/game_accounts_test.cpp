/*
 * Exercises the game account commands (list, create, claim and password change) from their JSON
 * arguments to the requests a local test site records and back to the answer. Most tests sign in,
 * seed accounts or script a reply, make a call, then compare the answer with the exact target and
 * body received. The others cover what must stop a request before it leaves: no sign-in, a login
 * that cannot form a path segment, or a base the launcher does not accept. The last test calls
 * fetch_game_accounts directly, with a token and a base of its own choosing.
 */
#include "src/site/game_accounts.h"

#include "src/identity/access_token.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

namespace vy {
namespace {

using testing::Reply;
using testing::TestSite;
using Json = nlohmann::json;

// The envelope table scripts replies under /game-accounts/hero1/password, so this login and those
// paths have to change together.
const Json login_password = {{"login", "hero1"}, {"password", "secret pw"}};

// Matches by prefix, so claims and password changes count along with the list, while session
// requests do not. Each comparison adds 0 or 1.
std::size_t account_requests(testing::SiteState& s) {
    std::size_t n = 0;
    for (const auto& r : s.site.server().requests()) n += r.path.starts_with("/api/launcher/game-accounts");
    return n;
}

TEST(GameAccounts, SignedOutSendsNothing) {
    testing::SiteState s;
    // The arguments are complete for each command, so the missing sign-in is the only reason left
    // for a refusal.
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"list_game_accounts", Json::object()},
             {"create_game_account", login_password},
             {"claim_game_account", login_password},
             {"change_game_account_password", login_password},
         }) {
        auto answer = s.call(name, args);
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(rejection_text(answer), "Сначала войдите в лаунчер") << name;
    }
    EXPECT_EQ(account_requests(s), 0u);
}

TEST(GameAccounts, ListsTheProfilesAccountsInOrder) {
    testing::SiteState s;
    s.sign_in();
    // A profile without accounts gets an empty array, not null or an error.
    EXPECT_EQ(s.call("list_game_accounts").json, "[]");

    s.site.add_game_account("zeta", "pw", true);
    s.site.add_game_account("alpha", "pw", true);
    // Added without the ownership flag, so it exists on the site but must not appear in the
    // profile's list.
    s.site.add_game_account("other", "pw");
    auto answer = s.call("list_game_accounts");
    ASSERT_TRUE(answer.ok) << answer.json;
    // zeta stays ahead of alpha: the site's order is kept and nothing is sorted.
    EXPECT_EQ(answer.json, R"([{"login":"zeta"},{"login":"alpha"}])");

    // The base is configured with "//" at its end: one slash before "api" all the same.
    const auto requests = s.site.requests("/game-accounts");
    // The earlier call with the empty list is the first request; the checks below look at the
    // second.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/api/launcher/game-accounts");
    EXPECT_TRUE(requests[1].header("Authorization").value_or("").starts_with("Bearer at-"));
}

TEST(GameAccounts, CreateAndClaimSendTheArgumentsAsTheyCame) {
    testing::SiteState s;
    s.sign_in();
    s.site.add_game_account("oldhero", "old pass");

    // The outer spaces, the non-ASCII letter and the quote would each expose trimming, re-encoding
    // or missing escaping on the way to the site.
    auto created = s.call("create_game_account", {{"login", " NewHero "}, {"password", "pä ss\"1"}});
    ASSERT_TRUE(created.ok) << created.json;
    EXPECT_EQ(created.json, R"(" NewHero ")");
    const auto create = s.site.requests("/game-accounts");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].method, "POST");
    // The body is compared as text, so the order of the keys and the lack of whitespace are part
    // of the check.
    EXPECT_EQ(create[0].body, R"({"login":" NewHero ","password":"pä ss\"1"})");
    EXPECT_EQ(create[0].header("Content-Type").value_or(""), "application/json");

    // oldhero belongs to no profile yet, but its login is already in use, so creating it is
    // refused; claiming is the way to get it.
    auto taken = s.call("create_game_account", {{"login", "oldhero"}, {"password", "x"}});
    EXPECT_EQ(rejection_text(taken), "Логин занят");

    auto wrong = s.call("claim_game_account", {{"login", "oldhero"}, {"password", "guess"}});
    EXPECT_EQ(rejection_text(wrong), "Неверный логин или пароль");
    auto claimed = s.call("claim_game_account", {{"login", "oldhero"}, {"password", "old pass"}});
    EXPECT_EQ(claimed.json, R"("oldhero")");
    EXPECT_EQ(s.site.requests("/game-accounts/claim").back().body, R"({"login":"oldhero","password":"old pass"})");

    // The taken login and the wrong password left nothing behind: only the successful create and
    // claim gave the profile an account.
    EXPECT_EQ(s.site.owned_game_accounts(), (std::vector<std::string>{" NewHero ", "oldhero"}));

    // The result is the login the site names, not the one sent; an empty login goes as it is.
    s.site.script("/game-accounts", Reply::json(200, TestSite::ok_envelope(R"({"login":"hero_2"})")));
    EXPECT_EQ(s.call("create_game_account", {{"login", ""}, {"password", ""}}).json, R"("hero_2")");
    EXPECT_EQ(s.site.requests("/game-accounts").back().body, R"({"login":"","password":""})");
}

TEST(GameAccounts, PasswordChangeKeepsTheLoginInOneSegment) {
    testing::SiteState s;
    s.sign_in();
    // Unencoded, the slash would split the segment, "?" would start a query, "#" a fragment, and
    // "%e" would look like a broken escape. The characters ~ . _ - stay as they are, and ж becomes
    // its two UTF-8 bytes, %D0%B6.
    const std::string odd = "a/b?c#d%e f~._-Z9ж";
    s.site.add_game_account(odd, "old", true);
    s.site.add_game_account("plain42", "old", true);

    auto answer = s.call("change_game_account_password", {{"login", odd}, {"password", "new one"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    // The site found the account under its original login, so the encoded segment decodes back to
    // exactly what was given.
    EXPECT_EQ(s.site.game_account_password(odd), "new one");

    EXPECT_EQ(s.call("change_game_account_password", {{"login", "plain42"}, {"password", "n2"}}).json, "null");
    std::vector<std::string> targets;
    for (const auto& r : s.site.server().requests()) {
        // The target shows the segment in the encoded form in which it was sent. The body holds
        // the password alone, as the login travels in the path.
        if (r.path.ends_with("/password")) targets.push_back(r.target + " " + r.body);
    }
    EXPECT_EQ(targets,
              (std::vector<std::string>{
                  R"(/api/launcher/game-accounts/a%2Fb%3Fc%23d%25e%20f~._-Z9%D0%B6/password {"password":"new one"})",
                  R"(/api/launcher/game-accounts/plain42/password {"password":"n2"})",
              }));

    auto missing = s.call("change_game_account_password", {{"login", "nobody"}, {"password", "x"}});
    EXPECT_EQ(rejection_text(missing), "Аккаунт не найден");
}

// URL rules drop "." and let ".." remove the segment before it, so /game-accounts/../password
// would turn into /password one level up. An empty login would leave two slashes in a row. The
// command therefore refuses all three logins.
TEST(GameAccounts, ALoginOfDotsOrNothingNeverLeavesThePasswordPath) {
    testing::SiteState s;
    s.sign_in();
    for (const char* login : {".", "..", ""}) {
        // Counts every request to the server, not just those for accounts, so a token refresh
        // before the refusal would be noticed too.
        const std::size_t before = s.site.server().request_count();
        auto answer = s.call("change_game_account_password", {{"login", login}, {"password", "new one"}});
        EXPECT_EQ(rejection_text(answer), std::string("Недопустимый логин игрового аккаунта: ") + login) << login;
        EXPECT_EQ(s.site.server().request_count() - before, 0u) << login;
    }
    // Whole-segment dots are encoded wherever the helper builds a segment; dots inside a segment are kept.
    const std::pair<const char*, const char*> segments[] = {
        {".", "%2E"}, {"..", "%2E%2E"}, {"...", "..."}, {"a.b", "a.b"}, {"..a", "..a"}};
    // The helper encodes a segment only when it consists of one or two dots; "..." has no special
    // meaning in a path and stays. The password command does not rely on this encoding, as it
    // refuses such logins outright.
    for (const auto& [text, encoded] : segments) EXPECT_EQ(encode_path_segment(text), encoded) << text;
}

// The envelope's ok flag decides the outcome, not the HTTP status: a 500 carrying data succeeds.
// The status is used for the text only when a refusal has no error field; an error that is present
// but empty is passed on as an empty text. For a password change the data must be present and not
// null, but its value is not looked at: false still counts as success.
TEST(GameAccounts, EnvelopeRulesOfTheReplies) {
    const struct {
        std::string name;
        std::string command;
        std::string path;
        Reply reply;
        bool ok;
        std::string answer;  // the result, or the rejection text
    } cases[] = {
        {"refusal text as it is", "list_game_accounts", "/game-accounts",
         Reply::json(404, TestSite::error_envelope("нет такого профиля")), false, "нет такого профиля"},
        {"refusal without text", "list_game_accounts", "/game-accounts", Reply::json(500, R"({"ok":false})"), false,
         "ошибка сервера (HTTP 500 Internal Server Error)"},
        {"500 carrying data", "list_game_accounts", "/game-accounts",
         Reply::json(500, TestSite::ok_envelope(R"({"accounts":[{"login":"a"}]})")), true, R"([{"login":"a"}])"},
        {"no accounts key", "list_game_accounts", "/game-accounts", Reply::json(200, TestSite::ok_envelope("{}")),
         false, "ответ сервера: error decoding response body"},
        {"account without login", "list_game_accounts", "/game-accounts",
         Reply::json(200, TestSite::ok_envelope(R"({"accounts":[{"name":"a"}]})")), false,
         "ответ сервера: error decoding response body"},
        {"html page", "list_game_accounts", "/game-accounts", Reply::text(502, "<html>Bad gateway</html>"), false,
         "ответ сервера: error decoding response body"},
        {"no data", "create_game_account", "/game-accounts", Reply::json(200, R"({"ok":true})"), false,
         "пустой ответ сервера"},
        {"login not a string", "claim_game_account", "/game-accounts/claim",
         Reply::json(200, TestSite::ok_envelope(R"({"login":7})")), false,
         "ответ сервера: error decoding response body"},
        {"password: no data", "change_game_account_password", "/game-accounts/hero1/password",
         Reply::json(200, R"({"ok":true})"), false, "пустой ответ сервера"},
        {"password: null data", "change_game_account_password", "/game-accounts/hero1/password",
         Reply::json(200, R"({"ok":true,"data":null})"), false, "пустой ответ сервера"},
        {"password: false data", "change_game_account_password", "/game-accounts/hero1/password",
         Reply::json(200, R"({"ok":true,"data":false})"), true, "null"},
        {"password: empty refusal", "change_game_account_password", "/game-accounts/hero1/password",
         Reply::json(403, R"({"ok":false,"error":""})"), false, ""},
    };
    for (const auto& c : cases) {
        // A new state for each case, so that neither a scripted reply nor a cached token carries
        // over into the next one.
        testing::SiteState s;
        s.sign_in();
        s.site.script(c.path, c.reply);
        const Json args = c.command == "list_game_accounts" ? Json::object() : login_password;
        auto answer = s.call(c.command, args);
        EXPECT_EQ(answer.ok, c.ok) << c.name;
        // A failed answer is read through rejection_text, a successful one as raw JSON, so one
        // expected string serves both outcomes.
        EXPECT_EQ(answer.ok ? answer.json : rejection_text(answer), c.answer) << c.name;
    }
}

TEST(GameAccounts, TransportFailureAnswersItsMarkAndNoSecretLeaks) {
    // Set up before the site state, so the log capture is already in place when the first call is
    // made.
    testing::CapturedLog log;
    testing::SiteState s;
    s.sign_in();
    // With a token at hand, the claim below fails on its own request; without one, it could fail
    // earlier while asking for the token.
    ASSERT_TRUE(s.call("list_game_accounts").ok);  // an access token in the cache
    s.set_base("https://localhost:1");             // a trusted host where nothing listens
    auto answer = s.call("claim_game_account", {{"login", "hero1"}, {"password", "Sup3rSecret!"}});
    EXPECT_FALSE(answer.ok);
    // A transport failure is answered with a mark, not with a rejection text like the site's
    // refusals.
    EXPECT_EQ(answer.json, R"({"mark":"no_reply"})");
    for (const auto& line : log.messages()) EXPECT_EQ(line.find("Sup3rSecret!"), std::string::npos) << line;
}

TEST(GameAccounts, PasswordsGoOnlyToATrustedBase) {
    testing::SiteState s;
    s.sign_in();
    ASSERT_TRUE(s.call("list_game_accounts").ok);  // an access token in the cache
    // Taken after the listing, so the comparison at the end covers only the create call.
    const std::size_t before = account_requests(s);
    // The same server under an address the launcher does not trust.
    s.set_base(s.site.server().base_url());
    auto answer = s.call("create_game_account", login_password);
    EXPECT_EQ(rejection_text(answer), "недоверенный api_base: " + s.site.server().base_url());
    EXPECT_EQ(account_requests(s), before);
}

TEST(GameAccounts, FetchForThePlayFlowUsesTheCallersBaseAndToken) {
    testing::SiteState s;
    s.sign_in();
    s.site.add_game_account("hero1", "pw", true);
    const auto token = current_access_token(*s.state, {});
    ASSERT_TRUE(token);
    // Read after the token was obtained, so any refresh made by the fetch itself would raise the
    // count.
    const std::size_t refreshes = s.site.good_refreshes();

    auto accounts =
        fetch_game_accounts(site_link(s.state->http_client, s.state->endpoints, s.site.base() + "///"), *token);
    ASSERT_TRUE(accounts) << accounts.error().display();
    // Getting the account at all shows that the extra slashes at the end of the base did not end
    // up in the request path.
    EXPECT_EQ(*accounts, (std::vector<GameAccount>{{"hero1"}}));
    EXPECT_EQ(s.site.requests("/game-accounts").back().header("Authorization"), "Bearer " + *token);
    // The fetch works with the token it was handed and does not obtain another.
    EXPECT_EQ(s.site.good_refreshes(), static_cast<int>(refreshes));

    // A 401 with an envelope is reported like any other refusal, with the site's own text as the
    // error.
    s.site.script("/game-accounts", Reply::json(401, TestSite::error_envelope("unauthorized")));
    auto refused = fetch_game_accounts(site_link(s.state->http_client, s.state->endpoints, s.site.base()), *token);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "unauthorized");
}

}  // namespace
}  // namespace vy
