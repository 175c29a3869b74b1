// The real launcher with its real page under a private X server, with no site or CDN reachable: the
// start-up ends in the network error, and a real pointer click on the main button retries.

#include "tests/fixtures/launcher_window.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>

namespace vy {
namespace {

class LauncherState : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VY_FRONT_END_BUILT) GTEST_SKIP() << "the front end is not built (frontend/dist is missing)";
        if (const auto why = window_.unavailable({"/usr/bin/xdotool"})) GTEST_SKIP() << *why;
    }

    testing::LauncherWindow window_{"vy_launcher_state", VY_TEST_OUTPUT_DIR};
};

}  // namespace

TEST_F(LauncherState, OfflineStartUpEndsInTheNetworkErrorAndRetriesByPointer) {
    // Nothing answers on loopback port 9: every site and CDN request fails to connect.
    const nlohmann::json given = {{"park", {640, 22}}};
    window_.start(
        {.binary = VY_LAUNCHER_BINARY,
         .driver = window_.driver_with_prelude(VY_OFFLINE_DRIVER, "__VY_OFFLINE__", given, std::chrono::seconds(300)),
         .env = {{"LANG", "en_US.UTF-8"}, {"http_proxy", "http://127.0.0.1:9"}, {"https_proxy", "http://127.0.0.1:9"}},
         .env_removed = {"no_proxy", "NO_PROXY"}});

    // The driver asks for the click once the footer has settled; the test answers with the pointer.
    const auto road = window_.follow_driver();
    const auto run = window_.wait(std::chrono::seconds(120));
    const auto r = testing::last_reports(run.out);
    ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(r.count("driver_error"), 0u) << run.out;
    EXPECT_EQ(run.exit_code, 0);

    const auto first = nlohmann::json::parse(r.at("first"));
    // The page's language follows the web view's; the button tells which one it chose.
    const auto lang = first.at("button") == "Retry" ? std::string("en") : std::string("ru");
    const std::string title = lang == "en" ? "No connection" : "Нет связи";
    const std::string detail = lang == "en" ? "The update server is unreachable. Check your internet and retry."
                                            : "Сервер обновлений недоступен. Проверьте интернет и повторите.";
    const std::string retry = lang == "en" ? "Retry" : "Повторить";
    EXPECT_EQ(first.at("title"), title);
    EXPECT_EQ(first.at("detail"), detail);
    EXPECT_EQ(first.at("button"), retry);
    EXPECT_EQ(r.at("retry_left_error"), "true");
    const auto after = nlohmann::json::parse(r.at("after_retry"));
    EXPECT_EQ(after.at("title"), title);
    EXPECT_EQ(after.at("detail"), detail);
    EXPECT_EQ(r.at("errors"), "[]");

    EXPECT_TRUE(std::filesystem::exists(window_.output_dir() / "launcher-offline.png"))
        << "no screenshot of the window";
}

}  // namespace vy
