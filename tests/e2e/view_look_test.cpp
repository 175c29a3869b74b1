// Every view with the local services' data, in the real window and in Chromium: the demo launcher under a
// private X server with a window manager, a private keyring and fresh homes, against the local services.
// The player signs in from the profile box and opens each view by a real click on the side navigation,
// in Russian and then in English; each view's picture is kept and compared with Chromium's picture of the
// same view, the production build in Chromium given the answers the real back end gave the window.
// On the way the dialogs are gone round by the real keyboard, and last the home is checked in every
// language at the smallest window and at the size of the whole screen.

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

Json view(const char* name, const char* section, const char* flag, const char* selector, const char* text = nullptr,
          Json dialog = nullptr) {
    Json ready = {{"selector", selector}};
    if (text) ready["text"] = text;
    Json shown = {{"name", name}, {"section", section}, {"flag", flag}, {"ready", ready}};
    if (!dialog.is_null()) shown["dialog"] = std::move(dialog);
    return shown;
}

// A dialog gone round by keyboard: what opens it by a click (a selector and the button's text) and the
// control the focus must be on once it is open.
Json dialog(const char* name, const char* opener, const char* opener_text, const char* first) {
    Json open = {{"selector", opener}};
    if (opener_text) open["text"] = opener_text;
    return {{"name", name}, {"opener", open}, {"first", first}};
}

// The views in the order the player opens them, each with what shows that its data has come.
const Json plan = {{"lang", "ru"},
                   // An empty spot of the title bar, where the pointer rests after each input.
                   {"park", {640, 22}},
                   {"readyTitle", {{"RU", "Готово к игре"}, {"EN", "Ready to play"}, {"UA", "Готово до гри"}}},
                   // The focus opens on the sign-in's only control, its cancel button, on the bug report's
                   // first field and, in the game accounts (no field until a form is chosen), on the first
                   // of the buttons that choose one.
                   {"signIn", dialog("sign-in", ".profile-login", nullptr, ".overlay-btn")},
                   {"views",
                    {view("home", "home", "RU", ".home-note"),
                     view("updates", "updates", "RU", ".section-box[data-view=\"updates\"] .news-row"),
                     view("community", "community", "RU", ".discord-members", "212"),
                     view("support", "support", "RU", ".support-section", "Не приходит награда",
                          dialog("bug-report", ".view-header-right .cab-btn", "Сообщить о проблеме", "select")),
                     view("cabinet", "cabinet", "RU", ".cab-coins", "1",
                          dialog("game-accounts", ".cab-btn", "Добавить аккаунт", ".cab-toprow .cab-btn")),
                     view("settings", "settings", "RU", ".settings-disk", "\\d"),
                     view("settings-en", "settings", "EN", ".settings-disk", "free of"),
                     view("home-en", "home", "EN", ".home-note", "[A-Za-z]")}},
                   // The smallest window the launcher allows and one as large as the test's screen.
                   {"homes",
                    {{"flags", {"RU", "EN", "UA"}},
                     {"sizes", {{1100, 700}, {1280, 800}}},
                     {"bossesTab", "Bosses"},
                     {"boss", "Моровой Змей"}}}};

// What a dialog gone round by keyboard showed: the focus on its first control when it opened, then one
// step on for each Tab and one back for each Shift+Tab, round past both ends, the page behind inert, and
// after Escape the dialog gone and the focus back on what opened it.
void expect_keyboard_round(const Json& seen) {
    ASSERT_TRUE(seen.is_object()) << seen;
    const int stops = seen["stops"];
    ASSERT_GT(stops, 0);
    EXPECT_EQ(seen["on_first"], true) << seen;
    EXPECT_EQ(seen["behind_inert"], true);
    int at = seen["at"];
    ASSERT_GE(at, 0) << "the focus did not go into the dialog";
    Json tab = Json::array(), back = Json::array();
    for (int i = 0; i <= stops; ++i) tab.push_back(at = (at + 1) % stops);
    for (int i = 0; i <= stops; ++i) back.push_back(at = (at + stops - 1) % stops);
    EXPECT_EQ(seen["tab"], tab) << "places of the focus after each Tab (-1: outside the dialog)";
    EXPECT_EQ(seen["back"], back) << "places of the focus after each Shift+Tab (-1: outside the dialog)";
    EXPECT_EQ(seen["closed"], true);
    EXPECT_EQ(seen["focus_back"], true);
    EXPECT_EQ(seen["inert_left"], 0);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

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
    testing::LocalServices services(VY_LOCAL_SERVICES, dir_ / "services");
    const auto endpoints = services.wait_ready();
    ASSERT_TRUE(endpoints) << services.output();

    // The sign-in and the page's links open in the desktop's browser: here the fixture's, which only notes
    // each address.
    const fs::path opened = window_.install_browser();
    window_.start({.binary = VY_DEMO_LAUNCHER,
                   .driver = window_.driver_with_prelude(VY_VIEWS_DRIVER, "__VY_VIEWS__", plan, 800s),
                   .env = {{"VY_DEMO_SERVICES", services.state().string()}},
                   .keyring = true});
    ASSERT_TRUE(window_.launcher().started());
    ASSERT_FALSE(window_.window_id(60s).empty()) << "the launcher window is not shown";
    // The sign-in's polls at its cancel and once the page has waited longer than two of its rounds.
    std::size_t polls_at_cancel = 0, polls_after_cancel = 0;
    const auto polls = [&] { return count_of(services.output(), "/auth/poll"); };
    const auto road = window_.follow_driver([&](const std::string& name, const std::string& value) {
        if (name == "sign_in_cancelled") polls_at_cancel = polls();
        if (name == "signed_out") polls_after_cancel = polls();
        const Json code = Json::parse(value, nullptr, false);
        if (name != "confirm" || !code.is_string()) return;
        // The player confirms the code on the site's page, as in the browser the launcher opened.
        const std::string address = endpoints->site + "/activate?code=" + code.get<std::string>();
        testing::confirm_in_another_browser(*endpoints, address, dir_ / "services");
    });
    const auto run = window_.wait(30s);
    services.stop();

    const auto v = testing::last_reports(run.out);
    const auto seen = [&](const std::string& name) { return v.contains(name) ? v.at(name) : "<none>"; };
    const auto seen_json = [&](const std::string& name) { return Json::parse(seen(name), nullptr, false); };
    ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    ASSERT_EQ(seen("driver_error"), "<none>") << run.out << "\n" << run.err;
    ASSERT_NE(seen("answers"), "<none>");

    for (const char* name : {"sign-in", "bug-report", "game-accounts"}) {
        SCOPED_TRACE(name);
        expect_keyboard_round(seen_json(std::string("keys_") + name));
    }
    // A click on the main button behind the sign-in changed nothing, the focus stayed in the dialog, and
    // Escape cancelled: the back end is not signed in and the page stopped asking.
    const Json sign_in = seen_json("keys_sign-in");
    EXPECT_EQ(sign_in["still_open"], true);
    EXPECT_GE(sign_in["behind_focus"], 0);
    EXPECT_EQ(sign_in["label"], sign_in["label_before"]);
    EXPECT_EQ(sign_in["status"], sign_in["status_before"]);
    EXPECT_EQ(seen_json("signed_out"), Json({{"login_shown", true}, {"me", nullptr}}));
    // The signed-in profile took the sign-in button's place and the focus with it; its menu closes when
    // Tab or Shift+Tab leaves it.
    EXPECT_EQ(seen_json("focus_after_sign_in"), "profile-button");
    const Json closed = {{"opened", true}, {"closed", true}};
    EXPECT_EQ(seen_json("profile_menu_roads"), Json({{"Tab", closed}, {"shift+Tab", closed}}));
    EXPECT_GT(polls_at_cancel, 0u) << services.output();
    EXPECT_EQ(polls_after_cancel, polls_at_cancel) << "the cancelled sign-in still polls";

    std::size_t homes = 0;
    for (const Json& flag : plan["homes"]["flags"]) {
        for (const Json& size : plan["homes"]["sizes"]) {
            const std::string where = flag.get<std::string>() + "_" + size[0].dump() + "x" + size[1].dump();
            SCOPED_TRACE(where);
            ++homes;
            const Json home = seen_json("home_" + where);
            ASSERT_TRUE(home.is_object()) << seen("home_" + where);
            EXPECT_EQ(home["lines"], 2) << "lines of the title";
            EXPECT_EQ(home["column_above"], true) << "the home runs under the footer";
            EXPECT_EQ(home["links_above"], true) << "the link row runs under the footer";
            EXPECT_EQ(home["chip_hit"], true) << "something stands over the Discord link";
            EXPECT_EQ(home["cut"], Json::array()) << "cut navigation labels";
            EXPECT_EQ(home["badge"], true);
            EXPECT_EQ(home["settled_after_link"], true) << "the click on the link changed the footer";
        }
    }
    // Each of those clicks reached the browser.
    EXPECT_EQ(count_of(testing::file_text(opened), "discord"), homes) << testing::file_text(opened);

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
