/*
 * Checks the commands that forward a page's requests to the site, looking at both ends of each
 * call: the request the site recorded and the JSON handed back. A test builds its own SiteState,
 * signs in if it wants a token, calls a command by name with JSON arguments, then reads the
 * recorded requests. A refused request or a missing reply makes the command itself fail. Once the
 * site has answered with some status, the command succeeds, and the outcome is told by the fields
 * `status`, `ok`, `data`, `error` and `code` inside its JSON.
 */
#include "src/site/site_proxy.h"

#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vy {
namespace {

using nlohmann::json;
using testing::rejection_text;
using testing::Reply;

// Builds the query as an array of two-element arrays, [["q","x"],["lang","ru"]], which keeps the
// order given; a JSON object of this library would sort its keys. Starting from json::array()
// makes an empty list come out as [] and not as null.
json pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    json out = json::array();
    for (const auto& [k, v] : list) out.push_back({k, v});
    return out;
}

TEST(SiteProxy, PublicGetSendsTheEncodedQueryAndNoToken) {
    testing::SiteState s;
    s.sign_in();  // a token exists, and still must not travel
    const auto a = s.call(
        "site_get", {{"path", "/api/knowledge-base/mob/42"}, {"query", pairs({{"q", "a&b=c d#é"}, {"lang", "ru"}})}});
    ASSERT_TRUE(a.ok) << a.json;
    const auto reply = json::parse(a.json);
    // Compared as raw text because parsing would lose the order of the members.
    EXPECT_TRUE(a.json.starts_with(R"({"status":200,"ok":true,"data":{)")) << a.json;
    EXPECT_EQ(reply["data"]["path"], "/api/knowledge-base/mob/42");
    // Reserved characters inside a value are escaped, so "&" and "=" cannot split it: "a&b=c d#é"
    // has its space turned into "+" and its é into the two UTF-8 bytes C3 A9. "q" stays ahead of
    // "lang", so the pairs are not sorted.
    EXPECT_EQ(reply["data"]["query"], "q=a%26b%3Dc+d%23%C3%A9&lang=ru");
    const auto requests = s.site.api_requests("/api/knowledge-base/mob/42");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("Authorization"));

    // A missing or null query adds no "?".
    for (const json& args :
         {json{{"path", "/api/launcher/config"}}, json{{"path", "/api/launcher/config"}, {"query", nullptr}}}) {
        ASSERT_TRUE(s.call("site_get", args).ok);
        // The target holds the path with its query, so even a bare "?" at the end would show. Both
        // turns ask for the same path, hence back() for the latest request.
        EXPECT_EQ(s.site.api_requests("/api/launcher/config").back().target, "/api/launcher/config");
    }
}

// Permission belongs to the command and path together: the cabinet path is refused here for
// site_get and site_auth_post, yet site_auth_get may read it in the tests below. Other rows keep a
// path that is allowed elsewhere and spoil just the query.
TEST(SiteProxy, RefusedRequestsSendNothingSignedInOrNot) {
    const struct {
        std::string command;
        json args;
    } cases[] = {
        {"site_get", {{"path", "/api/launcher/cabinet"}}},
        {"site_get", {{"path", "/api/launcher/notifications"}}},
        {"site_get", {{"path", "/api/knowledge-base/item/12345678901"}}},
        {"site_get", {{"path", "/api/knowledge-base/../launcher/cabinet"}}},
        {"site_get", {{"path", "/api/knowledge-base"}, {"query", pairs({{"page2", "1"}})}}},
        {"site_get", {{"path", "/api/knowledge-base"}, {"query", pairs({{"q", "a\nb"}})}}},
        {"site_auth_get", {{"path", "/api/knowledge-base"}}},
        {"site_auth_get", {{"path", "/api/launcher/cabinet/"}}},
        {"site_auth_get", {{"path", "/api/launcher/cabinet"}, {"query", json::array({{std::string(21, 'k'), "v"}})}}},
        {"site_auth_post", {{"path", "/api/launcher/cabinet"}, {"body", json::object()}}},
        {"site_auth_post", {{"path", "/api/launcher/characters/a_b/services"}, {"body", nullptr}}},
    };
    // Signed out, the site_auth_ rows must still give the refusal text and not the one asking for
    // a login, so the request is checked before the token is looked for.
    for (bool signed_in : {false, true}) {
        testing::SiteState s;
        if (signed_in) s.sign_in();
        // Counted after signing in, so that requests made by the sign-in itself do not disturb the
        // comparison at the end.
        const auto before = s.site.request_count();
        for (const auto& c : cases) {
            const auto a = s.call(c.command, c.args);
            EXPECT_FALSE(a.ok) << c.command << " " << c.args.dump();
            // The text names the path alone, even where the query was at fault: the "page2" row
            // ends in /api/knowledge-base.
            EXPECT_EQ(rejection_text(a), "запрос не разрешён: " + c.args["path"].get<std::string>());
        }
        EXPECT_EQ(s.site.request_count(), before);
    }
}

// Both requests would be allowed for a signed-in user, which leaves the missing token as the
// reason for failing. With a forbidden path the refusal text would come first.
TEST(SiteProxy, SignedInCommandsWithoutATokenSendNothing) {
    testing::SiteState s;
    for (const auto& [command, args] :
         {std::pair<std::string, json>{"site_auth_get", {{"path", "/api/launcher/cabinet"}}},
          {"site_auth_post", {{"path", "/api/launcher/notifications"}, {"body", {{"read", true}}}}}}) {
        const auto a = s.call(command, args);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(rejection_text(a), "нужен вход в лаунчер");
    }
    EXPECT_EQ(s.site.request_count(), 0u);
}

TEST(SiteProxy, SignedInCallsCarryTheAccessTokenAndTheBody) {
    testing::SiteState s;
    s.sign_in();
    const auto got = s.call("site_auth_get", {{"path", "/api/launcher/cabinet"}, {"query", pairs({{"tab", "chars"}})}});
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_TRUE(json::parse(got.json)["ok"].get<bool>());
    const auto tokens = s.site.issued_access_tokens();
    // One token in all, so the comparisons with tokens[0] below also show that the posts reuse the
    // token of the first call.
    ASSERT_EQ(tokens.size(), 1u);
    const auto get = s.site.api_requests("/api/launcher/cabinet").at(0);
    EXPECT_EQ(get.header("Authorization"), "Bearer " + tokens[0]);
    EXPECT_EQ(get.query, "tab=chars");

    // The three-element braces become an array, while the outer pairs that start with a text
    // become an object.
    const json body = {{"code", "ПРОМО-1"}, {"n", {1, 2.5, nullptr}}};
    for (const char* path : {"/api/launcher/cabinet/promocode", "/api/launcher/game-accounts/abc123/unstuck"}) {
        const auto posted = s.call("site_auth_post", {{"path", path}, {"body", body}});
        ASSERT_TRUE(posted.ok) << path << " " << posted.json;
        const auto post = s.site.api_requests(path).at(0);
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.header("Authorization"), "Bearer " + tokens[0]);
        EXPECT_EQ(post.header("Content-Type"), "application/json");
        EXPECT_EQ(post.body, R"({"code":"ПРОМО-1","n":[1,2.5,null]})");
    }
    // A body of any kind is forwarded as it is.
    ASSERT_TRUE(s.call("site_auth_post", {{"path", "/api/launcher/discord/sync"}, {"body", nullptr}}).ok);
    // A null body travels as the four characters of JSON null, not as an empty body.
    EXPECT_EQ(s.site.api_requests("/api/launcher/discord/sync").at(0).body, "null");
}

TEST(SiteProxy, TheRepliesStatusAndBodyReachThePageWhateverTheyHold) {
    // Balanced brackets make this valid JSON, so depth is the one thing that can refuse it: 200
    // arrays inside the outer object are 201 levels, past the 128 named in the table.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "[";
    for (int i = 0; i < 200; ++i) deep += "]";
    // `ok` comes out true when the status is a success and the body holds a boolean true; the text
    // "true" or a 400 turns it false, but `data`, `error` and `code` are still passed on. A body
    // that does not parse, or is not an object, leaves those three null beside the real status.
    // `data` is written with sorted keys, and unknown members such as "extra" are dropped.
    const struct {
        std::string name;
        Reply reply;
        std::string expected;
    } cases[] = {
        {"HTML error page", Reply::text(404, "<h1>Not Found</h1>", "text/html"),
         R"({"status":404,"ok":false,"data":null,"error":null,"code":null})"},
        {"success", Reply::json(200, R"({"ok":true,"data":{"b":[1],"a":"x"},"extra":1})"),
         R"({"status":200,"ok":true,"data":{"a":"x","b":[1]},"error":null,"code":null})"},
        {"ok as a text", Reply::json(200, R"({"ok":"true","data":1})"),
         R"({"status":200,"ok":false,"data":1,"error":null,"code":null})"},
        {"ok true with a 400", Reply::json(400, R"({"ok":true,"data":{"a":1},"error":"bad","code":"E_CODE"})"),
         R"({"status":400,"ok":false,"data":{"a":1},"error":"bad","code":"E_CODE"})"},
        {"ok true with a 500", Reply::json(500, R"({"ok":true,"data":5})"),
         R"({"status":500,"ok":false,"data":5,"error":null,"code":null})"},
        {"error and code that are not texts", Reply::json(200, R"({"ok":false,"error":{"m":"x"},"code":7,"data":[1]})"),
         R"({"status":200,"ok":false,"data":[1],"error":null,"code":null})"},
        {"ok without data", Reply::json(201, R"({"ok":true})"),
         R"({"status":201,"ok":true,"data":null,"error":null,"code":null})"},
        {"an array", Reply::json(200, "[1,2]"), R"({"status":200,"ok":false,"data":null,"error":null,"code":null})"},
        {"an empty body", Reply::json(204, ""), R"({"status":204,"ok":false,"data":null,"error":null,"code":null})"},
        {"trailing bytes", Reply::json(200, R"({"ok":true,"data":1} x)"),
         R"({"status":200,"ok":false,"data":null,"error":null,"code":null})"},
        {"nesting past 128 levels", Reply::json(200, R"({"ok":true,"data":)" + deep + "}"),
         R"({"status":200,"ok":false,"data":null,"error":null,"code":null})"},
    };
    testing::SiteState s;
    for (const auto& c : cases) {
        s.site.script_api("GET", "/api/knowledge-base/bosses", c.reply);
        const auto a = s.call("site_get", {{"path", "/api/knowledge-base/bosses"}});
        // This `ok` is the command's own: a 404 or 500 from the site still counts as an answer.
        ASSERT_TRUE(a.ok) << c.name << ": " << a.json;
        EXPECT_EQ(a.json, c.expected) << c.name;
    }
}

// A body that cannot be had still gives no data. The page learns from `error` that it could not be read, by a
// mark it shows in its own words; why goes to the log.
TEST(SiteProxy, ABodyNotHadSaysSoInErrorAndWhyInTheLog) {
    // Each ",0" adds one value in two bytes, so about 4,000,000 bytes hold nearly two million
    // values. That is far past the limit of 200000 values yet under 4 MiB (4,194,304 bytes), so
    // the size limit cannot trip first.
    std::string zeros = R"({"ok":true,"data":[0)";
    while (zeros.size() < 4 * 1000 * 1000) zeros += ",0";
    zeros += "]}";
    testing::CapturedLog log;
    testing::SiteState s;
    // Shared start of the log line. The row for the broken-off body checks no further, as what
    // follows is the transport's own wording.
    const std::string read_failed =
        "site reply unread: error reading response body for url (" + s.site.base() + "/api/knowledge-base/bosses): ";
    const struct {
        std::string name;
        Reply reply;
        std::string error;
        std::string logged;  // the start of the last log line; empty: nothing logged
    } cases[] = {
        {"a body past 4 MiB", Reply::json(200, R"({"ok":true,"data":")" + std::string(4 * 1024 * 1024, 'x') + "\"}"),
         "error reading response body", read_failed + "ответ сервера больше допустимых 4 МиБ"},
        {"a body that breaks off",
         Reply::json(200, R"({"ok":true,"data":"a long enough body"})").with_fault(Reply::Fault::drop_mid_body, 8),
         "error reading response body", read_failed},
        // The reader's refusal is the site's doing, said in the launcher's own words.
        {"more values than the reader takes", Reply::json(200, zeros), "ответ сервера: в JSON больше 200000 значений",
         ""},
    };
    for (const auto& c : cases) {
        s.site.script_api("GET", "/api/knowledge-base/bosses", c.reply);
        // The log is shared by all rows, so the count before the call tells this row's lines from
        // older ones. Without it, back() could match a line left by the previous row.
        const std::size_t lines_before = log.messages().size();
        const auto a = s.call("site_get", {{"path", "/api/knowledge-base/bosses"}});
        ASSERT_TRUE(a.ok) << c.name << ": " << a.json;
        const json reply = json::parse(a.json);
        // The status arrived before the body failed, so it is still reported as 200.
        EXPECT_EQ(reply["status"], 200) << c.name;
        EXPECT_EQ(reply["ok"], false) << c.name;
        EXPECT_EQ(reply["data"], nullptr) << c.name;
        EXPECT_EQ(reply["error"], c.error) << c.name;
        const auto lines = log.messages();
        if (c.logged.empty()) {
            EXPECT_EQ(lines.size(), lines_before) << c.name;
        } else {
            ASSERT_GT(lines.size(), lines_before) << c.name;
            EXPECT_TRUE(lines.back().starts_with(c.logged)) << c.name << ": " << lines.back();
        }
    }
}

// No reply: the command answers the mark the page shows in its own words, and the client's text goes to the
// log.
TEST(SiteProxy, NoReplyAnswersTheMarkAndLogsTheTransportText) {
    testing::CapturedLog log;
    testing::SiteState s;
    // The base ends in a slash, but the logged address has a single one before "api", so the two
    // are joined without doubling it.
    s.set_base("https://localhost:1/");
    const auto a = s.call("site_get", {{"path", "/api/knowledge-base"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, R"({"mark":"no_reply"})");
    const auto lines = log.messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(
        lines.back().starts_with("site_get: error sending request for url (https://localhost:1/api/knowledge-base)"))
        << lines.back();
}

TEST(SiteProxy, TheTokenGoesOnlyToATrustedBase) {
    testing::SiteState s;
    s.sign_in();
    ASSERT_TRUE(s.call("site_auth_get", {{"path", "/api/launcher/cabinet"}}).ok);  // the token is now cached
    // The same running server under another address: had the second call been sent, s.site would
    // have recorded it and the count below would be 2, not 1.
    const std::string untrusted = s.site.server().base_url();                      // 127.0.0.1 is not on the list
    s.set_base(untrusted);
    const auto a = s.call("site_auth_get", {{"path", "/api/launcher/cabinet"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(rejection_text(a), "недоверенный api_base: " + untrusted);
    EXPECT_EQ(s.site.api_requests("/api/launcher/cabinet").size(), 1u);
    // Public reads have no secret to keep and still go.
    EXPECT_TRUE(s.call("site_get", {{"path", "/api/knowledge-base"}}).ok);
}

}  // namespace
}  // namespace vy
