// The settings view in the real launcher window: reached by a real pointer click on the navigation, it
// shows this machine's disk space, device status and diagnostics; and with the game running and a Discord
// application named by the remote configuration, the page's presence reaches the local Discord channel.

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/fake_discord.h"
#include "tests/fixtures/launcher_window.h"
#include "tests/fixtures/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

namespace vy {
namespace {

using namespace std::chrono_literals;

constexpr const char* app_id = "123456789012345678";

// The page's byte sizes in English: 1024-based, one decimal above bytes.
std::string page_bytes(std::uintmax_t n) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int e = 0;
    double scale = 1;
    while (e < 4 && static_cast<double>(n) >= scale * 1024) {
        scale *= 1024;
        ++e;
    }
    char text[64];
    std::snprintf(text, sizeof text, e == 0 ? "%.0f %s" : "%.1f %s", static_cast<double>(n) / scale, units[e]);
    return text;
}

// The game client stand-in, running from the install folder as the launcher's game check looks for it.
class RunningGame {
public:
    RunningGame(const std::filesystem::path& stub, const std::filesystem::path& install_dir) {
        const auto exe = install_dir / "system" / "Vy.exe";
        testing::place_program(stub, exe, std::filesystem::perms::owner_all);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, exe.parent_path().c_str());
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        const std::string path = exe.string();
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        std::vector<std::string> env_strings = testing::environment_with_owner();
        std::vector<char*> env;
        for (auto& e : env_strings) env.push_back(e.data());
        env.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Running once its record is written.
        testing::wait_for(60s, [&] { return std::filesystem::exists(exe.parent_path() / "launch-record"); });
    }
    ~RunningGame() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VY_FRONT_END_BUILT) GTEST_SKIP() << "the front end is not built (frontend/dist is missing)";
        if (const auto why = window_.unavailable({"/usr/bin/xdotool"})) GTEST_SKIP() << *why;
        for (const char* d : {"game", "roaming/uk.tarnwick.vylauncher"})
            std::filesystem::create_directories(window_ / d);
        // Nothing answers at this address: every site read fails at once, and the page keeps its stored
        // remote configuration.
        nlohmann::json config = {
            {"install_dir", (window_ / "game").string()},
            {"manifest_url", "https://127.0.0.1:9/manifest.json"},
            {"api_base", "https://127.0.0.1:9"},
            {"server_host", "127.0.0.1"},
            {"server_port", 9},
            {"concurrency", 6},
            {"zbt_layer_migrated", true},
            {"client", "110"},
        };
        std::ofstream(window_ / "roaming" / "uk.tarnwick.vylauncher" / "config.json") << config.dump(2);
    }

    // Starts the launcher from its installed place with the settings driver, gives the real pointer clicks
    // it asks for (the navigation's settings item, the title bar's flags), and waits for the launcher to end.
    testing::ChildResult open_settings() {
        const nlohmann::json given = {{"park", {640, 22}}, {"languages", languages}};
        const auto driver = window_.driver_with_prelude(VY_SETTINGS_DRIVER, "__VY_SETTINGS__", given, 300s);
        if (!window_.start({.binary = VY_LAUNCHER_BINARY, .driver = driver}).started()) return {};
        if (const auto road = window_.follow_driver(); !road.done) return {-1, window_.output(), road.why};
        return window_.wait(60s);
    }

    // The rows the driver reads in each language, by their titles.
    const nlohmann::json languages = {
        {"EN",
         {{"defender", "No Windows Defender"},
          {"push", "Desktop pop-up notifications"},
          {"push_check", "Test notification delivery to the desktop:"},
          {"motion", "Background animation"}}},
        {"RU",
         {{"defender", "Нет Windows Defender"},
          {"push", "Всплывающие уведомления рабочего стола"},
          {"push_check", "Проверить доставку на рабочий стол:"},
          {"motion", "Анимация фона"}}},
        {"UA",
         {{"defender", "Немає Windows Defender"},
          {"push", "Спливаючі сповіщення робочого столу"},
          {"push_check", "Перевірити доставку на робочий стіл:"},
          {"motion", "Анімація тла"}}},
    };

    testing::LauncherWindow window_{"vy_settings_window", VY_TEST_OUTPUT_DIR};
};

}  // namespace

TEST_F(SettingsWindow, ClickedOpenItShowsThisMachinesDiskDeviceAndDiagnostics) {
    // Tickets that a launcher which ended before its wipe left behind: gone once this one has started.
    const auto launch_file = window_ / "game" / "system" / "vellmora.ini";
    std::filesystem::create_directories(launch_file.parent_path());
    std::ofstream(launch_file, std::ios::binary) << "[Launch]\r\nPass=p\r\n[Login]\r\nhero=T-0123456789abcd\r\n";
    const auto run = open_settings();
    const auto r = testing::last_reports(run.out);
    ASSERT_EQ(r.count("done"), 1u) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(r.count("driver_error"), 0u) << (r.count("driver_error") ? r.at("driver_error") : "");
    ASSERT_EQ(r.at("settings_shown"), "true");

    // This machine's disk under the game folder, as the page writes sizes.
    const auto space = std::filesystem::space(window_ / "game");
    const std::string disk = nlohmann::json::parse(r.at("disk")).get<std::string>();
    const std::regex disk_text("Disk: [0-9.]+ (KB|MB|GB|TB) free of (.+)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(disk, parts, disk_text)) << disk;
    EXPECT_EQ(parts[2].str(), page_bytes(space.capacity));

    // Not signed in: the key is not bound; which key store holds it depends on the machine's TPM.
    const std::string device = nlohmann::json::parse(r.at("device")).get<std::string>();
    EXPECT_TRUE(device.starts_with("Sign-in protection ")) << device;
    EXPECT_NE(device.find("Sign in to the launcher again to bind it to this PC"), std::string::npos) << device;
    EXPECT_NE(device.find(std::filesystem::exists("/dev/tpmrm0") ? "TPM 2.0" : "TPM is unavailable"), std::string::npos)
        << device;

    // What the view says of this desktop's services, in each language: the PC key in an owner-only file (no
    // TPM here), no Defender and so no button for it, the desktop's notifications, the system's reduced
    // motion; no Windows service is named but the one that is absent.
    struct Said {
        const char *flag, *soft_key, *no_defender, *push, *motion;
    };
    const Said said[] = {
        {"EN", "TPM is unavailable: the PC key is kept in a file in the launcher's folder that only you can read.",
         "This system has no Windows Defender: no exclusion is needed.", "Desktop pop-up notifications",
         "If the system asks for reduced motion, it is off by default."},
        {"RU", "TPM недоступен: ключ ПК хранится в файле в папке лаунчера, доступном только вам.",
         "В этой системе нет Windows Defender: исключение не нужно.", "Всплывающие уведомления рабочего стола",
         "Если в системе включено уменьшение движения, по умолчанию анимации нет."},
        {"UA", "TPM недоступний: ключ ПК зберігається у файлі в теці лаунчера, доступному лише вам.",
         "У цій системі немає Windows Defender: виняток не потрібен.", "Спливаючі сповіщення робочого столу",
         "Якщо в системі увімкнено зменшення руху, типово анімації немає."},
    };
    for (const Said& s : said) {
        SCOPED_TRACE(s.flag);
        ASSERT_EQ(r.count(std::string("desktop_") + s.flag), 1u);
        const auto seen = nlohmann::json::parse(r.at(std::string("desktop_") + s.flag));
        const auto has = [&](const char* row, const char* text) {
            EXPECT_NE(seen[row].get<std::string>().find(text), std::string::npos) << seen[row];
        };
        if (!std::filesystem::exists("/dev/tpmrm0")) has("device", s.soft_key);
        has("defender", s.no_defender);
        EXPECT_EQ(seen["defender_buttons"], 0);
        has("push", s.push);
        has("motion", s.motion);
        for (const char* row : {"device", "push", "push_check", "motion"}) {
            EXPECT_EQ(seen[row].get<std::string>().find("Windows"), std::string::npos) << row << ": " << seen[row];
        }
    }
    EXPECT_EQ(r.at("folder"), nlohmann::json((window_ / "game").string()).dump());
    EXPECT_EQ(r.at("heading_transform"), R"("uppercase")");
    EXPECT_EQ(r.at("panel_radius"), R"("12px")");

    EXPECT_TRUE(std::filesystem::exists(window_.output_dir() / "settings-window.png")) << "no screenshot of the window";
    std::ifstream kept(launch_file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "[Launch]\r\nPass=p\r\n[Login]\r\n");
}

// A Discord that takes the connection and never answers the handshake holds only the presence call's own
// task: the window takes the player's click and the page reports the settings view while the handshake
// still waits, and the answer that comes then is used on the same connection.
TEST_F(SettingsWindow, AHungDiscordNeverHoldsTheWindow) {
    testing::FakeDiscord discord(window_ / "run");
    discord.set_handshake(testing::FakeDiscord::Handshake::silent);
    RunningGame game(VY_GAME_STUB, window_ / "game");
    ASSERT_TRUE(game.running());
    const nlohmann::json given = {{"park", {640, 22}}, {"languages", languages}};
    const auto driver = window_.driver_with_prelude(VY_SETTINGS_DRIVER, "__VY_SETTINGS__", given, 300s);
    ASSERT_TRUE(window_.start({.binary = VY_LAUNCHER_BINARY, .driver = driver}).started());
    ASSERT_TRUE(discord.wait_for_frames(1)) << "the presence never reached the Discord channel";
    // The handshake waits unanswered while the pointer opens the settings; only once the page shows them does
    // Discord answer, well within the handshake's own limit when the window was never held.
    bool shown = false;
    const auto road = window_.follow_driver([&](const std::string& name, const std::string& value) {
        if (name == "settings_shown" && value == "true" && !shown) {
            shown = true;
            discord.answer_waiting();
        }
    });
    ASSERT_TRUE(road.done) << road.why << "\n" << window_.output();
    EXPECT_TRUE(shown) << window_.output();
    const auto run = window_.wait(90s);
    ASSERT_EQ(testing::last_reports(run.out).count("done"), 1u) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    ASSERT_TRUE(discord.wait_for_frames(2)) << "no activity after the late answer";
    const auto frames = discord.frames();
    EXPECT_EQ(frames[0].op, 0u);
    EXPECT_EQ(frames[1].op, 1u);
    EXPECT_EQ(frames[1].connection, frames[0].connection) << "the connection was given up while the window waited";
}

// Needs the launcher's state hook to run the page's presence driver for the life of the page.
TEST_F(SettingsWindow, PresenceOfTheRunningGameReachesDiscord) {
    testing::FakeDiscord discord(window_ / "run");
    RunningGame game(VY_GAME_STUB, window_ / "game");
    ASSERT_TRUE(game.running());
    const auto run = open_settings();
    ASSERT_EQ(testing::last_reports(run.out).count("done"), 1u) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    // The presence of the running game: a handshake for the remote application, then the activity.
    ASSERT_TRUE(discord.wait_for_frames(2)) << "no presence reached the Discord channel";
    const auto frames = discord.frames();
    EXPECT_EQ(frames[0].op, 0u);
    EXPECT_EQ(frames[0].payload.value("client_id", ""), app_id);
    EXPECT_EQ(frames[1].op, 1u);
    const auto& activity = frames[1].payload["args"]["activity"];
    EXPECT_EQ(frames[1].payload.value("cmd", ""), "SET_ACTIVITY");
    EXPECT_EQ(activity.value("details", ""), "Playing Vellmora");
    EXPECT_EQ(activity.value("state", ""), "In game");
    ASSERT_TRUE(activity["timestamps"]["start"].is_number_integer());
    const auto start = activity["timestamps"]["start"].get<std::int64_t>();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(start, now);
    EXPECT_GT(start, now - 180);
    // The first tick may come before the configuration is read: the site button follows once it is.
    ASSERT_TRUE(activity["buttons"].is_array());
    EXPECT_EQ(activity["buttons"][0], nlohmann::json::parse(R"({"label": "Server Discord", "url": "https://discord.gg/vyc"})"));
    EXPECT_LE(activity["buttons"].size(), 2u);
}

}  // namespace vy
