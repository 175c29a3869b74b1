// The memory a hostile reply can make the back end take: the largest reply of each kind that the caps let
// through, or that the caps refuse only once it has arrived, against the real local site. Each case
// prints the growth of the process's peak resident memory it caused; none may reach 100 MiB.

#include "records/strict_json.h"
#include "src/net/site_request.h"
#include "src/site/server_status.h"
#include "tests/fixtures/https_server.h"
#include "tests/fixtures/peak_memory.h"
#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vy {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::expect_small;
using testing::mib;
using testing::Reply;

// `item` repeated with commas between, inside `open` and `close`, up to about `bytes` in all.
std::string repeated(const std::string& open, const std::string& item, const std::string& close, std::size_t bytes) {
    std::string out = open + item;
    out.reserve(bytes + item.size() + close.size());
    while (out.size() + item.size() + 1 + close.size() <= bytes) out += "," + item;
    return out + close;
}

TEST(HostileReplyMemory, SiteRepliesStaySmallWhateverTheyHold) {
    const std::size_t cap = 4 * mib;
    const std::string values_refused = "ответ сервера: в JSON больше 200000 значений";
    // Just under the value cap: every value the reader takes, in a reply well under its byte cap.
    const std::string most_zeros = repeated("[", "0", "]", 2 * (vy::json::max_value_count - 10));
    const struct {
        std::string name;
        std::string command;
        json args;
        Reply reply;
        std::function<void(const testing::Answer&)> check;
    } cases[] = {
        {"server status: 4 MiB of empty servers", "server_status", json::object(),
         Reply::json(200, repeated(R"({"servers":[)", "{}", "]}", cap)),
         [](const testing::Answer& a) { EXPECT_EQ(a.json, R"({"mark":"reply_unread"})"); }},
        {"server status: 64 KiB of empty servers", "server_status", json::object(),
         Reply::json(200, repeated(R"({"servers":[)", "{}", "]}", status_reply_limit)),
         [](const testing::Answer& a) {
             ASSERT_TRUE(a.ok) << a.json;
             EXPECT_EQ(json::parse(a.json).size(), servers_shown);
         }},
        {"proxied: 4 MiB of zeros",
         "site_get",
         {{"path", "/api/knowledge-base"}},
         Reply::json(200, repeated(R"({"ok":true,"data":[)", "0", "]}", cap)),
         [&](const testing::Answer& a) {
             ASSERT_TRUE(a.ok) << a.json;
             EXPECT_EQ(json::parse(a.json)["error"], values_refused);
         }},
        {"proxied: as many zeros as the reader takes",
         "site_get",
         {{"path", "/api/knowledge-base"}},
         Reply::json(200, R"({"ok":true,"data":)" + most_zeros + "}"),
         [&](const testing::Answer& a) {
             ASSERT_TRUE(a.ok) << a.json.substr(0, 200);
             EXPECT_EQ(json::parse(a.json)["data"].size(),
                       static_cast<std::size_t>(std::ranges::count(most_zeros, '0')));
         }},
        {"patch notes: 4 MiB of zeros", "patch_notes", json::object(),
         Reply::json(200, repeated(R"({"ok":true,"data":{"items":[)", "0", "]}}", cap)),
         [&](const testing::Answer& a) { EXPECT_EQ(testing::rejection_text(a), values_refused); }},
        {"patch notes: as many titled notes as the reader takes", "patch_notes", json::object(),
         Reply::json(200, repeated(R"({"ok":true,"data":{"items":[)", R"({"title":"t"})", "]}}",
                                   14 * (vy::json::max_value_count / 2 - 10))),
         [](const testing::Answer& a) {
             ASSERT_TRUE(a.ok) << a.json.substr(0, 200);
             EXPECT_EQ(json::parse(a.json).size(), patch_notes_shown);
         }},
        {"launcher endpoint: 4 MiB of zeros", "geo_locale", json::object(),
         Reply::json(200, repeated(R"({"ok":true,"data":{"locale":[)", "0", "]}}", cap)),
         [](const testing::Answer& a) { EXPECT_EQ(a.json, "null"); }},
    };
    for (const auto& c : cases) {
        testing::SiteState s;
        if (c.command == "server_status") {
            s.site.set_status_reply(c.reply);
        } else if (c.command == "patch_notes") {
            s.site.script_api("GET", "/api/patch-notes", c.reply);
        } else if (c.command == "geo_locale") {
            s.site.script("/locale", c.reply);
        } else {
            s.site.script_api("GET", c.args["path"], c.reply);
        }
        testing::Answer answer;
        expect_small(c.name, [&] { answer = s.call(c.command, c.args); });
        c.check(answer);
    }
}

// Many large replies at once are held within one budget, and what they took is given back once they end.
TEST(HostileReplyMemory, ManyLargeProxiedRepliesAtOnceStaySmallAndAreGivenBack) {
    constexpr int at_once = 8;
    // Under both caps: 3.8 MB of short texts, about half as many values as the reader takes.
    const std::string item = R"("abcdefghijklmnopqrstuvwxyz0123456789")";
    const std::string body = repeated(R"({"ok":true,"data":[)", item, "]}", 3'800'000);
    ASSERT_LT(body.size(), site_reply_limit);
    ASSERT_LT(body.size() / (item.size() + 1), vy::json::max_value_count);

    testing::SiteState s;
    for (int i = 0; i < at_once; ++i) s.site.script_api("GET", "/api/knowledge-base", Reply::json(200, body));
    // The first call sets up what any call needs (the client, its connections, the threads of the pool).
    ASSERT_TRUE(s.call("site_get", {{"path", "/api/knowledge-base/meta"}}).ok);

    const testing::MemoryGrowth growth = testing::memory_growth([&] {
        std::vector<std::future<testing::Answer>> running;
        for (int i = 0; i < at_once; ++i) {
            running.push_back(std::async(std::launch::async, [&] {
                return s.call("site_get", {{"path", "/api/knowledge-base"}});
            }));
        }
        for (auto& answer : running) {
            const testing::Answer a = answer.get();
            ASSERT_TRUE(a.ok) << a.json.substr(0, 200);
            ASSERT_GT(a.json.size(), body.size()) << "the whole reply travels";
        }
    });
    std::cout << "[ memory   ] " << at_once << " large replies at once: peak +" << growth.peak / mib << " MiB, kept +"
              << growth.retained / mib << " MiB\n";
    EXPECT_LT(growth.peak, 100 * mib);
    EXPECT_LT(growth.retained, 100 * mib);
}

// Many large replies whose answer to the page is small, whatever road they came by: at no moment are their
// bodies held all at once, and what reading them took is given back, not kept in the pools of the threads
// that read them. Held at once, 32 bodies alone come to more than the bound.
TEST(HostileReplyMemory, ManyLargeRepliesWithSmallAnswersAreGivenBack) {
    constexpr int at_once = 32;
    // The bodies are received and read in turn within one budget, so the last call waits for every other
    // one's; a call whose turn does not come within its own limit fails with its timeout (on a loaded
    // machine, the last ones may). The test waits far longer than any call is given.
    constexpr auto in_turn = 120s;
    const std::size_t size = 3'800'000;
    // Short texts the reader takes and the answer drops: about half as many values as the reader takes.
    const auto unused = [&](const std::string& open, const std::string& close) {
        auto body = repeated(open + R"("unused":[)", R"("abcdefghijklmnopqrstuvwxyz0123456789")", "]" + close, size);
        return std::make_shared<const std::string>(std::move(body));
    };
    const struct {
        std::string name;
        std::string command;
        json args;
        std::string api_path;
        std::shared_ptr<const std::string> body;
        std::string answer;  // the result, or the refusal as a JSON string
        // The reply is the refresh's, which each call then asks for (the reply keeps the session).
        bool refresh = false;
        // What the answer holds when the call's turn did not come within its limit; empty: never late.
        std::string late = "error reading response body";
    } roads[] = {
        {"proxied: an error envelope",
         "site_get",
         {{"path", "/api/knowledge-base"}},
         "/api/knowledge-base",
         unused(R"({"ok":false,"error":"нет",)", "}"),
         R"({"status":200,"ok":false,"data":null,"error":"нет","code":null})"},
        {"proxied: no data",
         "site_get",
         {{"path", "/api/knowledge-base"}},
         "/api/knowledge-base",
         unused(R"({"ok":true,"data":[],)", "}"),
         R"({"status":200,"ok":true,"data":[],"error":null,"code":null})"},
        {"patch notes", "patch_notes", json::object(), "/api/patch-notes",
         unused(R"({"ok":true,"data":{"items":[],)", "}}"), "[]"},
        {"cabinet overview", "me_overview", json::object(), "/api/launcher/me/overview",
         unused(R"({"ok":true,"data":{"accounts":[],)", "}}"),
         R"({"name":null,"email":null,"accounts":[],"open_tickets":0})"},
        {"game accounts", "list_game_accounts", json::object(), "/api/launcher/game-accounts",
         unused(R"({"ok":true,"data":{"accounts":[],)", "}}"), "[]"},
        {"locale", "geo_locale", json::object(), "/api/launcher/locale",
         unused(R"({"ok":true,"data":{"locale":"uk",)", "}}"), R"("uk")", false, "null"},
        {"access token refused, a clock the site rejects", "me_overview", json::object(),
         "/api/launcher/session/refresh", unused(R"({"error":"timestamp_out_of_window",)", "}"),
         R"("нужен вход в лаунчер")", true, ""},
    };

    testing::SiteState s;
    s.sign_in();
    const auto all_at_once = [&](const std::string& command, const json& args) {
        std::vector<std::future<testing::Answer>> running;
        for (int i = 0; i < at_once; ++i)
            running.push_back(std::async(
                std::launch::async, [&] { return testing::call_command(*s.state, s.app, command, args, in_turn); }));
        std::vector<testing::Answer> answers;
        for (auto& answer : running) answers.push_back(answer.get());
        return answers;
    };
    // The first calls set up what any call needs (the client, its connections, the threads of the pool).
    for (const auto& a : all_at_once("site_get", {{"path", "/api/knowledge-base/meta"}})) ASSERT_TRUE(a.ok) << a.json;

    for (const auto& road : roads) {
        ASSERT_GT(road.body->size(), size - 100) << road.name;
        ASSERT_LT(road.body->size(), site_reply_limit) << road.name;
        if (road.refresh) {
            s.site.server().on("POST", road.api_path, Reply::shared_json(401, road.body));
        } else {
            s.site.server().on("GET", road.api_path, Reply::shared_json(200, road.body));
        }
        std::vector<testing::Answer> answers;
        const std::size_t refreshes = s.site.requests("/session/refresh").size();
        const testing::MemoryGrowth growth = testing::memory_growth(
            [&] {
                if (road.refresh) s.state->access_cache.set(std::nullopt);
                answers = all_at_once(road.command, road.args);
            },
            testing::Settling{100 * mib, 10s});
        std::cout << "[ memory   ] " << road.name << ", " << at_once << " at once: peak +" << growth.peak / mib
                  << " MiB, kept +" << growth.retained / mib << " MiB\n";
        std::size_t late = 0;
        for (const auto& a : answers) {
            if (a.json != road.answer && !road.late.empty() && a.json.find(road.late) != std::string::npos) {
                ++late;
                continue;
            }
            ASSERT_EQ(a.ok, !road.refresh) << road.name << ": " << a.json.substr(0, 200);
            ASSERT_EQ(a.json, road.answer) << road.name;
        }
        if (late != 0) std::cout << "[ memory   ] " << road.name << ": " << late << " not read within their limit\n";
        EXPECT_LT(late, answers.size()) << road.name << ": the first in line is read";
        if (road.refresh) {
            EXPECT_EQ(s.site.requests("/session/refresh").size() - refreshes, std::size_t{at_once}) << road.name;
            EXPECT_TRUE(s.state->session_token()) << road.name << ": the whole body was read, and it keeps the session";
        }
        EXPECT_LT(growth.peak, 100 * mib) << road.name;
        EXPECT_LT(growth.retained, 100 * mib) << road.name;
    }
}

}  // namespace
}  // namespace vy
