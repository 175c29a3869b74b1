// The whole road in the real window: the demo launcher under a private X server and a private keyring,
// against the local services, with fresh home folders. The page bridge signs in by code, installs (pausing,
// resuming and cancelling on the way), verifies, repairs a file changed on disk, sets the client language,
// plays, waits out the ticket wipe, signs out and quits from the tray. Afterwards nothing the launcher wrote
// holds a token, pass, ticket or password in the clear.

#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/launcher_window.h"
#include "tests/fixtures/leftovers.h"
#include "tests/fixtures/local_services.h"
#include "tests/fixtures/secret_service_session.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Every regular file under `root` except those named in `skipped` (paths).
std::vector<fs::path> files_under(const fs::path& root, const std::set<fs::path>& skipped) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file() && !skipped.contains(it->path())) files.push_back(it->path());
    }
    return files;
}

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = window_.unavailable({"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}))
            GTEST_SKIP() << *why;
    }

    testing::LauncherWindow window_{"vy_road", fs::path(VY_TEST_OUTPUT_DIR) / "road"};
    const fs::path dir_ = window_.dir();
};

TEST_F(Road, SignInInstallRepairPlayAndSignOutInTheRealWindow) {
    testing::LocalServices services(VY_LOCAL_SERVICES, dir_ / "services",
                                    {"--approve", "--secrets", (dir_ / "secrets.txt").string()});
    const auto endpoints = services.wait_ready();
    ASSERT_TRUE(endpoints) << services.output();

    // The driver learns the profile's game account from a line put before it.
    const Json road = {{"login", endpoints->game_login}, {"password", endpoints->game_password},
                       {"wipe_wait_ms", 100'000}};
    const auto& launcher = window_.start({.binary = VY_DEMO_LAUNCHER,
                                          .driver = window_.driver_with_prelude(VY_ROAD_DRIVER, "__VY_ROAD__", road, std::chrono::seconds(500)),
                                          .env = {{"VY_DEMO_SERVICES", services.state().string()}},
                                          .keyring = true});
    ASSERT_TRUE(launcher.started());

    const fs::path client = dir_ / "home" / "Games" / "VyCindrel";
    const fs::path launch_file = client / "system" / "vellmora.ini";
    const fs::path game_record = client / "system" / "launch-record";
    std::optional<std::vector<std::string>> game;
    std::string launch_file_held, launch_file_wiped;

    // The driver's requests for a hand outside the window, answered as they come.
    const auto followed = window_.follow_driver([&](const std::string& name, const std::string& want) {
        if (name != "want") return;
        if (want == "\"corrupt\"") {
            // Same size, other bytes: only the digest can tell.
            std::fstream f(client / "data" / "readme.txt", std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(0);
            f << 'X';
        } else if (want == "\"game\"") {
            game = testing::await_stub_record(game_record);
            launch_file_held = testing::file_text(launch_file);
            launch_file_wiped = testing::wait_for(std::chrono::seconds(110), [&]() -> std::optional<std::string> {
                                    std::string text = testing::file_text(launch_file);
                                    if (text.ends_with("[Login]\r\n")) return text;
                                    return std::nullopt;
                                }).value_or("");
        }
    });
    const auto run = window_.wait(std::chrono::seconds(30));
    if (game && !game->empty()) ::kill(std::stoi((*game)[0]), SIGTERM);
    services.stop();

    const auto r = testing::last_reports(run.out);
    ASSERT_TRUE(followed.done) << followed.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(r.count("driver_error"), 0u) << r.at("driver_error");
    EXPECT_EQ(run.exit_code, 0);
    const auto v = [&](const std::string& name) { return r.count(name) ? r.at(name) : "<none>"; };

    // A fresh folder: the page's start-up offers the install and starts nothing beside the driver.
    EXPECT_TRUE(v("startup_offer") == "\"Установить\"" || v("startup_offer") == "\"Install\"") << v("startup_offer");
    EXPECT_EQ(v("auth_begin"), "true");
    EXPECT_EQ(v("auth_poll"), "\"approved\"");
    EXPECT_EQ(v("auth_me"), "\"Hero\"");
    EXPECT_EQ(v("check_before"), R"({"version":"1.0.0","needs_update":true})");
    EXPECT_EQ(v("one_at_a_time"), "true");
    EXPECT_EQ(v("progress_seen"), "true");
    EXPECT_EQ(v("paused_still"), "true");
    EXPECT_EQ(v("paused_flag"), "true");
    EXPECT_EQ(v("resumed"), "true");
    EXPECT_EQ(v("after_cancel_needs_update"), "true");
    EXPECT_EQ(v("install"), R"({"ok":true,"v":null})");
    EXPECT_EQ(v("install_done"), "true");
    EXPECT_EQ(v("check_after"), R"({"version":"1.0.0","needs_update":false})");
    EXPECT_EQ(v("verify"), R"({"mismatched":0,"missing":0})");
    EXPECT_EQ(v("verify_corrupt"), R"({"mismatched":1,"missing":0})");
    EXPECT_EQ(v("repair"), "1");
    EXPECT_EQ(v("verify_mended"), R"({"mismatched":0,"missing":0})");
    EXPECT_EQ(v("languages"), R"(["ru","en"])");
    EXPECT_EQ(v("set_language"), R"({"ok":true,"v":null})");
    EXPECT_EQ(v("language_config"), "\"en\"");
    EXPECT_TRUE(fs::exists(client / "system" / "SysString-eu.dat"));
    EXPECT_EQ(v("saved"), "true");
    EXPECT_EQ(v("play"), "true");
    EXPECT_EQ(v("logout"), "true");
    EXPECT_EQ(v("me_after_logout"), "null");

    // What the services handed out, and the password of the account.
    std::vector<std::string> secrets;
    {
        std::istringstream in(testing::file_text(dir_ / "secrets.txt"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) secrets.push_back(line);
    }
    secrets.push_back(endpoints->game_password);
    ASSERT_GT(secrets.size(), 4u);
    const auto secret_in = [&](const std::string& text) -> std::string {
        for (const auto& s : secrets)
            if (text.find(s) != std::string::npos) return s;
        return "";
    };

    // The game started with the chosen account and a one-time token the site issued.
    ASSERT_TRUE(game && game->size() == 4) << "no game record";
    EXPECT_EQ((*game)[2], "ACCOUNT=" + endpoints->game_login);
    ASSERT_TRUE((*game)[3].starts_with("PASSWORD="));
    const std::string game_token = (*game)[3].substr(9);
    EXPECT_FALSE(secret_in(game_token).empty()) << "the token the game got is not one the site issued";
    EXPECT_NE(launch_file_held.find("Pass="), std::string::npos) << launch_file_held;
    EXPECT_FALSE(launch_file_wiped.empty()) << "the tickets were never wiped: " << testing::file_text(launch_file);

    // Nothing the launcher (or its window, keyring and game folder) wrote holds a secret in the clear: the
    // launch file the game reads and the stub's own record are the game's.
    std::size_t scanned = 0;
    for (const fs::path& root : {dir_ / "home", dir_ / "local", dir_ / "roaming", dir_ / "run", dir_ / "launcher"}) {
        for (const fs::path& file : files_under(root, {launch_file, game_record})) {
            ++scanned;
            const std::string leaked = secret_in(testing::file_text(file));
            EXPECT_TRUE(leaked.empty()) << file << " holds " << leaked;
        }
    }
    EXPECT_GT(scanned, 10u);
    EXPECT_TRUE(fs::exists(dir_ / "local" / "Vy Cindrel" / "launcher.log"));
    EXPECT_NE(services.output().find("request POST /api/launcher/auth/start 200"), std::string::npos);
    // The launch's integrity report held at the site: signature, nonce and files.
    EXPECT_NE(services.output().find("\nintegrity report ok files "), std::string::npos) << services.output();
}

// The end of a window test ends all that its road started: the launcher's process group with the private
// bus, a daemon that left that group for a session of its own (as the keyring's daemon does, and a game
// may), and the X server. Here a program in the launcher's place leaves such a daemon behind.
TEST(RoadTeardown, EndsEveryProcessTheRoadStartedAndItsXServer) {
    testing::TempDir probes{"vy_teardown_probes"};
    std::optional<testing::LauncherWindow> window;
    window.emplace("vy_teardown", fs::path(VY_TEST_OUTPUT_DIR) / "teardown");
    if (const auto why =
            window->unavailable({"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon", "/usr/bin/setsid",
                                 "/usr/bin/xdotool"}))
        GTEST_SKIP() << *why;
    const fs::path dir = window->dir();
    const std::string display = window->display();
    const fs::path program = dir / "leaves-a-daemon";
    std::ofstream(program) << "#!/bin/sh\n/usr/bin/setsid /bin/sleep 600 </dev/null >/dev/null 2>&1 &\n"
                              "exec /bin/sleep 600\n";
    fs::permissions(program, fs::perms::owner_all);
    const auto& launcher = window->start({.binary = program, .driver = dir / "no-driver.js", .keyring = true});
    ASSERT_TRUE(launcher.started());
    const pid_t group = launcher.pid();
    // The private bus and the keyring in the launcher's process group, and the program's daemon outside it.
    const auto running = [&] {
        std::set<std::string> seen;
        for (const pid_t pid : testing::processes_carrying(dir)) {
            std::string name = testing::file_text("/proc/" + std::to_string(pid) + "/comm");
            if (!name.empty()) name.pop_back();
            seen.insert(::getpgid(pid) == group ? name : "outside: " + name);
        }
        return seen;
    };
    const std::set<std::string> expected = {"dbus-daemon", "gnome-keyring-d", "outside: sleep"};
    ASSERT_TRUE(testing::wait_for(std::chrono::seconds(60), [&] {
        const auto now = running();
        return std::includes(now.begin(), now.end(), expected.begin(), expected.end());
    })) << Json(running()).dump();
    const auto x_answers = [&] {
        testing::ChildProcess probe({"/usr/bin/xdotool", "getdisplaygeometry"}, {{"DISPLAY", display}}, probes.path());
        return probe.wait(std::chrono::seconds(20)).exit_code == 0;
    };
    ASSERT_TRUE(x_answers());

    window.reset();
    EXPECT_EQ(testing::processes_carrying(dir), std::vector<pid_t>{});
    EXPECT_FALSE(x_answers()) << "the X server " << display << " still answers";
}

// As under scripts/run: the terminal stays open, so the code reader waits in a read of its input when the
// services are told to end.
TEST(LocalServicesProgram, EndsOnSigtermWhileItsInputStaysOpen) {
    const fs::path dir = fs::path(VY_TEST_OUTPUT_DIR) / "services-input";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path input = dir / "input";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    testing::LocalServices services(VY_LOCAL_SERVICES, dir / "services", {}, input);
    ASSERT_TRUE(services.wait_ready()) << services.output();

    // A line through the FIFO shows the reader is live and back in its read when the signal comes.
    {
        std::ofstream terminal(input);
        terminal << "NO-SUCH-CODE\n" << std::flush;
    }
    testing::wait_for(std::chrono::seconds(60),
                      [&] { return services.output().find("NO-SUCH-CODE is unknown") != std::string::npos; });
    ASSERT_NE(services.output().find("sign-in code NO-SUCH-CODE is unknown"), std::string::npos) << services.output();

    const testing::ChildResult ended = services.stop();
    EXPECT_EQ(ended.exit_code, 0) << ended.out << ended.err;
    EXPECT_NE(ended.out.find("vy-services: stopping"), std::string::npos) << ended.out;
    EXPECT_FALSE(fs::exists(dir / "services" / "services.json"));
}

// A test killed from outside (a time limit, SIGKILL) leaves what it started running. Here a test process
// that started what a window test starts is killed, and the next window test's start ends all it left,
// while a test still running keeps its own.

// The processes of `ancestor`'s tree, by id, with their starts.
std::map<pid_t, long> descendants(pid_t ancestor) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || !std::all_of(id.begin(), id.end(), ::isdigit)) continue;
        const pid_t pid = std::atoi(id.c_str());
        if (const pid_t parent = testing::parent_of(pid); parent != 0) children.emplace(parent, pid);
    }
    std::map<pid_t, long> found;
    std::vector<pid_t> next = {ancestor};
    while (!next.empty()) {
        const pid_t pid = next.back();
        next.pop_back();
        for (auto [it, end] = children.equal_range(pid); it != end; ++it) {
            if (found.emplace(it->second, testing::process_start(it->second)).second) next.push_back(it->second);
        }
    }
    return found;
}

// The file named by VY_LEFTOVERS_READY, written once the test's processes run.
void say_ready(const Json& what) {
    const char* ready = std::getenv("VY_LEFTOVERS_READY");
    ASSERT_NE(ready, nullptr);
    std::ofstream(std::string(ready) + ".part") << what.dump();
    fs::rename(std::string(ready) + ".part", ready);
}

// The test that is killed: what a window test starts, and a game that, as one the launcher starts, has the
// test's variable from its environment and works in a folder of the test's.
TEST(KilledWindowTest, DISABLED_StartsWhatAWindowTestStartsAndIsKilled) {
    testing::LauncherWindow window("vy_killed_window", fs::path(VY_TEST_OUTPUT_DIR) / "killed-window");
    ASSERT_FALSE(window.unavailable()) << *window.unavailable();
    window.start_window_manager();
    window.start_tray_host();
    const fs::path program = window / "leaves-a-daemon";
    std::ofstream(program) << "#!/bin/sh\n/usr/bin/setsid /bin/sleep 600 </dev/null >/dev/null 2>&1 &\n"
                              "exec /bin/sleep 600\n";
    fs::permissions(program, fs::perms::owner_all);
    window.start({.binary = program, .driver = window / "no-driver.js", .keyring = true});
    testing::LocalServices services(VY_LOCAL_SERVICES, window / "services");
    ASSERT_TRUE(services.wait_ready()) << services.output();
    testing::SecretServiceSession secrets;
    ASSERT_EQ(secrets.start(), "");
    fs::create_directories(window / "game");
    testing::ChildProcess game({"/bin/sh", "-c", "cd \"$0\" && exec /bin/sleep 600", (window / "game").string()}, {},
                               window / "game", {"VY_LEFTOVERS_READY"});
    ASSERT_TRUE(testing::wait_for(std::chrono::seconds(60), [&] {
        std::set<std::string> names;
        for (const pid_t pid : testing::processes_carrying(window.dir())) names.insert(testing::process_name(pid));
        return names.contains("gnome-keyring-d") && names.contains("dbus-daemon") && names.contains("sleep");
    }));
    say_ready({{"folder", window.dir()}});
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

// A test that runs on beside it: a folder of its own, and a program that only that folder marks as the test's.
TEST(KilledWindowTest, DISABLED_RunsOnBesideIt) {
    testing::TempDir dir("vy_running_test");
    testing::ChildProcess held({"/bin/sh", "-c", "cd \"$0\" && exec /bin/sleep 600", dir.path().string()}, {},
                               dir.path(), {testing::owner_variable});
    ASSERT_TRUE(testing::wait_for(std::chrono::seconds(20), [&] {
        return fs::read_symlink("/proc/" + std::to_string(held.pid()) + "/cwd") == dir.path() &&
               testing::process_name(held.pid()) == "sleep";
    }));
    say_ready({{"folder", dir.path()}, {"held", held.pid()}});
    // Until the test that started it takes its word back.
    testing::wait_for(std::chrono::seconds(60), [] { return !fs::exists(std::getenv("VY_LEFTOVERS_READY")); });
}

TEST(KilledWindowTest, WhatItLeftEndsWhenTheNextWindowTestStarts) {
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/trayer", "/usr/bin/dbus-run-session",
                                "/usr/bin/gnome-keyring-daemon", "/usr/bin/setsid"}) {
        if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    }
    if (!testing::SecretServiceSession::missing_programs().empty())
        GTEST_SKIP() << testing::SecretServiceSession::missing_programs();
    testing::TempDir probes("vy_killed_probes");
    const auto part = [&](const std::string& name) {
        fs::create_directories(probes / name);
        return std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=KilledWindowTest.DISABLED_" + name},
            std::map<std::string, std::string>{{"VY_LEFTOVERS_READY", (probes / (name + ".json")).string()}},
            probes / name);
    };
    const auto ready = [&](testing::ChildProcess& test, const std::string& name) -> std::optional<Json> {
        const auto said = testing::wait_for(std::chrono::seconds(90), [&]() -> std::optional<Json> {
            if (!test.running()) return Json{};
            const Json j = Json::parse(testing::file_text(probes / (name + ".json")), nullptr, false);
            return j.is_object() ? std::optional<Json>(j) : std::nullopt;
        });
        if (!said || said->is_null())
            ADD_FAILURE() << name << (said ? " ended: " : " is not ready: ")
                          << testing::file_text(probes / name / "child.out")
                          << testing::file_text(probes / name / "child.err");
        return said && !said->is_null() ? said : std::nullopt;
    };
    const auto running_test = part("RunsOnBesideIt");
    const auto killed = part("StartsWhatAWindowTestStartsAndIsKilled");
    const auto beside = ready(*running_test, "RunsOnBesideIt");
    const auto started = ready(*killed, "StartsWhatAWindowTestStartsAndIsKilled");
    ASSERT_TRUE(beside && started);

    // All it started, its tree and whatever carries its folder, then the test killed alone, as a time limit
    // kills it.
    const pid_t killed_pid = killed->pid();
    std::map<pid_t, long> left = descendants(killed_pid);
    for (const pid_t pid : testing::processes_carrying((*started)["folder"].get<std::string>()))
        left.emplace(pid, testing::process_start(pid));
    ASSERT_EQ(::kill(killed_pid, SIGKILL), 0);
    killed->wait(std::chrono::seconds(20));
    const auto still_running = [&] {
        std::set<std::string> names;
        for (const auto& [pid, start] : left) {
            if (testing::process_start(pid) == start)
                names.insert(std::to_string(pid) + ":" + testing::process_name(pid));
        }
        return names;
    };
    std::set<std::string> kinds;
    for (const auto& running : still_running()) kinds.insert(running.substr(running.find(':') + 1));
    for (const char* kind : {"Xvfb", "openbox", "trayer", "vy_local_servic", "dbus-daemon", "gnome-keyring-d", "sleep"})
        EXPECT_TRUE(kinds.contains(kind)) << kind << " did not outlive the killed test: " << Json(kinds).dump();
    const auto folders_of = [&](pid_t test) {
        std::set<std::string> folders;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("vy_") && name.find("_" + std::to_string(test) + "_") != std::string::npos)
                folders.insert(name);
        }
        return folders;
    };
    EXPECT_FALSE(folders_of(killed_pid).empty());

    testing::LauncherWindow next("vy_next_window", fs::path(VY_TEST_OUTPUT_DIR) / "next-window");
    EXPECT_EQ(still_running(), std::set<std::string>{}) << "left by the killed test and still running";
    EXPECT_EQ(folders_of(killed_pid), std::set<std::string>{}) << "folders of the killed test";
    EXPECT_TRUE(running_test->running()) << "the test beside it was ended";
    const pid_t held = (*beside)["held"].get<pid_t>();
    EXPECT_EQ(testing::process_name(held), "sleep") << "the program of the test beside it was ended";
    EXPECT_TRUE(fs::is_directory((*beside)["folder"].get<std::string>())) << "the folder of the test beside it went";

    fs::remove(probes / "RunsOnBesideIt.json");
    EXPECT_EQ(running_test->wait(std::chrono::seconds(30)).exit_code, 0);
    // Where it failed, nothing it left stays for the next test.
    for (const auto& [pid, start] : left) {
        if (testing::process_start(pid) == start) ::kill(pid, SIGKILL);
    }
    for (const auto& folder : folders_of(killed_pid)) fs::remove_all(fs::temp_directory_path() / folder);
}

}  // namespace
}  // namespace vy
