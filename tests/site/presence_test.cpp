#include "src/site/presence.h"

#include "src/app/app_state.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/fake_discord.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <unistd.h>

namespace vy {
namespace {

using Json = nlohmann::json;
using testing::FakeDiscord;

const std::string app_a = "123456789012345678";
const std::string app_b = "987654321098765";

// The launcher's state, with a runtime folder of its own where the fake Discord listens. `set` and `clear`
// hand their state to the presence worker and wait until it has been sent: the worker's outcome.
struct PresenceRig {
    testing::TempDir runtime{"vy_ipc"};
    testing::ScopedEnv env;
    AppState state;
    testing::RecordingApp app;

    PresenceRig() { env.set("XDG_RUNTIME_DIR", runtime.path().string()); }

    Result<void> set(const std::string& app_id, const std::vector<std::pair<std::string, std::string>>& buttons = {},
                     const std::string& details = "В игре") {
        auto sent = std::make_shared<std::promise<Result<void>>>();
        auto outcome = sent->get_future();
        auto checked = set_presence(state.presence, app_id, details, "Сервер Морвань", 1767225600, buttons,
                                    [sent](const Result<void>& r) { sent->set_value(r); });
        if (!checked) return checked;
        return settled(outcome);
    }
    Result<void> clear() {
        auto sent = std::make_shared<std::promise<Result<void>>>();
        auto outcome = sent->get_future();
        state.presence.clear([sent](const Result<void>& r) { sent->set_value(r); });
        return settled(outcome);
    }
    testing::Answer command_set(const std::string& app_id) {
        // No wait beyond the call itself: the command answers before anything reaches Discord.
        return testing::call_command(state, app, "presence_set",
                                     {{"appId", app_id},
                                      {"details", "В игре"},
                                      {"stateText", "Сервер Морвань"},
                                      {"start", 1767225600},
                                      {"buttons", Json::array()}},
                                     std::chrono::seconds(0));
    }

private:
    static Result<void> settled(std::future<Result<void>>& outcome) {
        // A safety bound far above the channel's own answer limit, not a measured wait.
        if (outcome.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return Error("<not sent>");
        return outcome.get();
    }
};

// Threads of this process now.
int process_threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    }
    return -1;
}

std::vector<std::pair<int, std::uint32_t>> ops(const std::vector<FakeDiscord::Frame>& frames) {
    std::vector<std::pair<int, std::uint32_t>> out;
    for (const auto& f : frames) out.emplace_back(f.connection, f.op);
    return out;
}

using Ops = std::vector<std::pair<int, std::uint32_t>>;

TEST(Presence, HandshakeThenActivityOverOneConnection) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    ASSERT_TRUE(rig.set(app_a, {{"Сайт", "https://vellmora.test/play"}}).ok());
    ASSERT_TRUE(rig.set(app_a).ok());
    ASSERT_TRUE(discord.wait_for_frames(3));

    const auto frames = discord.frames();
    EXPECT_EQ(ops(frames), (Ops{{1, 0}, {1, 1}, {1, 1}}));
    EXPECT_EQ(frames[0].payload, (Json{{"v", 1}, {"client_id", app_a}}));

    const Json& command = frames[1].payload;
    EXPECT_EQ(command["cmd"], "SET_ACTIVITY");
    EXPECT_EQ(command["args"]["pid"], ::getpid());
    EXPECT_EQ(command["args"]["activity"],
              Json::parse(R"({"details":"В игре","state":"Сервер Морвань","timestamps":{"start":1767225600},
                              "buttons":[{"label":"Сайт","url":"https://vellmora.test/play"}]})"));
    const std::string nonce = command["nonce"];
    EXPECT_EQ(nonce.size(), 36u);
    EXPECT_EQ(nonce[14], '4');
    EXPECT_NE(frames[2].payload["nonce"], command["nonce"]);
    EXPECT_FALSE(frames[2].payload["args"]["activity"].contains("buttons"));
    EXPECT_EQ(discord.connections_accepted(), 1);
}

TEST(Presence, AnotherAppIdClosesTheOldConnectionFirst) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    ASSERT_TRUE(rig.set(app_a).ok());
    ASSERT_TRUE(rig.set(app_b).ok());
    ASSERT_TRUE(discord.wait_for_frames(5));
    EXPECT_EQ(ops(discord.frames()), (Ops{{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}}));
    EXPECT_EQ(discord.frames()[3].payload["client_id"], app_b);

    // A refused handshake for a third id leaves nothing stored: clear has nothing to close.
    discord.set_handshake(FakeDiscord::Handshake::refuse);
    auto refused = rig.set(app_a);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().display().find("Invalid Client ID"), std::string::npos);
    ASSERT_TRUE(discord.wait_for_frames(7));
    EXPECT_TRUE(discord.wait_for_open_connections(0));
    EXPECT_TRUE(rig.clear().ok());
    EXPECT_EQ(ops(discord.frames()), (Ops{{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 0}}));
}

TEST(Presence, ClearSendsNullActivityAndCloses) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    EXPECT_TRUE(rig.clear().ok());  // nothing stored: nothing sent
    ASSERT_TRUE(rig.set(app_a).ok());
    EXPECT_TRUE(rig.clear().ok());
    ASSERT_TRUE(discord.wait_for_frames(4));
    EXPECT_TRUE(discord.wait_for_open_connections(0));
    const auto frames = discord.frames();
    EXPECT_EQ(ops(frames), (Ops{{1, 0}, {1, 1}, {1, 1}, {1, 2}}));
    EXPECT_TRUE(frames[2].payload["args"]["activity"].is_null());

    // The next show connects anew.
    ASSERT_TRUE(rig.set(app_a).ok());
    ASSERT_TRUE(discord.wait_for_frames(6));
    EXPECT_EQ(discord.frames()[4].connection, 2);
    EXPECT_EQ(discord.frames()[4].op, 0u);
}

TEST(Presence, DiscordGoneAwayFailsOnceThenReconnects) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    ASSERT_TRUE(rig.set(app_a).ok());
    ASSERT_TRUE(discord.wait_for_frames(2));
    discord.drop_connections();
    EXPECT_TRUE(discord.wait_for_open_connections(0));

    auto failed = rig.set(app_a);
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().display().empty());
    ASSERT_TRUE(rig.set(app_a).ok());
    ASSERT_TRUE(discord.wait_for_frames(4));
    EXPECT_EQ(ops(discord.frames()), (Ops{{1, 0}, {1, 1}, {2, 0}, {2, 1}}));
}

TEST(Presence, NoDiscordOrAPeerThatHangsUp) {
    PresenceRig rig;
    auto none = rig.set(app_a);
    ASSERT_FALSE(none.ok());
    EXPECT_NE(none.error().display().find("Discord"), std::string::npos);

    {
        FakeDiscord hangs(rig.runtime.path(), 0);
        hangs.set_handshake(FakeDiscord::Handshake::hang_up);
        EXPECT_FALSE(rig.set(app_a).ok());
        EXPECT_TRUE(rig.clear().ok());
        ASSERT_TRUE(hangs.wait_for_frames(1));
        EXPECT_EQ(ops(hangs.frames()), (Ops{{1, 0}}));
    }

    // A later channel number is found when the first ones are missing.
    FakeDiscord later(rig.runtime.path(), 7);
    ASSERT_TRUE(rig.set(app_a).ok());
    ASSERT_TRUE(later.wait_for_frames(2));

    testing::ScopedEnv no_runtime;
    no_runtime.unset("XDG_RUNTIME_DIR");
    EXPECT_TRUE(rig.set(app_a).ok());  // the stored connection needs no runtime folder
    EXPECT_TRUE(rig.clear().ok());
    EXPECT_FALSE(rig.set(app_a).ok());
}

TEST(Presence, AppIdIsCheckedBeforeTheConnectionIsTouched) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    ASSERT_TRUE(rig.set(app_a).ok());
    for (const std::string id : {"12345678901234", "12345678901234567890123", "12345678901234 ", "+12345678901234",
                                 "١٢٣٤٥٦٧٨٩٠١٢٣٤٥", "", "1234567890123456x"}) {
        auto answer = rig.command_set(id);
        EXPECT_FALSE(answer.ok) << id;
        EXPECT_EQ(testing::rejection_text(answer), "некорректный идентификатор приложения Discord") << id;
    }
    // The stored connection is the one of app_a still: no new handshake.
    ASSERT_TRUE(rig.set(app_a).ok());
    ASSERT_TRUE(discord.wait_for_frames(3));
    EXPECT_EQ(ops(discord.frames()), (Ops{{1, 0}, {1, 1}, {1, 1}}));

    EXPECT_TRUE(is_valid_discord_app_id("123456789012345"));
    EXPECT_TRUE(is_valid_discord_app_id("1234567890123456789012"));
}

TEST(Presence, ActivityTextsAndButtons) {
    std::string cyrillic;
    for (int i = 0; i < 150; ++i) cyrillic += "ж";
    const std::string long_url = "https://vellmora.test/" + std::string(600, 'u');
    const std::string label40(40, 'L');
    const auto activity = Json::parse(presence_activity(cyrillic, "", -5,
                                                        {{"http", "http://vellmora.test/a"},
                                                         {label40, "https://vellmora.test/b"},
                                                         {"caps", "HTTPS://vellmora.test/c"},
                                                         {"js", "javascript:alert(1)"},
                                                         {"long", long_url},
                                                         {"third", "https://vellmora.test/e"}}));
    EXPECT_EQ(activity["details"].get<std::string>(), cyrillic.substr(0, 200));
    EXPECT_EQ(activity["state"], "");
    EXPECT_EQ(activity["timestamps"], (Json{{"start", -5}}));
    EXPECT_EQ(activity["buttons"],
              Json::parse(R"([{"label":")" + std::string(32, 'L') +
                          R"(","url":"https://vellmora.test/b"},{"label":"long","url":")" + long_url + R"("}])"));
    EXPECT_EQ(activity.size(), 4u);

    const auto plain = Json::parse(presence_activity("a", "b", 0, {{"x", "ftp://vellmora.test"}}));
    EXPECT_EQ(plain, Json::parse(R"({"details":"a","state":"b","timestamps":{"start":0}})"));
    // A character of four bytes is never cut in two.
    std::string emoji;
    for (int i = 0; i < 101; ++i) emoji += "😀";
    EXPECT_EQ(Json::parse(presence_activity(emoji, "", 0, {}))["details"].get<std::string>().size(), 400u);
}

// The page sets presence every minute and clears it when the game ends. Against a Discord that never
// answers the handshake, every call answers at once and none keeps a thread: one worker waits on the
// channel, and behind it only the latest state. Once Discord answers, the first show goes out and then
// the clear asked last, never a show asked between them.
TEST(Presence, CallsAgainstAHungDiscordAnswerAtOnceAndTheLastStateWins) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    discord.set_handshake(FakeDiscord::Handshake::silent);
    const int threads_before = process_threads();
    for (int i = 0; i < 40; ++i) {
        const auto answer = rig.command_set(app_a);
        ASSERT_TRUE(answer.ok) << i << ": " << answer.json;
        EXPECT_EQ(answer.json, "null");
        // The first waits on the handshake before the others come.
        if (i == 0) { ASSERT_TRUE(discord.wait_for_frames(1)); }
    }
    const auto cleared =
        testing::call_command(rig.state, rig.app, "presence_clear", Json::object(), std::chrono::seconds(0));
    EXPECT_EQ(cleared.json, "null");
    EXPECT_EQ(discord.connections_accepted(), 1);
    EXPECT_LE(process_threads(), threads_before + 1);

    discord.answer_waiting();
    ASSERT_TRUE(discord.wait_for_frames(4));
    EXPECT_TRUE(discord.wait_for_open_connections(0));
    const auto frames = discord.frames();
    EXPECT_EQ(ops(frames), (Ops{{1, 0}, {1, 1}, {1, 1}, {1, 2}}));
    EXPECT_EQ(frames[1].payload["args"]["activity"]["details"], "В игре");
    EXPECT_TRUE(frames[2].payload["args"]["activity"].is_null());
}

// A clear asked right after a show, whether the show has been sent yet or not, leaves presence cleared:
// nothing open, and no activity after the last null one.
TEST(Presence, AClearAfterAShowAlwaysEndsCleared) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(rig.command_set(app_a).ok);
        ASSERT_TRUE(rig.clear().ok());
        EXPECT_TRUE(discord.wait_for_open_connections(0)) << round;
        const auto frames = discord.frames();
        const auto last_activity =
            std::find_if(frames.rbegin(), frames.rend(), [](const FakeDiscord::Frame& f) { return f.op == 1; });
        if (last_activity != frames.rend()) {
            EXPECT_TRUE(last_activity->payload["args"]["activity"].is_null()) << round;
        }
    }
}

}  // namespace
}  // namespace vy
