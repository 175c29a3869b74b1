/*
 * Runs the configuration commands by name against an application state built in a temporary
 * folder, and compares three things: the command's answer, the live configuration in memory and
 * the file on disk. The fixture builds that state anew for each test, and its helper makes the
 * arguments of a save from the live configuration plus a few changes. Later tests plant file
 * faults, hold the launch lock, or run commands from several threads. The last ones cover saves
 * that name their changed fields, where a page's outdated copy must not undo what another command
 * did.
 */
#include "src/app/config_commands.h"

#include "platform/file_ops.h"
#include "src/app/app_state.h"
#include "src/core/config_store.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/reshade_manifest.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"

#include "tests/fixtures/memory_credential_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <future>
#include <thread>

namespace vy {
namespace {

using Json = nlohmann::json;
using testing::call_command;
using testing::rejection_text;

class ConfigCommands : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = build_app_state(state_paths_in(dir_.path() / "uk.tarnwick.vylauncher"),
                                 testing::test_endpoints(dir_.path()), HttpClient(), credentials_);
    }

    testing::Answer call(const std::string& name, Json args = Json::object()) {
        return call_command(*state_, app_, name, std::move(args));
    }
    // Builds the arguments of a save that names no fields, so the whole record is meant. It starts
    // from the live configuration, lays `changes` over it and sets the install folder last, which
    // means an install_dir given in `changes` is overwritten; tests that need another folder edit
    // the result.
    Json saved_config(const std::string& changes) {
        Json c = Json::parse(*serialize_launcher_config(state_->launcher_config.copy()));
        c.update(Json::parse(changes));
        c["install_dir"] = "/home/player/Games/VyCindrel";
        return Json{{"config", c}};
    }
    // Nothing creates the file during set-up, so its absence shows that no command has written it.
    bool config_file_exists() const { return std::filesystem::exists(state_->config_path); }

    testing::TempDir dir_;
    testing::RecordingApp app_;
    testing::MemoryCredentialStore credentials_;
    // Declared last and so destroyed first, while the folder and the credential store it was built
    // with still exist.
    std::unique_ptr<AppState> state_;
};

}  // namespace

TEST_F(ConfigCommands, GetConfigOnFirstStartIsTheFreshConfiguration) {
    const auto a = call("get_config");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.json, testing::fresh_config_json(dir_.path()));
    // Reading the configuration must not write the defaults to disk.
    EXPECT_FALSE(config_file_exists());
}

TEST_F(ConfigCommands, SaveConfigValidatesWritesThenReplaces) {
    const LauncherConfig before = state_->launcher_config.copy();
    auto bad = call("save_config", saved_config(R"({"concurrency":0})"));
    EXPECT_EQ(rejection_text(bad), "concurrency должен быть 1..32");
    // The refused concurrency was not kept, so this record, built from the live configuration
    // again, is wrong in its URL alone.
    auto two_bad = call("save_config", saved_config(R"({"manifest_url":"https://evil.test/m"})"));
    EXPECT_EQ(rejection_text(two_bad), "недоверенный manifest_url: https://evil.test/m");
    EXPECT_EQ(state_->launcher_config.copy(), before);
    EXPECT_FALSE(config_file_exists());

    // Gives the cache something to lose, for the check after the save.
    state_->manifest_cache.set(Manifest{});
    auto good = call("save_config", saved_config(R"({"concurrency":12,"client":"311","language":"ru"})"));
    ASSERT_TRUE(good.ok) << good.json;
    EXPECT_EQ(good.json, "null");
    const LauncherConfig live = state_->launcher_config.copy();
    EXPECT_EQ(live.concurrency, 12u);
    EXPECT_EQ(live.client, "311");  // stored as the page sent it
    // The file holds the pretty form, while the commands answer with the compact one.
    EXPECT_EQ(*platform::read_file(state_->config_path), *serialize_launcher_config_pretty(live));
    EXPECT_TRUE(state_->manifest_cache.copy().has_value());  // saving leaves the cache alone

    // A failed write answers what it wrote and changes nothing in memory.
    platform::ScopedFileFault fault(
        [](platform::FileOp op, const std::filesystem::path&) { return op == platform::FileOp::write ? EIO : 0; });
    // The fault stays planted to the end of the test. The write fails, so memory must keep
    // concurrency 12 and not take 3.
    auto failed = call("save_config", saved_config(R"({"concurrency":3})"));
    EXPECT_EQ(rejection_text(failed), "запись " + state_->config_path.string());
    EXPECT_EQ(state_->launcher_config.copy(), live);
}

// The folder dialog lets the player pick any folder; the save refuses one the launcher must never write,
// sweep or delete in, with a text the page shows, and keeps the folder it had.
TEST_F(ConfigCommands, SaveConfigRefusesTheRootTheHomeAndSystemFolders) {
    // HOME is pointed into the temporary folder, so the check on the home folder does not depend
    // on the machine's real one.
    const std::filesystem::path home = dir_ / "home" / "player";
    std::filesystem::create_directories(home / "Games");
    testing::ScopedEnv env;
    env.set("HOME", home.string());
    const LauncherConfig before = state_->launcher_config.copy();
    // Besides the plain cases, the list holds a folder beneath a system folder, the home with a
    // trailing slash, which must count as the same folder, and the parent of the home. The refusal
    // quotes the folder as it was sent, slash included.
    for (const std::string& folder : std::vector<std::string>{"/", "/etc", "/usr/share/games", home.string(),
                                                              home.string() + "/", (dir_ / "home").string()}) {
        Json args = saved_config("{}");
        args["config"]["install_dir"] = folder;
        const auto refused = call("save_config", args);
        EXPECT_EQ(rejection_text(refused),
                  "Папка игры не может быть корнем, домашней или системной папкой: " + folder +
                      ". Выберите отдельную папку / The game folder cannot be the root, the home or a system folder: " +
                      folder + ". Choose a folder of its own");
    }
    EXPECT_EQ(state_->launcher_config.copy(), before);
    EXPECT_FALSE(config_file_exists());

    // The counterpart: a folder of its own below the home is accepted, although the test has
    // created only its parent, Games.
    Json args = saved_config("{}");
    args["config"]["install_dir"] = (home / "Games" / "VyCindrel").string();
    EXPECT_TRUE(call("save_config", args).ok);
}

TEST_F(ConfigCommands, SetClientSwitchesBackWritesAndEmptiesTheCache) {
    // Already active: nothing written, cache kept.
    state_->manifest_cache.set(Manifest{});
    // A fresh configuration already has client 110 active, so this asks for no change, yet still
    // answers with the configuration.
    auto same = call("set_client", Json{{"client", "110"}});
    ASSERT_TRUE(same.ok);
    EXPECT_EQ(same.json, *serialize_launcher_config(state_->launcher_config.copy()));
    EXPECT_FALSE(config_file_exists());
    EXPECT_TRUE(state_->manifest_cache.copy().has_value());

    // set_client refuses 311 here, while save_config accepts it as a value; the later steps use
    // that to make another client active.
    EXPECT_EQ(rejection_text(call("set_client", Json{{"client", "311"}})),
              "Неизвестный клиент игры: 311 / Unknown game client: 311");
    // An overlong name is cut in the message: of 5000 nines, 256 stay, followed by an ellipsis, in
    // both languages.
    const std::string quoted = std::string(256, '9') + "…";
    EXPECT_EQ(rejection_text(call("set_client", Json{{"client", std::string(5000, '9')}})),
              "Неизвестный клиент игры: " + quoted + " / Unknown game client: " + quoted);

    // Makes 311 the active client with the helper's folder, so the switch to 110 has something to
    // change.
    ASSERT_TRUE(call("save_config", saved_config(R"({"client":"311"})")).ok);
    auto switched = call("set_client", Json{{"client", "110"}});
    ASSERT_TRUE(switched.ok) << switched.json;
    const LauncherConfig live = state_->launcher_config.copy();
    EXPECT_EQ(live.client, "110");
    EXPECT_EQ(live.install_dir, state_->endpoints.default_install_dir);
    // The client left behind keeps its folder in its own slot, while 110 comes back with the
    // default one.
    EXPECT_EQ(live.other_clients.at("311").install_dir, "/home/player/Games/VyCindrel");
    EXPECT_EQ(switched.json, *serialize_launcher_config(live));
    EXPECT_EQ(*deserialize_launcher_config(*platform::read_file(state_->config_path)), live);
    // The manifest set at the start of the test outlived the save and goes only with the switch.
    EXPECT_FALSE(state_->manifest_cache.copy().has_value());
}

TEST_F(ConfigCommands, SetClientWriteFailureStillEmptiesTheCache) {
    ASSERT_TRUE(call("save_config", saved_config(R"({"client":"311"})")).ok);
    state_->manifest_cache.set(Manifest{});
    // Planted after the save, which needs its own write to succeed. Only the rename fails here.
    platform::ScopedFileFault fault(
        [](platform::FileOp op, const std::filesystem::path&) { return op == platform::FileOp::rename ? ENOSPC : 0; });
    auto failed = call("set_client", Json{{"client", "110"}});
    EXPECT_EQ(rejection_text(failed),
              "запись " + state_->config_path.string() + ": на диске нет места / no space left on the disk");
    // Unlike a failed save_config, a failed switch stays in memory: 110 is active although the
    // file could not be replaced, so the cached manifest has to go as well.
    EXPECT_EQ(state_->launcher_config.copy().client, "110");
    EXPECT_FALSE(state_->manifest_cache.copy().has_value());
}

TEST_F(ConfigCommands, SetClientRefusesWhileALaunchRuns) {
    ASSERT_TRUE(state_->launch_lock.try_acquire());
    // 311 would be refused as unknown too; the answer names the launch, which shows that the lock
    // is tried before the client is checked.
    EXPECT_EQ(rejection_text(call("set_client", Json{{"client", "311"}})), "Идёт запуск игры / Launch in progress");
    state_->launch_lock.release();
    EXPECT_TRUE(call("set_client", Json{{"client", "110"}}).ok);
    // The permit was given back.
    EXPECT_TRUE(state_->launch_lock.try_acquire());
    state_->launch_lock.release();
}

TEST_F(ConfigCommands, LocalClientIsRefusedAndAppInfoIsFixed) {
    EXPECT_EQ(rejection_text(call("set_local_client", Json{{"enabled", true}})), "Только в ЗБТ / ZBT only");
    EXPECT_EQ(
        rejection_text(call("set_local_client")),
        "invalid args `enabled` for command `set_local_client`: command set_local_client missing required key enabled");
    // Set directly in memory, past the command that refuses it, to show that app_info answers
    // false regardless.
    state_->launcher_config.with([](LauncherConfig& c) { c.local_client = true; });
    auto info = call("app_info");
    EXPECT_EQ(
        info.json,
        R"({"channel":"release","local_client":false,"version":"0.15.11","client":"110","clients":["110"],"platform":"windows","desktop":"linux"})");
}

TEST_F(ConfigCommands, ConcurrentReadsAndWritesAllAnswer) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i) {
        // `i` is captured by value, as the loop changes it while the threads run. Odd numbers
        // read; even ones save concurrency 1, 3, 5 and 7, all within 1..32.
        threads.emplace_back([&, i] {
            auto a = i % 2 ? call("get_config")
                           : call("save_config", saved_config(R"({"concurrency":)" + std::to_string(i + 1) + "}"));
            // Counts a call only when it succeeded and was answered exactly once.
            if (a.ok && a.answers == 1) ++ok;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 8);
    // Which save lands last is open, so the test asks only that file and memory agree on it.
    EXPECT_EQ(*deserialize_launcher_config(*platform::read_file(state_->config_path)), state_->launcher_config.copy());
}

// The page reads the configuration, changes one field and saves the record it read with the names of the
// fields it changed; whatever another command changed in between stays, in memory and in config.json.
TEST_F(ConfigCommands, ASaveKeepsWhatAnotherCommandChangedAfterThePageRead) {
    // The files and the manifest are in place before the first command, so that the commands below
    // have something to act on.
    const std::filesystem::path game = state_->endpoints.default_install_dir;
    testing::put_file(game / "_launcher/perf/vy.ini.perf", "PERF");
    testing::put_file(game / "_launcher/perf/vy.ini.std", "STD");
    testing::put_file(game / "system/d3d9.dll", "DLL");
    testing::put_file(game / "system/ReShade.ini", "[GENERAL]\n");
    state_->manifest_cache.set(testing::manifest_owning_reshade(true));
    const LauncherConfig base = state_->launcher_config.copy();
    struct Road {
        const char* command;
        Json args;
        // Adjusts the starting configuration before the page reads it; null when the common base
        // will do.
        std::function<void(LauncherConfig&)> before;
    };
    const Road roads[] = {
        {"set_performance_mode", {{"enabled", true}}, nullptr},
        {"set_client_language", {{"lang", "ru"}}, nullptr},
        {"set_reshade", {{"enabled", false}}, nullptr},
        {"set_sharpen", {{"value", 1.5}}, nullptr},
        {"set_client",
         {{"client", "110"}},
         [&](LauncherConfig& c) {
             // In the base 110 is already active and switching to it would change nothing, so this
             // case starts from 311 with 110 waiting in a slot.
             c.client = "311";
             c.other_clients["110"] = ClientSlot{(dir_ / "Games" / "Live").string(), base.manifest_url, true};
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.command);
        // Each case starts from the same base, so what an earlier command changed does not leak
        // into the next.
        state_->launcher_config.with([&](LauncherConfig& c) {
            c = base;
            if (road.before) road.before(c);
        });
        // The order matters: the page is read before the command runs and the expected record is
        // taken after it, which leaves the page out of date by just that change.
        Json page = Json::parse(call("get_config").json);
        call(road.command, road.args);
        LauncherConfig expected = state_->launcher_config.copy();
        ASSERT_NE(*serialize_launcher_config(expected), page.dump()) << "the command changed nothing";

        page["concurrency"] = 9;
        // Only concurrency is named, so the page's other values are ignored. After set_sharpen,
        // for example, the page still holds the old value, but 1.5 must remain beside the new
        // concurrency of 9.
        const auto saved = call("save_config", Json{{"config", page}, {"fields", {"concurrency"}}});
        ASSERT_TRUE(saved.ok) << saved.json;
        expected.concurrency = 9;
        EXPECT_EQ(state_->launcher_config.copy(), expected);
        EXPECT_EQ(*deserialize_launcher_config(*platform::read_file(state_->config_path)), expected);
    }
}

// Two saves made from the same read, each changing its own field, both stay whichever lands first.
TEST_F(ConfigCommands, TwoSavesOfDifferentFieldsAtOnceBothStay) {
    // Read once for all rounds, so from the second round on both saves carry outdated values in
    // the fields they do not name.
    const Json page = Json::parse(call("get_config").json);
    for (int round = 0; round < 8; ++round) {
        Json sharper = page, wider = page;
        // Values differ from round to round, so a lost save shows: round 3 must end with sharpen 4
        // and max_clients 7.
        sharper["sharpen"] = 1.0 + round;
        wider["max_clients"] = 4 + round;
        std::promise<void> go;
        // A starting gate: both threads wait on it, so the two saves overlap as closely as
        // possible.
        std::shared_future<void> start = go.get_future().share();
        testing::Answer first, second;
        std::thread a([&] {
            start.wait();
            first = call("save_config", Json{{"config", sharper}, {"fields", {"sharpen"}}});
        });
        std::thread b([&] {
            start.wait();
            second = call("save_config", Json{{"config", wider}, {"fields", {"max_clients"}}});
        });
        go.set_value();
        a.join();
        b.join();
        ASSERT_TRUE(first.ok && second.ok) << first.json << second.json;
        // Read after both joins, when the two answers and the configuration are no longer being
        // written.
        const LauncherConfig live = state_->launcher_config.copy();
        EXPECT_EQ(live.sharpen, 1.0f + round);
        EXPECT_EQ(live.max_clients, 4u + round);
        EXPECT_EQ(*deserialize_launcher_config(*platform::read_file(state_->config_path)), live);
    }
}

// The named fields are checked as the whole record they make; a name that is no field is refused.
TEST_F(ConfigCommands, ASaveOfSomeFieldsIsCheckedAsTheRecordItMakes) {
    const LauncherConfig before = state_->launcher_config.copy();
    Json page = Json::parse(call("get_config").json);
    page["concurrency"] = 0;
    page["manifest_url"] = "https://evil.test/m";
    // The untrusted URL is not among the named fields: it is never looked at, nor stored.
    EXPECT_EQ(rejection_text(call("save_config", Json{{"config", page}, {"fields", {"concurrency"}}})),
              "concurrency должен быть 1..32");
    // Field names are matched with their case, so "Sharpen" is unknown. It is reported although
    // the named concurrency is still 0, so names are checked before values.
    EXPECT_EQ(rejection_text(call("save_config", Json{{"config", page}, {"fields", {"concurrency", "Sharpen"}}})),
              "неизвестное поле конфигурации: Sharpen");
    EXPECT_EQ(state_->launcher_config.copy(), before);
    EXPECT_FALSE(config_file_exists());
    page["concurrency"] = 4;
    // An empty list differs from no list: it takes nothing from the page, so neither the
    // concurrency of 4 nor the URL is stored, and the save still succeeds.
    ASSERT_TRUE(call("save_config", Json{{"config", page}, {"fields", Json::array()}}).ok);
    EXPECT_EQ(state_->launcher_config.copy(), before);
}

}  // namespace vy
