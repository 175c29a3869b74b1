// Every view with the local services' data, in the real window and in Chromium: the demo launcher under a
// private X server with a window manager, a private keyring and fresh homes, against the local services.
// The player signs in from the profile box and opens each view by a real click on the side navigation,
// in Russian and then in English; each view's picture is kept and compared with Chromium's picture of the
// same view, the production build in Chromium given the answers the real back end gave the window.

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/launcher_window.h"
#include "tests/fixtures/local_services.h"
#include "tests/fixtures/picture_difference.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

Json view(const char* name, const char* section, const char* flag, const char* selector, const char* text = nullptr) {
    Json ready = {{"selector", selector}};
    if (text) ready["text"] = text;
    return {{"name", name}, {"section", section}, {"flag", flag}, {"ready", ready}};
}

// The views in the order the player opens them, each with what shows that its data has come.
const Json plan = {
    {"lang", "ru"},
    // An empty spot of the title bar, where the pointer rests after each input.
    {"park", {640, 22}},
    {"readyTitle", {{"RU", "Готово к игре"}, {"EN", "Ready to play"}}},
    {"views",
     {view("home", "home", "RU", ".home-note"),
      view("updates", "updates", "RU", ".section-box[data-view=\"updates\"] .news-row"),
      view("community", "community", "RU", ".discord-members", "212"),
      view("support", "support", "RU", ".support-section", "Не приходит награда"),
      view("cabinet", "cabinet", "RU", ".cab-coins", "1"), view("settings", "settings", "RU", ".settings-disk", "\\d"),
      view("settings-en", "settings", "EN", ".settings-disk", "free of"),
      view("home-en", "home", "EN", ".home-note", "[A-Za-z]")}}};

class ViewLook : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = window_.unavailable(
                {"/usr/bin/xdotool", "/usr/bin/openbox", "/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}))
            GTEST_SKIP() << *why;
        window_.start_window_manager();
    }

    testing::LauncherWindow window_{"vy_view_look", fs::path(VY_TEST_OUTPUT_DIR) / "views"};
    const fs::path dir_ = window_.dir();
};

TEST_F(ViewLook, EveryViewWithDataLooksInTheWindowAsInChromium) {
    testing::LocalServices services(VY_LOCAL_SERVICES, dir_ / "services", {"--approve"});
    ASSERT_TRUE(services.wait_ready()) << services.output();

    // The sign-in opens the site's page in the desktop's browser: here the fixture's, which only notes it.
    window_.install_browser();
    window_.start({.binary = VY_DEMO_LAUNCHER,
                   .driver = window_.driver_with_prelude(VY_VIEWS_DRIVER, "__VY_VIEWS__", plan),
                   .env = {{"VY_DEMO_SERVICES", services.state().string()}},
                   .keyring = true});
    ASSERT_TRUE(window_.launcher().started());
    ASSERT_FALSE(window_.window_id(60s).empty()) << "the launcher window is not shown";
    const bool done = window_.follow_driver(300s);
    const auto run = window_.wait(30s);
    services.stop();

    const auto v = testing::last_reports(run.out);
    const auto seen = [&](const std::string& name) { return v.contains(name) ? v.at(name) : "<none>"; };
    ASSERT_TRUE(done) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    ASSERT_EQ(seen("driver_error"), "<none>") << run.out << "\n" << run.err;
    ASSERT_NE(seen("answers"), "<none>");

    // Chromium's pictures of the same views, with the answers the back end gave.
    const fs::path answers_file = dir_ / "answers.json", plan_file = dir_ / "plan.json";
    std::ofstream(answers_file) << v.at("answers");
    std::ofstream(plan_file) << plan.dump();
    const fs::path chromium_dir = window_.output_dir() / "chromium";
    fs::create_directories(dir_ / "reference");
    testing::ChildProcess reference_run(
        {"/usr/bin/env", "node", VY_WINDOW_REFERENCE, answers_file.string(), plan_file.string(), chromium_dir.string()},
        {{"DISPLAY", window_.display()}}, dir_ / "reference");
    const auto reference = reference_run.wait(180s);
    ASSERT_EQ(reference.exit_code, 0) << reference.out << reference.err;
    std::cout << "calls Chromium was given no answer for: " << testing::file_text(chromium_dir / "refused.json")
              << "\n";

    for (const Json& shown : plan["views"]) {
        const std::string name = shown["name"];
        SCOPED_TRACE(name);
        // The main button's star stays clear of its label in either language.
        EXPECT_EQ(seen("label_clear_" + name), "true");
        const auto diff =
            testing::compare_pictures(window_.output_dir() / (name + ".png"), chromium_dir / (name + ".png"));
        ASSERT_TRUE(diff.has_value()) << "the two screenshots could not be compared";
        std::cout << name << ": mean " << diff->mean << ", changed " << diff->changed_share << "\n";
        // Font rasterisers differ; layout, colours, text and data may not.
        EXPECT_LT(diff->mean, 5.0) << "mean channel difference " << diff->mean;
        EXPECT_LT(diff->changed_share, 0.04) << "share of clearly different pixels " << diff->changed_share;
    }
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace vy
