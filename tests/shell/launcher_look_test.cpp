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
#include <map>
#include <string>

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
    const nlohmann::json given = {{"park", {640, 22}}};
    window_.start(
        {.binary = VY_LAUNCHER_BINARY, .driver = window_.driver_with_prelude(VY_LOOK_DRIVER, "__VY_LOOK__", given, 400s)});
    // Where the window stands before the pointer's first click, after it, and after the drag of the title bar.
    std::map<std::string, testing::WindowGeometry> at;
    const auto road = window_.follow_driver([&](const std::string& name, const std::string&) {
        if (name == "window_before" || name == "flag_clicked" || name == "dragged")
            at[name] = window_.geometry(window_.window_id());
    });
    const auto run = window_.wait(60s);
    const testing::SeenReports seen(run.out);
    ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(seen("driver_error"), "<none>");
    EXPECT_EQ(run.exit_code, 0) << run.err;

    // The stylesheet's rules are loaded and the computed look is the tokens'.
    const auto look = seen("look");
    ASSERT_TRUE(look.is_object()) << look;
    EXPECT_GT(look["rules"].get<int>(), 200) << look;
    EXPECT_EQ(look["ink"], "rgb(237, 242, 248)");
    EXPECT_EQ(look["bg"], "rgb(7, 13, 24)");
    EXPECT_EQ(look["titlebar"], "rgb(5, 9, 19)");
    EXPECT_EQ(look["accent"], "#a9d8ff");
    EXPECT_TRUE(look["font"].get<std::string>().starts_with("\"Alegreya Variable\"")) << look["font"];
    EXPECT_EQ(look["fontLoaded"], true);
    // The start-up title once the offline check has ended: the error colour.
    EXPECT_EQ(look["statusTitle"], "rgb(255, 141, 126)");

    // Pointer input on the real window: a flag leaves the window where it is, the title bar drags it.
    ASSERT_EQ(at.size(), 3u) << run.out;
    const testing::WindowGeometry start = at["window_before"], after_flag = at["flag_clicked"], dragged = at["dragged"];
    EXPECT_EQ(start.width, 1200);
    EXPECT_EQ(start.height, 740);
    EXPECT_TRUE(seen("flag_clicked").is_string()) << "the flag click was not seen";
    EXPECT_EQ(after_flag.x, start.x) << "a click on a flag moved the window";
    EXPECT_EQ(after_flag.y, start.y) << "a click on a flag moved the window";
    EXPECT_NEAR(dragged.x - start.x, -40, 6) << "the header drag did not move the window";
    EXPECT_NEAR(dragged.y - start.y, 30, 6) << "the header drag did not move the window";
    EXPECT_EQ(seen("ambient_minimized"), "paused");
    EXPECT_EQ(seen("ambient_restored"), "run");
    EXPECT_EQ(seen("visible_after_close"), false);
    EXPECT_EQ(seen("visible_after_tray"), true);
    EXPECT_EQ(seen("lang_kept"), seen("flag_clicked")) << "the page lost its state behind the tray";

    // Chromium's picture of the same views with the same answers and language.
    const fs::path answers_file = window_ / "answers.json";
    std::ofstream(answers_file) << seen("answers").dump();
    const fs::path chromium_dir = window_.output_dir() / "chromium";
    fs::create_directories(window_ / "reference");
    const auto lang = seen("lang");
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
