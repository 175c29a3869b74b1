#include "src/site/presence.h"

#include "src/app/app_state.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/fake_discord.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

namespace vy {
namespace {

using Json = nlohmann::json;
using testing::FakeDiscord;

const std::string app_a = "123456789012345678";
const std::string app_b = "987654321098765";

// The launcher's state, with a runtime folder of its own where the fake Discord listens.
struct PresenceRig {
    testing::TempDir runtime{"vy_ipc"};
    testing::ScopedEnv env;
    AppState state;
    testing::RecordingApp app;

    PresenceRig() { env.set("XDG_RUNTIME_DIR", runtime.path().string()); }

    testing::Answer set(const std::string& app_id, Json buttons = Json::array(), const std::string& details = "В игре") {
        return testing::call_command(state, app, "presence_set",
                                     {{"appId", app_id},
                                      {"details", details},
                                      {"stateText", "Сервер Морвань"},
                                      {"start", 1767225600},
                                      {"buttons", std::move(buttons)}});
    }
    testing::Answer clear() { return testing::call_command(state, app, "presence_clear"); }
};

std::vector<std::pair<int, std::uint32_t>> ops(const std::vector<FakeDiscord::Frame>& frames) {
    std::vector<std::pair<int, std::uint32_t>> out;
    for (const auto& f : frames) out.emplace_back(f.connection, f.op);
    return out;
}

using Ops = std::vector<std::pair<int, std::uint32_t>>;

TEST(Presence, HandshakeThenActivityOverOneConnection) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    auto answer = rig.set(app_a, Json::array({Json::array({"Сайт", "https://vellmora.test/play"})}));
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    ASSERT_TRUE(rig.set(app_a).ok);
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
    ASSERT_TRUE(rig.set(app_a).ok);
    ASSERT_TRUE(rig.set(app_b).ok);
    ASSERT_TRUE(discord.wait_for_frames(5));
    EXPECT_EQ(ops(discord.frames()), (Ops{{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}}));
    EXPECT_EQ(discord.frames()[3].payload["client_id"], app_b);

    // A refused handshake for a third id leaves nothing stored: clear has nothing to close.
    discord.set_handshake(FakeDiscord::Handshake::refuse);
    auto refused = rig.set(app_a);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(testing::rejection_text(refused).find("Invalid Client ID"), std::string::npos);
    ASSERT_TRUE(discord.wait_for_frames(7));
    EXPECT_TRUE(discord.wait_for_open_connections(0));
    EXPECT_EQ(rig.clear().json, "null");
    EXPECT_EQ(ops(discord.frames()), (Ops{{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 0}}));
}

TEST(Presence, ClearSendsNullActivityAndCloses) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    EXPECT_EQ(rig.clear().json, "null");  // nothing stored: nothing sent
    ASSERT_TRUE(rig.set(app_a).ok);
    EXPECT_EQ(rig.clear().json, "null");
    ASSERT_TRUE(discord.wait_for_frames(4));
    EXPECT_TRUE(discord.wait_for_open_connections(0));
    const auto frames = discord.frames();
    EXPECT_EQ(ops(frames), (Ops{{1, 0}, {1, 1}, {1, 1}, {1, 2}}));
    EXPECT_TRUE(frames[2].payload["args"]["activity"].is_null());

    // The next show connects anew.
    ASSERT_TRUE(rig.set(app_a).ok);
    ASSERT_TRUE(discord.wait_for_frames(6));
    EXPECT_EQ(discord.frames()[4].connection, 2);
    EXPECT_EQ(discord.frames()[4].op, 0u);
}

TEST(Presence, DiscordGoneAwayFailsOnceThenReconnects) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    ASSERT_TRUE(rig.set(app_a).ok);
    ASSERT_TRUE(discord.wait_for_frames(2));
    discord.drop_connections();
    EXPECT_TRUE(discord.wait_for_open_connections(0));

    auto failed = rig.set(app_a);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(testing::rejection_text(failed).empty());
    ASSERT_TRUE(rig.set(app_a).ok);
    ASSERT_TRUE(discord.wait_for_frames(4));
    EXPECT_EQ(ops(discord.frames()), (Ops{{1, 0}, {1, 1}, {2, 0}, {2, 1}}));
}

TEST(Presence, NoDiscordOrAPeerThatHangsUp) {
    PresenceRig rig;
    auto none = rig.set(app_a);
    EXPECT_FALSE(none.ok);
    EXPECT_NE(testing::rejection_text(none).find("Discord"), std::string::npos);

    {
        FakeDiscord hangs(rig.runtime.path(), 0);
        hangs.set_handshake(FakeDiscord::Handshake::hang_up);
        EXPECT_FALSE(rig.set(app_a).ok);
        EXPECT_EQ(rig.clear().json, "null");
        ASSERT_TRUE(hangs.wait_for_frames(1));
        EXPECT_EQ(ops(hangs.frames()), (Ops{{1, 0}}));
    }

    // A later channel number is found when the first ones are missing.
    FakeDiscord later(rig.runtime.path(), 7);
    ASSERT_TRUE(rig.set(app_a).ok);
    ASSERT_TRUE(later.wait_for_frames(2));

    testing::ScopedEnv no_runtime;
    no_runtime.unset("XDG_RUNTIME_DIR");
    EXPECT_TRUE(rig.set(app_a).ok);  // the stored connection needs no runtime folder
    EXPECT_EQ(rig.clear().json, "null");
    EXPECT_FALSE(rig.set(app_a).ok);
}

TEST(Presence, AppIdIsCheckedBeforeTheConnectionIsTouched) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    ASSERT_TRUE(rig.set(app_a).ok);
    for (const std::string id : {"12345678901234", "12345678901234567890123", "12345678901234 ", "+12345678901234",
                                 "١٢٣٤٥٦٧٨٩٠١٢٣٤٥", "", "1234567890123456x"}) {
        auto answer = rig.set(id);
        EXPECT_FALSE(answer.ok) << id;
        EXPECT_EQ(testing::rejection_text(answer), "некорректный идентификатор приложения Discord") << id;
    }
    // The stored connection is the one of app_a still: no new handshake.
    ASSERT_TRUE(rig.set(app_a).ok);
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
    EXPECT_EQ(activity["buttons"], Json::parse(R"([{"label":")" + std::string(32, 'L') +
                                               R"(","url":"https://vellmora.test/b"},{"label":"long","url":")" +
                                               long_url + R"("}])"));
    EXPECT_EQ(activity.size(), 4u);

    const auto plain = Json::parse(presence_activity("a", "b", 0, {{"x", "ftp://vellmora.test"}}));
    EXPECT_EQ(plain, Json::parse(R"({"details":"a","state":"b","timestamps":{"start":0}})"));
    // A character of four bytes is never cut in two.
    std::string emoji;
    for (int i = 0; i < 101; ++i) emoji += "😀";
    EXPECT_EQ(Json::parse(presence_activity(emoji, "", 0, {}))["details"].get<std::string>().size(), 400u);
}

TEST(Presence, APoisonedSlotRefusesSetAndIgnoresClear) {
    PresenceRig rig;
    FakeDiscord discord(rig.runtime.path());
    EXPECT_THROW(rig.state.presence_client.with([](std::optional<PresenceClient>&) {
        throw std::runtime_error("holder broke off");
    }),
                 std::runtime_error);
    auto answer = rig.set(app_a);
    EXPECT_EQ(testing::rejection_text(answer), "poisoned lock: another task failed inside");
    EXPECT_EQ(rig.clear().json, "null");
    EXPECT_EQ(discord.connections_accepted(), 0);
}

}  // namespace
}  // namespace vy
