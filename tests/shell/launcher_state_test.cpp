// The real launcher with its real page under a private X server, with no site or CDN reachable: the
// start-up ends in the network error, and a real pointer click on the main button retries.

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/xvfb.h"
#include "tests/shell/installed_copy.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

namespace vy {
namespace {

std::map<std::string, std::string> reports(const std::string& out) {
    std::map<std::string, std::string> r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("VY-TEST: ")) continue;
        const auto eq = line.find('=');
        r[line.substr(9, eq - 9)] = line.substr(eq + 1);
    }
    return r;
}

// A real click at window coordinates of the launcher's window, through the X server's test extension.
bool click_in_window(const std::string& display, int x, int y) {
    testing::TempDir scratch{"vy_xdotool"};
    const std::vector<std::string> argv = {"/usr/bin/xdotool", "search",    "--sync", "--onlyvisible", "--name",
                                           "^Vy Cindrel$",     "mousemove", "--window", "%1",          std::to_string(x),
                                           std::to_string(y),  "click",     "1"};
    testing::ChildProcess tool(argv, {{"DISPLAY", display}}, scratch.path());
    return tool.wait(std::chrono::seconds(20)).exit_code == 0;
}

class LauncherState : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VY_FRONT_END_BUILT) GTEST_SKIP() << "the front end is not built (frontend/dist is missing)";
        if (!xvfb_.display()) GTEST_SKIP() << "Xvfb is not installed: the real window cannot be tested here";
        if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed: no real pointer";
        std::filesystem::create_directories(dir_ / "local" / "Vy Cindrel");
        std::filesystem::create_directories(dir_ / "out");
        std::filesystem::create_directories(dir_ / "run");
    }

    testing::Xvfb xvfb_;
    testing::TempDir dir_{"vy_launcher_state"};
};

}  // namespace

TEST_F(LauncherState, OfflineStartUpEndsInTheNetworkErrorAndRetriesByPointer) {
    const auto installed = testing::install_copy(dir_ / "local", VY_LAUNCHER_BINARY);
    // Nothing answers on loopback port 9: every site and CDN request fails to connect.
    testing::ChildProcess child({installed.string()},
                                {{"DISPLAY", *xvfb_.display()},
                                 {"HOME", (dir_ / "home").string()},
                                 {"LOCALAPPDATA", (dir_ / "local").string()},
                                 {"APPDATA", (dir_ / "roaming").string()},
                                 {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                                 {"LANG", "en_US.UTF-8"},
                                 {"http_proxy", "http://127.0.0.1:9"},
                                 {"https_proxy", "http://127.0.0.1:9"},
                                 {"VY_SHELL_TEST_SCRIPT", VY_OFFLINE_DRIVER},
                                 {"VY_SHELL_TEST_OUTPUT", (dir_ / "out").string()},
                                 {"NO_AT_BRIDGE", "1"}},
                                dir_.path(), {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "no_proxy", "NO_PROXY"});

    // The driver asks for the click once the footer has settled; the test answers with the pointer.
    bool clicked = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (!clicked && std::chrono::steady_clock::now() < deadline) {
        const auto r = reports(testing::file_contents(dir_ / "child.out").value_or(""));
        if (const auto it = r.find("click"); it != r.end()) {
            const auto at = nlohmann::json::parse(it->second);
            ASSERT_TRUE(click_in_window(*xvfb_.display(), at[0].get<int>(), at[1].get<int>()));
            clicked = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto run = child.wait(std::chrono::seconds(120));
    const auto r = reports(run.out);
    ASSERT_TRUE(clicked) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    ASSERT_EQ(r.count("done"), 1u) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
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

    ASSERT_TRUE(std::filesystem::exists(dir_ / "out" / "window.png"));
    std::filesystem::create_directories(VY_TEST_OUTPUT_DIR);
    std::filesystem::copy_file(dir_ / "out" / "window.png", std::filesystem::path(VY_TEST_OUTPUT_DIR) / "launcher-offline.png",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace vy
