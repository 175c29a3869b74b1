/*
 * Checks the commands that read from the site and reshape its replies for the page: patch notes,
 * locale, account overview and server list. Most tests script a reply, call the command and
 * compare the whole answer as text, so member order and fallback values are pinned too. The
 * commands treat trouble differently: patch_notes and me_overview fail with a text, whereas
 * geo_locale succeeds with null. me_overview also needs a sign-in first. The last test feeds
 * overlong lists and checks where they are cut.
 */
#include "src/site/site_reads.h"

#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace vy {
namespace {

using nlohmann::json;
using testing::rejection_text;
using testing::Reply;
using testing::TestSite;

// The match is exact: "EN" in capitals and "ua" fall back to "ru", just like a missing, null or
// empty language.
TEST(PatchNotes, AsksForRuUnlessTheLanguageIsExactlyEnOrUk) {
    const struct {
        json args;
        std::string lang;
    } cases[] = {
        {json::object(), "ru"}, {{{"lang", nullptr}}, "ru"}, {{{"lang", ""}}, "ru"},  {{{"lang", "EN"}}, "ru"},
        {{{"lang", "ua"}}, "ru"}, {{{"lang", "en"}}, "en"},  {{{"lang", "uk"}}, "uk"}, {{{"lang", "ru"}}, "ru"},
    };
    testing::SiteState s;
    for (const auto& c : cases) {
        const auto a = s.call("patch_notes", c.args);
        ASSERT_TRUE(a.ok) << a.json;
        EXPECT_EQ(a.json, "[]");
        const auto request = s.site.api_requests("/api/patch-notes").back();
        // The order of the parameters is part of the check. The 30 agrees with patch_notes_shown,
        // as the cutting test below ends at "n29"; a change of that constant has to be weighed
        // against this text too.
        EXPECT_EQ(request.query, "grouped=0&limit=30&lang=" + c.lang) << c.args.dump();
        EXPECT_FALSE(request.header("Authorization"));
    }
}

TEST(PatchNotes, ItemsWithoutATitleAreSkippedAndTextsTrimmed) {
    testing::SiteState s;
    s.site.script_api("GET", "/api/patch-notes", Reply::json(200, TestSite::ok_envelope(R"({"items":[
        {"day":"2026-01-05","category":"fix","title":"  Fix  ","body":"   "},
        {"title":"   ","body":"skipped"},
        5,
        {"title":7},
        {"title":"New\u00a0","body":"\n text \t","day":3,"extra":true},
        {"day":"2026-01-01","title":"Last","body":"b"}
    ]})")));
    const auto a = s.call("patch_notes", {{"lang", "en"}});
    ASSERT_TRUE(a.ok) << a.json;
    // Fallbacks differ by field: a body that is blank after trimming becomes null, while a missing
    // or non-text day or category becomes "". The entry with day 3 is kept, since a wrong type
    // there does not cost the item its place.
    EXPECT_EQ(a.json, R"([{"day":"2026-01-05","category":"fix","title":"Fix","body":null},)"
                      R"({"day":"","category":"","title":"New","body":"text"},)"
                      R"({"day":"2026-01-01","category":"","title":"Last","body":"b"}])");
}

TEST(PatchNotes, StatusOkAndErrorRules) {
    // The rows show the order of the checks. The status comes first, so a 503 with good items
    // still fails; then the body must parse; then `ok` must be a boolean true. The site's own
    // error text is used if it is a text, even an empty one, and otherwise a general message
    // stands in. After a true `ok`, missing or misshapen data gives an empty list and no failure.
    const struct {
        std::string name;
        Reply reply;
        bool ok;
        std::string expected;  // the answer, or the error text
    } cases[] = {
        {"503 whatever the body", Reply::json(503, TestSite::ok_envelope(R"({"items":[{"title":"x"}]})")), false,
         "patch-notes HTTP 503 Service Unavailable"},
        {"unknown status", Reply::json(599, "{}"), false, "patch-notes HTTP 599 <unknown status code>"},
        {"data null", Reply::json(200, R"({"ok":true,"data":null})"), true, "[]"},
        {"no data", Reply::json(200, R"({"ok":true})"), true, "[]"},
        {"items an object", Reply::json(200, R"({"ok":true,"data":{"items":{"title":"x"}}})"), true, "[]"},
        {"site error", Reply::json(200, R"({"ok":false,"error":"нет заметок"})"), false, "нет заметок"},
        {"empty site error", Reply::json(200, R"({"ok":false,"error":""})"), false, ""},
        {"no error", Reply::json(200, R"({"ok":false})"), false, "ошибка сервера"},
        {"error not a text", Reply::json(200, R"({"ok":false,"error":5})"), false, "ошибка сервера"},
        {"ok a text", Reply::json(200, R"({"ok":"true","data":{"items":[{"title":"x"}]}})"), false, "ошибка сервера"},
        {"not an object", Reply::json(200, "[1]"), false, "ошибка сервера"},
        {"not JSON", Reply::text(200, "<html>maintenance</html>", "text/html"), false, "error decoding response body"},
    };
    testing::SiteState s;
    for (const auto& c : cases) {
        s.site.script_api("GET", "/api/patch-notes", c.reply);
        const auto a = s.call("patch_notes");
        EXPECT_EQ(a.ok, c.ok) << c.name;
        // On failure the rejection text is compared, on success the JSON; `expected` holds
        // whichever the row calls for.
        EXPECT_EQ(a.ok ? a.json : rejection_text(a), c.expected) << c.name;
    }
}

// Unlike patch_notes, the status is not consulted: an envelope with a 500 still yields "en". The
// locale must match exactly, so "RU" and " en" give null, and an envelope whose `ok` is false or
// missing is not used.
TEST(GeoLocale, OnlyTheThreeLanguagesAndNeverAFailure) {
    const struct {
        std::string name;
        std::optional<Reply> reply;
        std::string expected;
    } cases[] = {
        {"the site's default", std::nullopt, R"("ru")"},
        {"uk", Reply::json(200, TestSite::ok_envelope(R"({"locale":"uk"})")), R"("uk")"},
        {"upper case", Reply::json(200, TestSite::ok_envelope(R"({"locale":"RU"})")), "null"},
        {"blank around", Reply::json(200, TestSite::ok_envelope(R"({"locale":" en"})")), "null"},
        {"another language", Reply::json(200, TestSite::ok_envelope(R"({"locale":"de"})")), "null"},
        {"an envelope with a 500", Reply::json(500, TestSite::ok_envelope(R"({"locale":"en"})")), R"("en")"},
        {"ok false", Reply::json(200, TestSite::error_envelope("geo down")), "null"},
        {"no locale", Reply::json(200, TestSite::ok_envelope("{}")), "null"},
        {"data null", Reply::json(200, R"({"ok":true,"data":null})"), "null"},
        {"no ok", Reply::json(200, R"({"data":{"locale":"en"}})"), "null"},
        {"locale not a text", Reply::json(200, TestSite::ok_envelope(R"({"locale":5})")), "null"},
        {"HTML", Reply::text(502, "<h1>Bad Gateway</h1>", "text/html"), "null"},
    };
    testing::SiteState s;
    for (const auto& c : cases) {
        // The first row scripts nothing and so meets the site's default reply. It has to stay
        // first, before a scripted reply is in place.
        if (c.reply) s.site.script("/locale", *c.reply);
        const auto a = s.call("geo_locale");
        EXPECT_TRUE(a.ok) << c.name;
        EXPECT_EQ(a.json, c.expected) << c.name;
    }
    // Changes the base for the rest of the test, so it comes after the table, whose rows need the
    // scripted site.
    s.set_base("https://localhost:1");
    const auto unreachable = s.call("geo_locale");
    EXPECT_TRUE(unreachable.ok);
    EXPECT_EQ(unreachable.json, "null");
}

TEST(MeOverview, SignedOutSendsNothing) {
    testing::SiteState s;
    const auto a = s.call("me_overview");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(rejection_text(a), "нужен вход в лаунчер");
    EXPECT_EQ(s.site.request_count(), 0u);
}

TEST(MeOverview, ReadsTheSummaryWithFallbacks) {
    testing::SiteState s;
    s.sign_in();
    // Each entry bends one rule of the reader. Levels 80.0 and -3 both become 0, since neither is
    // a non-negative integer; online 1 and noble "yes" become false, as neither is a boolean. The
    // class is read from "className" alone, so Bo's "class_name" is ignored. 4294967298 is 2^32 +
    // 2 and is expected back as 2.
    s.site.set_overview(R"({
        "user":{"name":"Hero","email":5},
        "accounts":[
            {"login":"hero1","characters":[
                {"name":"Ann","level":80,"className":"Mage","class_name":"ignored","online":true,"noble":"yes"},
                {"name":"Bo","level":80.0,"class_name":"Only snake"},
                {"level":-3,"online":1},
                "not an object"
            ]},
            {"characters":{"name":"not a list"}},
            7
        ],
        "openTickets":4294967298
    })");
    const auto a = s.call("me_overview");
    ASSERT_TRUE(a.ok) << a.json;
    // Entries that are not objects are kept as blank ones, not skipped as in patch_notes: the text
    // in the first list becomes a fourth, empty character, and the 7 a third, empty account.
    // Positions in the answer therefore match those in the reply.
    EXPECT_EQ(a.json,
              R"({"name":"Hero","email":null,"accounts":[)"
              R"({"login":"hero1","characters":[)"
              R"({"name":"Ann","level":80,"class_name":"Mage","online":true,"noble":false},)"
              R"({"name":"Bo","level":0,"class_name":"","online":false,"noble":false},)"
              R"({"name":"","level":0,"class_name":"","online":false,"noble":false},)"
              R"({"name":"","level":0,"class_name":"","online":false,"noble":false}]},)"
              R"({"login":"","characters":[]},{"login":"","characters":[]}],"open_tickets":2})");
    const auto request = s.site.requests("/me/overview").at(0);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + s.site.issued_access_tokens().at(0));

    // Without "user" the accounts are still read.
    s.site.set_overview(R"({"accounts":[{"login":"a","characters":[]}],"openTickets":1.0})");
    // 1.0 is a floating-point value in JSON, so the ticket count falls back to 0.
    EXPECT_EQ(s.call("me_overview").json,
              R"({"name":null,"email":null,"accounts":[{"login":"a","characters":[]}],"open_tickets":0})");
}

TEST(MeOverview, StatusComesBeforeTheBody) {
    // The 401 row carries an error envelope, yet the answer names the status and not
    // "unauthorized"; the site's own text is used once the status is a success. Null data with a
    // true `ok` is a valid, empty overview.
    const struct {
        std::string name;
        Reply reply;
        bool ok;
        std::string expected;
    } cases[] = {
        {"a refused token", Reply::json(401, TestSite::error_envelope("unauthorized")), false,
         "кабинет HTTP 401 Unauthorized"},
        {"site error with 200", Reply::json(200, TestSite::error_envelope("кабинет закрыт")), false, "кабинет закрыт"},
        {"ok false without error", Reply::json(200, R"({"ok":false})"), false, "ошибка сервера"},
        {"ok with data null", Reply::json(200, R"({"ok":true,"data":null})"), true,
         R"({"name":null,"email":null,"accounts":[],"open_tickets":0})"},
        {"not JSON", Reply::text(200, "oops"), false, "error decoding response body"},
    };
    testing::SiteState s;
    s.sign_in();
    for (const auto& c : cases) {
        s.site.script("/me/overview", c.reply);
        const auto a = s.call("me_overview");
        EXPECT_EQ(a.ok, c.ok) << c.name;
        EXPECT_EQ(a.ok ? a.json : rejection_text(a), c.expected) << c.name;
    }
}

}  // namespace
// A reply may list far more than the page can show: the lists are cut, the first entries kept in order.
TEST(SiteLists, CutToWhatThePageShows) {
    // Writes a JSON array of n copies of the item with each "#" replaced by the copy's index:
    // {"id":"s#"} with n = 2 gives [{"id":"s0"},{"id":"s1"}].
    const auto many = [](const std::string& item, std::size_t n) {
        std::string out = "[";
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) out += ",";
            std::string one = item;
            // Searching again from the start ends, because the digits put in contain no "#".
            for (std::size_t at = one.find('#'); at != std::string::npos; at = one.find('#'))
                one.replace(at, 1, std::to_string(i));
            out += one;
        }
        return out + "]";
    };
    testing::SiteState s;
    s.sign_in();
    s.site.set_status_reply(Reply::json(200, R"({"servers":)" + many(R"({"id":"s#"})", servers_shown + 8) + "}"));
    s.site.script_api("GET", "/api/patch-notes",
                      Reply::json(200, TestSite::ok_envelope(R"({"items":)" +
                                                             many(R"({"title":"n#"})", patch_notes_shown + 5) + "}")));
    // Expanded before it is placed in the account template. Its "#" marks are then already
    // numbers, so the outer pass changes just the login and each account gets the same characters,
    // "c0" onwards.
    const std::string characters = many(R"({"name":"c#"})", characters_shown + 20);
    s.site.set_overview(R"({"accounts":)" +
                        many(R"({"login":"a#","characters":)" + characters + "}", accounts_shown + 20) + "}");
    // `last` is the index of the final entry kept, one less than the limit: "s31" for 32 servers,
    // "a99" for 100 accounts. Keeping the tail of a list would give higher numbers. The names are
    // literals, so a changed limit needs a new one here.
    const struct {
        const char* command;
        std::function<nlohmann::json(const nlohmann::json&)> list;
        const char* key;
        std::size_t shown;
        std::string last;
    } cases[] = {
        {"server_status", [](const nlohmann::json& a) { return a; }, "id", servers_shown, "s31"},
        {"patch_notes", [](const nlohmann::json& a) { return a; }, "title", patch_notes_shown, "n29"},
        {"me_overview", [](const nlohmann::json& a) { return a["accounts"]; }, "login", accounts_shown, "a99"},
        {"me_overview", [](const nlohmann::json& a) { return a["accounts"][0]["characters"]; }, "name",
         characters_shown, "c99"},
    };
    for (const auto& c : cases) {
        const auto a = s.call(c.command);
        // Shortened because the overview can hold 100 accounts of 100 characters each.
        ASSERT_TRUE(a.ok) << c.command << ": " << a.json.substr(0, 200);
        const nlohmann::json list = c.list(nlohmann::json::parse(a.json));
        ASSERT_EQ(list.size(), c.shown) << c.command;
        EXPECT_EQ(list.back()[c.key], c.last) << c.command;
    }
}

}  // namespace vy
