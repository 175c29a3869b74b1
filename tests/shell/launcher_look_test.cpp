// The real launcher window under a private X server and a window manager: the page is styled as the
// tokens say, its home and updates views look as Chromium draws them, and real pointer input through
// xdotool switches the language, drags the window, minimizes and restores it and closes it to the tray.

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/launcher_window.h"
#include "tests/fixtures/picture_difference.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace vy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LauncherLook : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = window_.unavailable({"/usr/bin/xdotool", "/usr/bin/openbox"})) GTEST_SKIP() << *why;
        if (!VY_FRONT_END_BUILT) GTEST_SKIP() << "the front end is not built (frontend/dist is missing)";
        window_.start_window_manager();
    }

    testing::LauncherWindow window_{"vy_look", fs::path(VY_TEST_OUTPUT_DIR) / "look"};
};

}  // namespace

TEST_F(LauncherLook, StyledAsChromiumDrawsItAndDrivenByThePointer) {
    window_.start({.binary = VY_LAUNCHER_BINARY, .driver = VY_LOOK_DRIVER});

    // The stylesheet's rules are loaded and the computed look is the tokens'.
    const std::string look_text = window_.wait_report("look", 60s);
    ASSERT_FALSE(look_text.empty()) << window_.output();
    const auto look = nlohmann::json::parse(look_text);
    EXPECT_GT(look["rules"].get<int>(), 200) << look_text;
    EXPECT_EQ(look["ink"], "rgb(237, 242, 248)");
    EXPECT_EQ(look["bg"], "rgb(7, 13, 24)");
    EXPECT_EQ(look["titlebar"], "rgb(5, 9, 19)");
    EXPECT_EQ(look["accent"], "#a9d8ff");
    EXPECT_TRUE(look["font"].get<std::string>().starts_with("\"Alegreya Variable\"")) << look["font"];
    EXPECT_EQ(look["fontLoaded"], true);
    // The start-up title: busy while the offline check runs, the error colour once it has failed.
    const auto status_title = look["statusTitle"].get<std::string>();
    EXPECT_TRUE(status_title == "rgb(191, 227, 255)" || status_title == "rgb(255, 141, 126)") << status_title;

    // Home and updates as the window draws them, then as Chromium draws the same page and answers.
    ASSERT_EQ(window_.wait_report("shot"), "\"home\"");
    window_.keep_screenshot("home-window.png");
    const auto answers = window_.wait_report("answers");
    const auto lang = nlohmann::json::parse(window_.wait_report("lang"));
    const std::string updates = [&] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            int shots = 0;
            for (const auto& report : window_.reports()) shots += report.first == "shot" ? 1 : 0;
            if (shots >= 2) return std::string("updates");
            std::this_thread::sleep_for(50ms);
        }
        return std::string();
    }();
    ASSERT_EQ(updates, "updates");
    window_.keep_screenshot("updates-window.png");

    // Pointer input on the real window.
    const auto points = nlohmann::json::parse(window_.wait_report("points"));
    const std::string id = window_.window_id();
    ASSERT_FALSE(id.empty());
    const testing::WindowGeometry start = window_.geometry(id);
    EXPECT_EQ(start.width, 1200);
    EXPECT_EQ(start.height, 740);

    ASSERT_TRUE(window_.click(points["flag"]));
    const auto flag = window_.wait_report("flag_clicked");
    EXPECT_NE(flag, "") << "the flag click was not seen";
    const testing::WindowGeometry after_flag = window_.geometry(id);
    EXPECT_EQ(after_flag.x, start.x) << "a click on a flag moved the window";
    EXPECT_EQ(after_flag.y, start.y) << "a click on a flag moved the window";

    const int sx = start.x + points["spacer"][0].get<int>(), sy = start.y + points["spacer"][1].get<int>();
    window_.xdotool({"mousemove",
                     "--sync",
                     std::to_string(sx),
                     std::to_string(sy),
                     "mousedown",
                     "1",
                     "sleep",
                     "0.3",
                     "mousemove",
                     "--sync",
                     std::to_string(sx - 20),
                     std::to_string(sy + 15),
                     "sleep",
                     "0.2",
                     "mousemove",
                     "--sync",
                     std::to_string(sx - 40),
                     std::to_string(sy + 30),
                     "sleep",
                     "0.3",
                     "mouseup",
                     "1",
                     "sleep",
                     "0.5"});
    const testing::WindowGeometry dragged = window_.geometry(id);
    EXPECT_NEAR(dragged.x - start.x, -40, 6) << "the header drag did not move the window";
    EXPECT_NEAR(dragged.y - start.y, 30, 6) << "the header drag did not move the window";

    ASSERT_TRUE(window_.click(points["minimize"]));
    EXPECT_EQ(window_.wait_report("ambient_minimized"), "\"paused\"");
    window_.xdotool({"windowactivate", "--sync", id});
    EXPECT_EQ(window_.wait_report("ambient_restored"), "\"run\"");

    ASSERT_TRUE(window_.click(points["close"]));
    EXPECT_EQ(window_.wait_report("visible_after_close"), "false");
    EXPECT_EQ(window_.wait_report("visible_after_tray"), "true");
    EXPECT_EQ(window_.wait_report("lang_kept"), flag) << "the page lost its state behind the tray";
    EXPECT_EQ(window_.wait_report("driver_error", 1s), "");
    ASSERT_EQ(window_.wait_report("done"), "true");
    const auto run = window_.wait(30s);
    EXPECT_EQ(run.exit_code, 0) << run.err;

    // Chromium's picture of the same views with the same answers and language.
    const fs::path answers_file = window_ / "answers.json";
    std::ofstream(answers_file) << answers;
    const fs::path chromium_dir = window_.output_dir() / "chromium";
    fs::create_directories(window_ / "reference");
    const nlohmann::json plan = {{"lang", lang.is_string() ? lang.get<std::string>() : ""},
                                 {"views",
                                  {{{"name", "home"}, {"ready", {{"selector", ".home-news-empty"}, {"text", "[^…]$"}}}},
                                   {{"name", "updates"},
                                    {"section", "updates"},
                                    {"ready", {{"selector", ".section-box[data-view=\"updates\"] .news-body"}}}}}}};
    const fs::path plan_file = window_ / "plan.json";
    std::ofstream(plan_file) << plan.dump();
    testing::ChildProcess reference(
        {"/usr/bin/env", "node", VY_WINDOW_REFERENCE, answers_file.string(), plan_file.string(), chromium_dir.string()},
        {{"DISPLAY", window_.display()}}, window_ / "reference");
    reference.wait(60s);
    for (const std::string view : {"home", "updates"}) {
        SCOPED_TRACE(view);
        const auto diff =
            testing::compare_pictures(window_.output_dir() / (view + "-window.png"), chromium_dir / (view + ".png"));
        ASSERT_TRUE(diff.has_value()) << "the two screenshots could not be compared";
        // Font rasterisers and the scene's animation frame differ; layout, colours and text may not.
        EXPECT_LT(diff->mean, 5.0) << "mean channel difference " << diff->mean;
        EXPECT_LT(diff->changed_share, 0.04) << "share of clearly different pixels " << diff->changed_share;
        std::cout << view << ": mean " << diff->mean << ", changed " << diff->changed_share << "\n";
    }
}

}  // namespace vy
