// The real window under a private X server: the page loads from the embedded files, calls commands,
// receives events, hides on close, comes back from the tray, and "quit" ends the process with 0.

#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/launcher_window.h"
#include "tests/fixtures/notification_service.h"
#include "tests/fixtures/tcp_listener.h"
#include "tests/fixtures/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vy {
namespace {

// The log's messages without their time stamps.
std::vector<std::string> log_messages(const std::filesystem::path& log) {
    std::vector<std::string> lines;
    std::istringstream in(testing::file_text(log));
    std::string line;
    while (std::getline(in, line)) {
        const auto close = line.find("] ");
        lines.push_back(close == std::string::npos ? line : line.substr(close + 2));
    }
    return lines;
}

// Whether something on 127.0.0.1 takes a connection at `port`.
bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = window_.unavailable()) GTEST_SKIP() << *why;
    }

    // Starts the program from its installed place, as a real start after the self-installation does; without
    // a session bus unless one is given.
    testing::ChildProcess& start(const char* binary, const char* driver,
                                 std::optional<std::string> session_bus = std::nullopt) {
        return window_.start(
            {.binary = binary, .driver = window_.driver_with_kit(driver, std::chrono::seconds(180)), .session_bus = std::move(session_bus)});
    }
    testing::ChildResult start_and_drive(const char* binary = VY_SHELL_TEST_BINARY, const char* driver = VY_SHELL_DRIVER) {
        start(binary, driver);
        return window_.wait(std::chrono::seconds(90));
    }
    std::filesystem::path log_file() const { return window_ / "local" / "Vy Cindrel" / "launcher.log"; }

    testing::LauncherWindow window_{"vy_shell", VY_TEST_OUTPUT_DIR};
};

}  // namespace

TEST_F(ShellWindow, PageBridgeEventsCloseToTrayAndQuit) {
    const auto run = start_and_drive();
    const auto r = testing::last_reports(run.out);
    ASSERT_EQ(r.count("done"), 1u) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    ASSERT_EQ(r.count("driver_error"), 0u) << r.at("driver_error");
    EXPECT_EQ(run.exit_code, 0) << run.err;

    // What the page relies on under our scheme.
    EXPECT_EQ(r.at("module"), "true");
    EXPECT_EQ(r.at("secure_context"), "true");
    EXPECT_EQ(r.at("dynamic_import"), "true");
    EXPECT_EQ(r.at("nonce_style"), "true");
    EXPECT_EQ(r.at("inline_script_blocked"), "true");
    EXPECT_EQ(r.at("remote_fetch_blocked"), "true");
    EXPECT_EQ(r.at("storage_count"), "1");
    if (std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
        EXPECT_EQ(r.at("font"), "true");
    }
    EXPECT_EQ(r.at("clipboard"), "true");

    // Commands, events and window controls.
    EXPECT_EQ(r.at("get_config"), "true");
    EXPECT_EQ(r.at("unknown_command"), R"({"ok":false,"e":"Command Play not found"})");
    EXPECT_EQ(r.at("bad_args"),
              R"({"ok":false,"e":"invalid args `value` for command `set_sharpen`: invalid type: string \"x\", expected f32"})");
    EXPECT_EQ(r.at("pause"), R"({"ok":true,"v":null})");
    EXPECT_EQ(r.at("event"), R"({"phase":"download","processed":5})");
    EXPECT_EQ(r.at("event_after_unlisten"), "null");
    EXPECT_EQ(r.at("open_file_url"), R"({"ok":false,"e":"адрес не разрешён: file:///etc/passwd"})");
    // An address with a line end never reaches the system: it would end the argument it is handed in.
    EXPECT_EQ(r.at("newline_url"), R"({"ok":false,"e":"адрес не разрешён: https://vellmora.net/a\nb"})");

    // Hostile page messages: refused, and the process answers the rest of the drive.
    const std::pair<const char*, const char*> hostile[] = {
        {"deep_message", R"({"ok":false,"e":"запрос отклонён"})"},
        {"nested_message", R"({"ok":true})"},
        {"unkeyed_message", R"({"ok":false,"e":"запрос отклонён"})"},
        {"child_frame", R"({"ok":false,"e":"запрос отклонён"})"},
        {"long_command", R"({"ok":false,"length":275,"head":"Command xxxxxxxx"})"},
        {"long_url", R"({"ok":false,"length":276,"head":"адрес не разрешё"})"},
        {"long_event", R"({"ok":false,"length":283,"head":"имя события не р"})"},
        {"many_events", R"({"all_kept":false,"e":"слишком много событий для подписки","again":true})"},
    };
    for (const auto& [name, expected] : hostile) EXPECT_EQ(r.at(name), expected) << name;
    EXPECT_EQ(r.at("minimized"), "false");
    EXPECT_EQ(r.at("visible_after_close"), "false");
    EXPECT_EQ(r.at("visible_after_show"), "true");
    EXPECT_TRUE(window_.keep_screenshot("window.png")) << "no screenshot of the window";

    const auto log = log_messages(log_file());
    const std::vector<std::string> expected_start = {
        "run() started",  "ensure_installed completed", "Builder starting", "app built successfully, starting event loop",
        "setup: begin",
    };
    ASSERT_GE(log.size(), expected_start.size() + 6);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5), expected_start);
    EXPECT_EQ(log[5],
              "setup: config_path=" + (window_ / "roaming" / "uk.tarnwick.vylauncher" / "config.json").string());
    EXPECT_EQ(log[6], "setup: config loaded");
    EXPECT_EQ(log[7], "setup: token loaded");
    EXPECT_EQ(log[8], "setup: AppState managed");
    EXPECT_TRUE(log[9].starts_with("setup: main window found, visible=")) << log[9];
    EXPECT_EQ(log[10], "setup: done");
    EXPECT_EQ(log[log.size() - 3], "run event: exit requested, code 0");
    EXPECT_EQ(log[log.size() - 2], "run event: exit");
    EXPECT_EQ(log.back(), "app.run completed");

    // Local storage persists across starts.
    const auto second = testing::last_reports(start_and_drive().out);
    EXPECT_EQ(second.at("storage_count"), "2");
}

TEST_F(ShellWindow, TheFrontEndBootsInTheLauncherWindow) {
    if (!VY_FRONT_END_BUILT) GTEST_SKIP() << "the front end is not built (frontend/dist is missing)";
    const auto run = start_and_drive(VY_LAUNCHER_BINARY, VY_FRONT_END_DRIVER);
    const auto r = testing::last_reports(run.out);
    ASSERT_EQ(r.count("done"), 1u) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    ASSERT_EQ(r.count("driver_error"), 0u) << r.at("driver_error");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(r.at("rendered"), "true");
    EXPECT_EQ(r.at("title"), "\"Vellmora\"");
    EXPECT_EQ(r.at("inside_shell"), "true");
    EXPECT_EQ(r.at("errors"), "[]");
    EXPECT_TRUE(window_.keep_screenshot("launcher.png")) << "no screenshot of the window";
}

// The page's notifications learn whether they were shown; a notification service that never answers freezes
// nothing: the window goes on answering the page while the page's notification and the command both wait.
// Each hung notification is asked for once and given up, and the next one is shown.
TEST_F(ShellWindow, NotificationsAnswerThePageAndAHungServiceFreezesNothing) {
    auto* service = testing::NotificationService::instance();
    if (service == nullptr) GTEST_SKIP() << "dbus-daemon is not available on this machine";
    service->set_present(true);
    service->set_hang_on("hang");
    service->set_refuse_on("refuse");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(bus, nullptr);
    start(VY_SHELL_TEST_BINARY, VY_NOTIFICATION_DRIVER, std::string(bus));
    const auto run = window_.wait(std::chrono::seconds(90));
    // Three hung notifications, one request each: the second way would only have met the same silence.
    EXPECT_EQ(service->hung_count(), 3u);
    service->release_hung();
    auto r = testing::last_reports(run.out);
    ASSERT_EQ(r.count("done"), 1u) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(r.count("driver_error"), 0u) << r["driver_error"];
    EXPECT_EQ(r.at("plain"), R"("show")");
    EXPECT_EQ(r.at("refused"), R"("error")");
    EXPECT_EQ(r.at("onerror"), R"("error")");
    EXPECT_EQ(r.at("minimized_while_hung"), "false");
    EXPECT_EQ(r.at("command_while_hung"), "true");
    EXPECT_EQ(r.at("visible_while_hung"), "true");
    EXPECT_EQ(r.at("hung"), R"("error")");
    EXPECT_EQ(r.at("after_hung"), R"("show")");
    EXPECT_EQ(r.at("command_after_hung"), R"({"ok":true,"v":null})");
    bool plain_shown = false, after_shown = false;
    for (const auto& n : service->shown()) {
        plain_shown = plain_shown || n.summary == "plain";
        after_shown = after_shown || n.summary == "after";
    }
    EXPECT_TRUE(plain_shown);
    EXPECT_TRUE(after_shown);
}

// A desktop with a session bus and no indicator host shows the icon on a tray of the older protocol (XEmbed):
// a middle click on it brings the hidden window back there too, with no warning from GTK.
TEST_F(ShellWindow, AMiddleClickOnTheTrayIconBringsTheWindowBack) {
    if (const auto why = window_.unavailable({"/usr/bin/trayer", "/usr/bin/xwininfo", "/usr/bin/xdotool"}))
        GTEST_SKIP() << *why;
    // A desktop session bus, as a player's desktop has, with no indicator host on it.
    auto* service = testing::NotificationService::instance();
    if (service == nullptr) GTEST_SKIP() << "dbus-daemon is not available on this machine";
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(bus, nullptr);
    window_.start_tray_host();
    start(VY_SHELL_TEST_BINARY, VY_TRAY_DRIVER, std::string(bus));
    ASSERT_EQ(window_.wait_report("hidden"), "true") << window_.output();
    EXPECT_TRUE(window_.click_tray_icon(2)) << "no tray icon";
    EXPECT_EQ(window_.wait_report("back"), "true");
    const auto run = window_.wait(std::chrono::seconds(60));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Nothing on the click's way hands GTK what it refuses, which it would say on standard error.
    EXPECT_EQ(run.err.find("Gtk-CRITICAL"), std::string::npos) << run.err;
}

// The web engine opens its inspector, the page and its bridge, to whoever connects where its environment says:
// only the test build keeps those switches; the product forgets them before the engine starts.
TEST_F(ShellWindow, OnlyTheTestBuildOpensTheInspectorItsEnvironmentAsksFor) {
    struct Case {
        const char* build;
        const char* binary;
        bool opens;
    };
    const Case cases[] = {{"test build", VY_SHELL_TEST_BINARY, true}, {"product", VY_PRODUCT_BINARY, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        std::filesystem::remove(log_file());
        const int port = testing::closed_port();
        auto& child = window_.start({.binary = c.binary,
                                     .driver = window_.driver_with_kit(VY_IDLE_DRIVER, std::chrono::seconds(120)),
                                     .env = {{"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(port)}}});
        ASSERT_TRUE(child.started());
        // The engine is up once the loop runs the set-up; an inspector it was asked for is up by then.
        const bool set_up = testing::wait_for(std::chrono::seconds(60), [&] {
            const auto log = log_messages(log_file());
            return std::find(log.begin(), log.end(), "setup: done") != log.end();
        });
        ASSERT_TRUE(set_up) << testing::file_text(window_ / "launcher" / "child.err");
        EXPECT_EQ(accepts_connections(port), c.opens);
        ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
        window_.wait(std::chrono::seconds(60));
    }
}

// A wait that ends without what it waited for fails by its own name, within the road's time however long its
// own bound: for each kind of step, what the driver's kit threw and when.
TEST_F(ShellWindow, AStepThatNeverHappensFailsByItsNameWithinTheRoad) {
    const auto road = std::chrono::seconds(40);
    const std::filesystem::path driver = window_ / "steps.js";
    std::ofstream(driver) << R"((async () => {
  const { test, report, until, steady, act, click } = window.vyDriverKit();
  const started = Date.now();
  const steps = [
    ['own_bound', () => until('a thing shown within a second', () => null, 1000)],
    ['steady', () => steady('a count that keeps changing', () => Date.now(), 3, 1000)],
    ['misused_act', () => act({ tray: [0, 2] }, 0, { unseen: true })],
    ['click', () => click('a button never shown', () => null)],
    ['road', () => until('a thing shown within an hour', () => null, 3600000)],
  ];
  for (const [name, run] of steps) {
    const at = Date.now();
    await run().then(() => report(name, 'passed'), (e) => report(name, { message: e.message, ms: Date.now() - at, since_start_ms: Date.now() - started }));
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
)";
    const auto begun = std::chrono::steady_clock::now();
    window_.start({.binary = VY_SHELL_TEST_BINARY, .driver = window_.driver_with_kit(driver, road)});
    const auto followed = window_.follow_driver();
    const auto took = std::chrono::steady_clock::now() - begun;
    const auto run = window_.wait(std::chrono::seconds(60));
    ASSERT_TRUE(followed.done) << followed.why << "\n" << run.out;
    const testing::SeenReports seen(run.out);

    struct Step {
        const char* report;
        std::string message_start;
    };
    // The click's own bound is a minute, more than the road has left once the steps before it have run.
    const Step steps[] = {
        {"own_bound", "a thing shown within a second: not within 1 s; last saw null"},
        {"steady", "a count that keeps changing (steady): not within 1 s"},
        {"misused_act", "act(input, { unseen }) was given [{\"tray\":[0,2]},0,{\"unseen\":true}]"},
        {"click", "shown: a button never shown: "},
        {"road", "a thing shown within an hour: the road's time ran out"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.report);
        const auto told = seen(step.report);
        ASSERT_TRUE(told.is_object()) << told;
        EXPECT_TRUE(told["message"].get<std::string>().starts_with(step.message_start)) << told;
    }
    EXPECT_LT(seen("own_bound")["ms"].get<int>(), 5000) << seen("own_bound");
    // The hour-long step ended with the road, and the suite's follow with it.
    EXPECT_LT(seen("road")["since_start_ms"].get<int>(), std::chrono::milliseconds(road).count());
    EXPECT_LT(took, road + std::chrono::seconds(10));
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// An end signal takes the tray's "Выход" road: the exit is logged and the process ends with 0.
TEST_F(ShellWindow, EndSignalsQuitAsTheTrayDoes) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(log_file());
        auto& child = start(VY_SHELL_TEST_BINARY, VY_IDLE_DRIVER);
        ASSERT_TRUE(child.started());
        ASSERT_EQ(window_.wait_report("ready"), "true") << testing::file_text(window_ / "launcher" / "child.err");
        ASSERT_EQ(::kill(child.pid(), signal), 0);
        const auto run = window_.wait(std::chrono::seconds(60));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const auto log = log_messages(log_file());
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[log.size() - 3], "run event: exit requested, code 0");
        EXPECT_EQ(log[log.size() - 2], "run event: exit");
        EXPECT_EQ(log.back(), "app.run completed");
    }
}

}  // namespace vy
