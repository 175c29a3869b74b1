/*
 * Checks how a page's call becomes an answer: a command is found by its exact name, its arguments
 * are read, its body runs, and a Responder delivers one result. Lookup and argument rules are
 * tested on the command table itself, the rest through call_command with an AppState and a
 * recording app. The last two tests cover what leaves the launcher when things go wrong: long
 * outside text is cut, and network failures become short marks while their details go to the log.
 * The network cases share one site state and run in order, each building on what the earlier ones
 * left.
 */
#include "src/app/dispatch.h"

#include "src/app/app_state.h"
#include "src/core/log.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace vy {
namespace {

using Json = nlohmann::json;
using testing::call_command;
using testing::rejection_text;

}  // namespace

// The notification command is async: it must never wait for the notification service on the main thread.
TEST(DispatchTable, EveryEntryIsFoundByItsOwnName) {
    for (const Command& c : command_table()) {
        // The bounds are the lengths of the shortest and longest names: "play" has 4 characters
        // and "change_game_account_password" has 28. A new command outside them fails here until
        // the bounds are changed.
        EXPECT_GE(c.name.size(), 4u);
        EXPECT_LE(c.name.size(), 28u);
        // Comparing addresses also catches duplicates: if two entries had one name, the lookup
        // could return only one of them, and the other would fail.
        EXPECT_EQ(find_command(c.name), &c);
    }
    EXPECT_EQ(find_command("send_native_notification")->mode, Mode::async);
}

TEST(DispatchMatching, ExactNamesOnly) {
    // Near misses of real names: other letter case, a trailing space, a cut or lengthened name and
    // the empty one. "pla" and the last name also fall outside the 4 to 28 range of lengths.
    for (const char* name :
         {"Play", "play ", "pla", "", "get_config_", "GET_CONFIG", "change_game_account_password_x"}) {
        EXPECT_EQ(find_command(name), nullptr) << name;
    }
    EXPECT_NE(find_command("play"), nullptr);
    EXPECT_NE(find_command("change_game_account_password"), nullptr);
    AppState state;
    testing::RecordingApp app;
    const auto a = call_command(state, app, "Play");
    // The refusal repeats the name as the caller wrote it, capital letter included.
    EXPECT_EQ(rejection_text(a), "Command Play not found");
}

TEST(DispatchArguments, ReadingRulesTable) {
    struct Case {
        std::string command;
        std::string args;
        std::optional<std::string> error;  // nullopt: the arguments read
    };
    // Each refusal names the argument by its key in the call, so state_text does not stand in for
    // stateText. A whole number is accepted where a float is expected, and unknown keys are
    // ignored. The start value 9223372036854775808 is one more than the largest i64, so it is
    // refused as a value, while 1.5 is refused as a type. A null is the same as a missing key for
    // the optional account, but a type error for the required enabled.
    const Case cases[] = {
        {"set_sharpen", R"({"value":1.5})", std::nullopt},
        {"set_sharpen", R"({"value":2})", std::nullopt},
        {"set_sharpen", R"({"value":"1.5"})",
         "invalid args `value` for command `set_sharpen`: invalid type: string \"1.5\", expected f32"},
        {"set_sharpen", R"({})",
         "invalid args `value` for command `set_sharpen`: command set_sharpen missing required key value"},
        {"presence_set", R"({"appId":"1","details":"d","state_text":"s","start":1,"buttons":[]})",
         "invalid args `stateText` for command `presence_set`: command presence_set missing required key stateText"},
        {"presence_set", R"({"appId":"1","details":"d","stateText":"s","start":-5,"buttons":[["a","b"]],"extra":1})",
         std::nullopt},
        {"presence_set", R"({"appId":"1","details":"d","stateText":"s","start":1.5,"buttons":[]})",
         "invalid args `start` for command `presence_set`: invalid type: floating point `1.5`, expected i64"},
        {"presence_set", R"({"appId":"1","details":"d","stateText":"s","start":9223372036854775808,"buttons":[]})",
         "invalid args `start` for command `presence_set`: invalid value: integer `9223372036854775808`, expected i64"},
        {"presence_set", R"({"appId":"1","details":"d","stateText":"s","start":1,"buttons":[["a"]]})",
         "invalid args `buttons` for command `presence_set`: invalid length 1, expected a tuple of size 2"},
        {"presence_set", R"({"appId":5,"details":"d","stateText":"s","start":1,"buttons":[]})",
         "invalid args `appId` for command `presence_set`: invalid type: integer `5`, expected a string"},
        {"play", R"({})", std::nullopt},
        {"play", R"({"account":null})", std::nullopt},
        {"play", R"({"account":7})",
         "invalid args `account` for command `play`: invalid type: integer `7`, expected a string"},
        {"check_update", R"({})", std::nullopt},
        {"check_update", R"({"readonly":"yes"})",
         "invalid args `readonly` for command `check_update`: invalid type: string \"yes\", expected a boolean"},
        {"site_get", R"({"path":"/x","query":[["a","1"],["b","2"]]})", std::nullopt},
        {"site_get", R"({"path":"/x","query":{"a":"1"}})",
         "invalid args `query` for command `site_get`: invalid type: map, expected a sequence"},
        {"site_auth_post", R"({"path":"/x","body":{"any":[1,null]}})", std::nullopt},
        {"site_auth_post", R"({"path":"/x"})",
         "invalid args `body` for command `site_auth_post`: command site_auth_post missing required key body"},
        {"submit_bug_report", R"({"category":"c","subcategory":"s","title":"t","description":"d","files":["/a",2]})",
         "invalid args `files` for command `submit_bug_report`: invalid type: integer `2`, expected a string"},
        {"save_config", R"({"config":{"install_dir":"/g"}})",
         "invalid args `config` for command `save_config`: missing field `manifest_url`"},
        {"set_local_client", R"({"enabled":null})",
         "invalid args `enabled` for command `set_local_client`: invalid type: null, expected a boolean"},
    };
    for (const Case& c : cases) {
        const Command* command = find_command(c.command);
        ASSERT_NE(command, nullptr) << c.command;
        // Only the arguments are read here: no state or app is passed, so commands such as play
        // can be checked without being started.
        auto r = command->check_args(command->name, Json::parse(c.args));
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.command << " " << c.args;
            EXPECT_EQ(r.error().display(), *c.error);
        } else {
            // The text after << is evaluated only when the expectation fails, so error() is not
            // asked of a successful result.
            EXPECT_TRUE(r.ok()) << c.command << " " << c.args << ": " << r.error().display();
        }
    }
    // Beyond being accepted, the pairs must arrive in their order, and a null query must read as
    // absent, not as an empty list.
    auto pairs = read_args<SiteGetArgs>("site_get", Json::parse(R"({"path":"/x","query":[["a","1"],["b","2"]]})"));
    EXPECT_EQ(pairs->query, (TextPairs{{"a", "1"}, {"b", "2"}}));
    auto absent = read_args<SiteGetArgs>("site_get", Json::parse(R"({"path":"/x","query":null})"));
    EXPECT_EQ(absent->query, std::nullopt);
}

TEST(DispatchTaskControls, FlagsAndExactlyOneAnswer) {
    AppState state;
    testing::RecordingApp app;
    // The commands change these same flags through the state, so the reference shows the effect of
    // each call.
    auto& control = *state.task_control;
    EXPECT_EQ(call_command(state, app, "pause_tasks").json, "null");
    // Pausing twice is no error: the second call gives the same answer.
    EXPECT_EQ(call_command(state, app, "pause_tasks").json, "null");
    call_command(state, app, "resume_tasks");
    EXPECT_FALSE(control.paused);
    call_command(state, app, "pause_tasks");
    // Cancelling leaves the pause in place, so both flags are set before the last resume.
    call_command(state, app, "cancel_tasks");
    EXPECT_TRUE(control.paused);
    EXPECT_TRUE(control.cancelled);
    // Resuming clears only the pause; a cancel asked for earlier stays. A command without
    // arguments accepts and ignores extra ones.
    const auto a = call_command(state, app, "resume_tasks", Json::parse(R"({"ignored":true})"));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.answers, 1);
    EXPECT_FALSE(control.paused);
    EXPECT_TRUE(control.cancelled);
}

TEST(DispatchAnswers, ArgumentsBeforeTheBodyAndOneAnswer) {
    AppState state;
    testing::RecordingApp app;
    // An argument error comes before the body.
    const auto b = call_command(state, app, "auth_poll", Json::object());
    EXPECT_EQ(rejection_text(b),
              "invalid args `secret` for command `auth_poll`: command auth_poll missing required key secret");

    int calls = 0;
    // The first answer wins: the later reject and resolve are dropped without reaching the
    // callback, so the count stays at 1.
    Responder once([&](bool, std::string) { ++calls; });
    once.resolve("1");
    once.reject("x");
    once.resolve("2");
    EXPECT_EQ(calls, 1);
}

// Outside text quoted whole is cut in three places: the excerpt inside an error text (256 bytes), the text
// of a rejected call (4096) and a log line (4096). Each keeps text up to its limit as it is, and cuts longer
// text at its limit, backing up to the start of a UTF-8 character and marking the cut with "…".
TEST(OutsideTextGuards, EachCutsAtItsLimitOnACharacterBoundary) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Vy Cindrel");
    testing::ScopedEnv env;
    // Sends the launcher's log into the temporary folder, where log_path expects it. The
    // variable's guard is declared after the folder and so is destroyed before it.
    env.set("LOCALAPPDATA", dir.path().string());
    const std::filesystem::path log_path = dir.path() / "Vy Cindrel" / "launcher.log";

    const auto rejected = [](std::string_view text) {
        std::string got;
        // The callback gets JSON, so the text is parsed back first; the limit is then measured on
        // the text itself, without quotes and escapes.
        Responder responder([&](bool, std::string json) { got = Json::parse(json).get<std::string>(); });
        responder.reject(text);
        return got;
    };
    const auto logged = [&](std::string_view text) {
        // Starting without a file leaves exactly one line to read. What comes before the text, up
        // to the first "] ", is the log's own prefix and is removed before comparing.
        std::filesystem::remove(log_path);
        log_line(text);
        std::string line = testing::file_text(log_path);
        line.erase(0, line.find("] ") + 2);
        line.pop_back();  // the line feed
        return line;
    };
    const struct {
        const char* name;
        std::function<std::string(std::string_view)> guard;
        std::size_t limit;
    } guards[] = {
        {"excerpt", [](std::string_view t) { return excerpt(t); }, 256},
        {"rejection", rejected, 4096},
        {"log line", logged, 4096},
    };
    for (const auto& g : guards) {
        // Text of exactly the limit must come back untouched; one byte more is already cut. The
        // mark is added after the limit, not counted in it.
        const std::string fits(g.limit, 'a');
        EXPECT_EQ(g.guard(fits), fits) << g.name;
        EXPECT_EQ(g.guard(fits + "b"), fits + "…") << g.name;
        // "я" is two bytes: with an odd count of "a" before, the limit falls inside one of them.
        std::string cyrillic = "a";
        while (cyrillic.size() < 3 * g.limit) cyrillic += "я";
        // After the leading "a" each letter starts at an odd offset. With a limit of 256, the
        // letter at bytes 255 and 256 would be split, so the cut moves back to 255; with 4096 it
        // moves back to 4095.
        EXPECT_EQ(g.guard(cyrillic), cyrillic.substr(0, g.limit - 1) + "…") << g.name;
        // The mark takes three bytes in UTF-8, so 10 MiB of text shrinks to 259 bytes in an
        // excerpt and to 4099 in the other two.
        EXPECT_EQ(g.guard(std::string(10 * 1024 * 1024, 'x')).size(), g.limit + std::string("…").size()) << g.name;
    }
}

}  // namespace vy

namespace vy {
namespace {

// A failure of the network's making answers a mark the page shows in its own words, whatever command met it
// and whatever the launcher wrapped it in on the way (a site said unavailable, "ответ сервера: …"); the
// client's text, which names the address, goes to the log.
TEST(DispatchAnswers, NetworkFailuresAnswerTheirMarkAndLogTheClientsText) {
    testing::CapturedLog log;
    testing::SiteState s;
    testing::Reply dropped;
    dropped.fault = testing::Reply::Fault::drop_before_reply;
    // The head and a few bytes of a longer body, then the connection closes.
    const auto cut = [] {
        return testing::Reply::json(200, std::string(4096, ' ')).with_fault(testing::Reply::Fault::drop_mid_body, 10);
    };
    const std::string site = s.site.base();
    const std::string closed = "https://localhost:1";
    // The two marks tell how far the exchange got: no_reply when no response came at all,
    // reply_unread when a response began but its body could not be taken in whole.
    const Json no_reply = {{"mark", "no_reply"}};
    const Json unread = {{"mark", "reply_unread"}};
    // The padding is white space inside an array, so the body is valid JSON and only its size, a
    // little over 204800 bytes, can make it fail.
    const std::string big_status = R"({"servers":[)" + std::string(200 * 1024, ' ') + "]}";
    // The order of the cases matters. The second signs in and keeps an access token, the third
    // moves the base to a closed port, the fourth drops the token so that the refresh is the first
    // request to fail, and the fifth moves the base back to the live site for those after it.
    const struct {
        std::string name;
        std::function<void()> arrange;
        std::string command;
        Json args;
        Json answer;
        std::string logged;  // the start of the log line
    } cases[] = {
        {"sign-in poll, the body cut", [&] { s.site.script("/auth/poll", cut()); }, "auth_poll",
         Json{{"secret", "abc"}}, unread,
         "auth_poll: ответ сервера: error reading response body for url (" + site + "/api/launcher/auth/poll)"},
        {"profile, the body cut",
         [&] {
             // A failed ASSERT in here leaves only this lambda, not the test, so the loop would
             // still make the call and report its own failures.
             s.sign_in();
             ASSERT_TRUE(s.call("auth_me").ok);  // the access token is kept for the next calls
             s.site.script("/me", cut());
         },
         "auth_me", Json::object(), unread,
         "auth_me: сайт недоступен: error reading response body for url (" + site + "/api/launcher/me)"},
        {"profile, the site down", [&] { s.set_base(closed + "/"); }, "auth_me", Json::object(), no_reply,
         "auth_me: сайт недоступен: error sending request for url (" + closed + "/api/launcher/me)"},
        {"profile's access token, the site down", [&] { s.state->access_cache.set(std::nullopt); }, "auth_me",
         Json::object(), no_reply,
         "auth_me: сайт недоступен: error sending request for url (" + closed + "/api/launcher/session/refresh)"},
        {"profile's access token, the body cut",
         [&] {
             s.set_base(site + "/");
             s.site.script("/session/refresh", cut());
         },
         "auth_me", Json::object(), unread,
         "auth_me: сайт недоступен: ответ сервера: error reading response body for url (" + site +
             "/api/launcher/session/refresh)"},
        {"game accounts, the body cut", [&] { s.site.script("/game-accounts", cut()); }, "list_game_accounts",
         Json::object(), unread,
         "list_game_accounts: ответ сервера: error reading response body for url (" + site +
             "/api/launcher/game-accounts)"},
        {"sign-in, the connection dropped",
         [&] {
             // Twice: a connection kept from an earlier request is retried once by the client.
             s.site.script("/auth/start", dropped);
             s.site.script("/auth/start", dropped);
         },
         "auth_begin", Json::object(), no_reply,
         "auth_begin: error sending request for url (" + site + "/api/launcher/auth/start)"},
        {"server status past its cap", [&] { s.site.set_status_reply(testing::Reply::json(200, big_status)); },
         "server_status", Json::object(), unread,
         "server_status: error reading response body for url (" + site + "/api/status"},
        {"patch notes, nobody listening", [&] { s.set_base(closed + "/"); }, "patch_notes", Json{{"lang", "ru"}},
         no_reply, "patch_notes: error sending request for url (" + closed + "/api/patch-notes"},
    };
    for (const auto& c : cases) {
        c.arrange();
        const auto a = s.call(c.command, c.args);
        EXPECT_FALSE(a.ok) << c.name;
        // With exceptions turned off, an answer that is not JSON becomes a discarded value and
        // fails the comparison, instead of ending the test with a throw.
        EXPECT_EQ(Json::parse(a.json, nullptr, false), c.answer) << c.name;
        const auto lines = log.messages();
        ASSERT_FALSE(lines.empty()) << c.name;
        // Messages pile up over the cases, so the newest one is checked. Only its start is
        // compared, because a query or the cause of the failure may follow the address.
        EXPECT_TRUE(lines.back().starts_with(c.logged)) << c.name << ": " << lines.back();
    }
    // A failure that is not the network's keeps its own text.
    EXPECT_EQ(rejection_text(s.call("site_get", {{"path", "/api/launcher/cabinet"}})),
              "запрос не разрешён: /api/launcher/cabinet");
}

}  // namespace
}  // namespace vy
