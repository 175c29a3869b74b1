// A player's road in the real window, by real pointer input only: the demo launcher under a private X
// server with a window manager, a private D-Bus and keyring, against the local services, with a test
// browser that notes the addresses it is given. The first start offers the install; the player signs in
// from the profile box (the site approves the code), installs by the main button and watches the footer's
// bar and ring, cancels, installs to the end, picks a game account in the footer and plays with it. What
// the window shows is checked after every click, and each step is kept as a screenshot.

#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/launcher_window.h"
#include "tests/fixtures/local_services.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <csignal>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

class PlayerRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = window_.unavailable(
                {"/usr/bin/xdotool", "/usr/bin/openbox", "/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}))
            GTEST_SKIP() << *why;
        window_.start_window_manager();
    }

    testing::LauncherWindow window_{"vy_player_road", fs::path(VY_TEST_OUTPUT_DIR) / "player-road"};
};

TEST_F(PlayerRoad, FirstStartSignInInstallCancelAndInstallByPointer) {
    // Slow pieces: the install lasts long enough to be watched and cancelled by the pointer.
    testing::LocalServices services(VY_LOCAL_SERVICES, window_ / "services", {"--approve", "--drip-ms", "700"});
    const auto endpoints = services.wait_ready();
    ASSERT_TRUE(endpoints) << services.output();

    // The driver learns which game account of the profile to pick from a line put before it.
    const fs::path opened = window_.install_browser();
    window_.start(
        {.binary = VY_DEMO_LAUNCHER,
         .driver = window_.driver_with_prelude(VY_PLAYER_DRIVER, "__VY_PLAYER__", {{"login", endpoints->game_login}}),
         .env = {{"VY_DEMO_SERVICES", services.state().string()}},
         .keyring = true});
    ASSERT_TRUE(window_.launcher().started());
    const bool done = window_.follow_driver(240s);
    const auto game =
        testing::await_stub_record(window_.dir() / "home" / "Games" / "VyCindrel" / "system" / "launch-record");
    const auto run = window_.wait(30s);
    if (game && !game->empty()) ::kill(std::stoi((*game)[0]), SIGTERM);
    services.stop();

    std::map<std::string, Json> seen;
    for (const auto& [name, text] : testing::driver_reports(run.out)) seen[name] = Json::parse(text, nullptr, false);
    ASSERT_TRUE(done) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_FALSE(seen.contains("driver_error")) << seen["driver_error"];
    EXPECT_EQ(seen["clicked"], Json({"sign_in", "install", "cancel", "install_again", "accounts", "account", "play"}));

    // A fresh folder: the install is offered and nothing was started. The page's language follows the web
    // view's; the offer tells which one it chose.
    const bool english = seen["first_start"]["button"] == "Install";
    EXPECT_EQ(seen["first_start"]["button"], english ? "Install" : "Установить") << seen["first_start"];
    EXPECT_EQ(seen["first_start"]["pausable"], false) << seen["first_start"];

    // The code stays shown while the sign-in page goes to the desktop's browser.
    const Json& overlay = seen["overlay"];
    EXPECT_EQ(overlay["title"], english ? "Confirm sign-in" : "Подтвердите вход") << overlay;
    ASSERT_TRUE(overlay["code"].is_string() && !overlay["code"].get<std::string>().empty()) << overlay;
    EXPECT_NE(testing::file_contents(opened).value_or("").find("https://localhost:"), std::string::npos);
    EXPECT_NE(services.output().find("sign-in code " + overlay["code"].get<std::string>()), std::string::npos)
        << services.output();
    EXPECT_EQ(seen["profile"], "Hero") << seen["profile"];

    // The footer's bar and ring move while the pause and cancel actions are offered.
    const Json& progress = seen["progress"];
    EXPECT_GT(progress["later"]["bar"].get<double>(), progress["first"]["bar"].get<double>()) << progress;
    EXPECT_FALSE(progress["later"]["ring"].get<std::string>().empty()) << progress;
    EXPECT_EQ(progress["later"]["footer"]["pausable"], true) << progress;
    EXPECT_EQ(seen["cancelled"]["pausable"], false) << seen["cancelled"];
    EXPECT_EQ(seen["installed"]["button"], english ? "Play" : "Играть") << seen["installed"];

    // The picker offers the profile's game account, and the footer shows the one chosen; play starts the
    // game with it and the footer says it runs.
    EXPECT_EQ(seen["account"], endpoints->game_login) << seen["account_options"];
    ASSERT_TRUE(game && game->size() > 2) << "the game did not start: " << seen["played"] << seen["driver_error"];
    EXPECT_EQ((*game)[2], "ACCOUNT=" + endpoints->game_login);
    EXPECT_EQ(seen["played"]["title"], english ? "The game is running" : "Игра запущена") << seen["played"];

    for (const char* shot : {"first-start", "sign-in", "signed-in", "downloading", "cancelled", "installed", "account"})
        EXPECT_TRUE(fs::exists(window_.output_dir() / (std::string(shot) + ".png"))) << shot;
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace vy
