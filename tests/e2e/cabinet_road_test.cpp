// The cabinet in the real window, by the real pointer and keyboard: the demo launcher under a private X
// server with a window manager, a private keyring and fresh homes, against the local services. The player
// signs in from the profile box, opens the cabinet, creates a game account and changes its password, then
// sends a bug report with two files chosen in the file dialog; the services must have received each.

#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/launcher_window.h"
#include "tests/fixtures/local_services.h"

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

class CabinetRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = window_.unavailable(
                {"/usr/bin/xdotool", "/usr/bin/openbox", "/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}))
            GTEST_SKIP() << *why;
        fs::create_directories(dir_ / "files");
        window_.start_window_manager();
    }

    testing::LauncherWindow window_{"vy_cabinet_road", fs::path(VY_TEST_OUTPUT_DIR) / "cabinet-road"};
    const fs::path dir_ = window_.dir();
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
    window_.start({.binary = VY_DEMO_LAUNCHER,
                   .driver = window_.driver_with_prelude(VY_CABINET_DRIVER, "__VY_CABINET__", given),
                   .env = {{"VY_DEMO_SERVICES", services.state().string()}, {"BROWSER", "/bin/true"}},
                   .keyring = true});
    ASSERT_TRUE(window_.launcher().started());

    const bool done = window_.follow_driver(200s);
    const auto run = window_.wait(30s);
    services.stop();

    const auto v = testing::last_reports(run.out);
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
