// The cabinet in the real window, by the real pointer and keyboard: the demo launcher under a private X
// server with a window manager, a private keyring and fresh homes, against the local services. The player
// signs in from the profile box, opens the cabinet, creates a game account and changes its password, then
// sends a bug report with two files chosen in the file dialog; the services must have received each.

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/local_services.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/xvfb.h"
#include "tests/shell/installed_copy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) { return testing::file_contents(p).value_or(""); }

// "VY-TEST: name=value" lines in order.
std::vector<std::pair<std::string, std::string>> read_reports(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> r;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("VY-TEST: ")) continue;
        const auto eq = line.find('=');
        r.emplace_back(line.substr(9, eq - 9), line.substr(eq + 1));
    }
    return r;
}

class CabinetRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_.display()) GTEST_SKIP() << "Xvfb is not installed: the real window cannot be tested here";
        for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/openbox", "/usr/bin/dbus-run-session",
                                 "/usr/bin/gnome-keyring-daemon"}) {
            if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing: scripts/setup installs it";
        }
        for (const char* d : {"home", "local", "roaming", "run", "out", "launcher", "files"}) fs::create_directories(dir_ / d);
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        fs::create_directories(output_);
        wm_.emplace(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                    std::map<std::string, std::string>{{"DISPLAY", *xvfb_.display()}}, dir_ / "wm");
    }

    std::string xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        testing::ChildProcess tool(argv, {{"DISPLAY", *xvfb_.display()}}, dir_ / ("tool" + std::to_string(++tools_)));
        return tool.wait(30s).out;
    }

    // Where the launcher's window (the visible one named like the product) sits on the screen.
    std::optional<std::pair<int, int>> window_origin() {
        std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", "^Vy Cindrel$"}));
        std::optional<std::pair<int, int>> origin;
        for (std::string id; ids >> id;) {
            std::istringstream lines(xdotool({"getwindowgeometry", "--shell", id}));
            std::map<std::string, int> g;
            for (std::string line; std::getline(lines, line);) {
                const auto eq = line.find('=');
                if (eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
            }
            if (g["WIDTH"] >= 1000) origin = std::pair{g["X"], g["Y"]};
        }
        return origin;
    }

    // One input the driver asked for, as the player gives it.
    void perform(const Json& act) {
        if (act.contains("click")) {
            const auto origin = window_origin();
            ASSERT_TRUE(origin) << "the launcher window is not shown";
            const int x = origin->first + act["click"][0].get<int>(), y = origin->second + act["click"][1].get<int>();
            xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
        } else if (act.contains("type")) {
            xdotool({"type", "--delay", "30", act["type"].get<std::string>()});
        } else if (act.contains("key")) {
            xdotool({"key", act["key"].get<std::string>()});
        } else if (act.contains("keep")) {
            const fs::path shot = output_ / act["keep"].get<std::string>();
            std::error_code ec;
            fs::copy_file(dir_ / "out" / "window.png", shot, fs::copy_options::overwrite_existing, ec);
            EXPECT_FALSE(ec) << "no screenshot for " << shot;
        }
    }

    testing::Xvfb xvfb_;
    testing::TempDir dir_{"vy_cabinet_road"};
    fs::path output_ = fs::path(VY_TEST_OUTPUT_DIR) / "cabinet-road";
    std::optional<testing::ChildProcess> wm_;
    int tools_ = 0;
};

// Disabled until it has run through in the real window: its selectors and the file chooser's keys are unproven.
TEST_F(CabinetRoad, DISABLED_GameAccountAndBugReportWithTwoFilesByPointer) {
    testing::LocalServices services(VY_LOCAL_SERVICES, dir_ / "services",
                                    {"--approve", "--secrets", (dir_ / "secrets.txt").string()});
    const auto endpoints = services.wait_ready();
    ASSERT_TRUE(endpoints) << services.output();

    const fs::path notes = dir_ / "files" / "notes.txt", trace = dir_ / "files" / "trace.log";
    std::ofstream(notes) << "крашится на загрузке\n";
    std::ofstream(trace) << std::string(3000, 'l') << "\n";
    const Json given = {{"login", "newhero7"}, {"password", "Start-pass-93"}, {"new_password", "Changed-pass-41"},
                        {"files", {notes.string(), trace.string()}}};
    const fs::path driver = dir_ / "drive_cabinet.js";
    std::ofstream(driver) << "window.__VY_CABINET__ = " << given.dump() << ";\n" << slurp(VY_CABINET_DRIVER);

    const std::string keyring_start =
        "printf %s road-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$0\"";
    const fs::path installed = testing::install_copy(dir_ / "local", VY_DEMO_LAUNCHER);
    testing::ChildProcess launcher({"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", keyring_start, installed.string()},
                                   {{"DISPLAY", *xvfb_.display()},
                                    {"HOME", (dir_ / "home").string()},
                                    {"LOCALAPPDATA", (dir_ / "local").string()},
                                    {"APPDATA", (dir_ / "roaming").string()},
                                    {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                                    {"XDG_DATA_HOME", (dir_ / "home" / ".local" / "share").string()},
                                    {"VY_DEMO_SERVICES", services.state().string()},
                                    {"VY_SHELL_TEST_SCRIPT", driver.string()},
                                    {"VY_SHELL_TEST_OUTPUT", (dir_ / "out").string()},
                                    {"BROWSER", "/bin/true"},
                                    {"NO_AT_BRIDGE", "1"}},
                                   dir_ / "launcher", {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(launcher.started());

    std::size_t performed = 0;
    bool done = false;
    const auto deadline = std::chrono::steady_clock::now() + 200s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        const auto reports = read_reports(slurp(dir_ / "launcher" / "child.out"));
        std::size_t acts = 0;
        for (const auto& [name, value] : reports) {
            done = done || name == "done";
            if (name != "act" || ++acts <= performed) continue;
            perform(Json::parse(value));
            ++performed;
        }
        std::this_thread::sleep_for(50ms);
    }
    const auto run = launcher.wait(30s);
    services.stop();

    std::map<std::string, std::string> v;
    for (const auto& [name, value] : read_reports(run.out)) v[name] = value;
    const auto seen = [&](const std::string& name) { return v.contains(name) ? v.at(name) : "<none>"; };
    ASSERT_TRUE(done) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(seen("driver_error"), "<none>");
    EXPECT_EQ(seen("signed_in"), "true");
    EXPECT_NE(seen("cabinet").find("1"), std::string::npos) << seen("cabinet");
    EXPECT_EQ(seen("created"), "\"newhero7\"");
    EXPECT_NE(seen("password_changed"), "<none>");
    EXPECT_EQ(seen("files_2"), "2");
    EXPECT_NE(seen("ticket"), "<none>");

    // What the site received: the account with its first password, the new one, and both files.
    const std::string log = services.output();
    EXPECT_NE(log.find("request POST /api/launcher/game-accounts 200"), std::string::npos) << log;
    EXPECT_NE(log.find("request POST /api/launcher/game-accounts/newhero7/password 200"), std::string::npos) << log;
    EXPECT_NE(log.find("report files notes.txt:" + std::to_string(fs::file_size(notes)) +
                       " trace.log:" + std::to_string(fs::file_size(trace))),
              std::string::npos)
        << log;
    const std::string secrets = slurp(dir_ / "secrets.txt");
    EXPECT_NE(secrets.find("Start-pass-93"), std::string::npos);
    EXPECT_NE(secrets.find("Changed-pass-41"), std::string::npos);
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace vy
