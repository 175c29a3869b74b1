// The cabinet in the real window, by the real pointer and keyboard: the demo launcher under a private X
// server with a window manager, a private keyring and fresh homes, against the local services. The player
// signs in from the profile box, opens the cabinet, creates a game account and changes its password (the
// footer's account picker learns of it), then sends a bug report with two files picked in the shell's file
// dialog; the site must have received each, and the cabinet lists the new ticket.

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/local_services.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/xvfb.h"
#include "tests/shell/installed_copy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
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
        for (const char* d : {"home", "local", "roaming", "run", "out", "launcher", "files", "wm"})
            fs::create_directories(dir_ / d);
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        fs::create_directories(output_);
        install_browser();
        wm_.emplace(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                    std::map<std::string, std::string>{{"DISPLAY", *xvfb_.display()}}, dir_ / "wm");
    }

    // The sign-in page opens through the desktop's handler of web addresses: here one that only notes the
    // address, so that the link opener succeeds as it does on a player's desktop.
    void install_browser() {
        const fs::path apps = dir_ / "home" / ".local" / "share" / "applications";
        fs::create_directories(apps);
        fs::create_directories(dir_ / "home" / ".config");
        std::ofstream(apps / "vy-test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=/bin/sh -c 'echo \"$1\" >> "
            << (dir_ / "opened.txt").string()
            << "' browser %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
        std::ofstream(dir_ / "home" / ".config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=vy-test-browser.desktop\n"
               "x-scheme-handler/https=vy-test-browser.desktop\n";
    }

    std::string xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        testing::ChildProcess tool(argv, {{"DISPLAY", *xvfb_.display()}}, tool_dir());
        return tool.wait(30s).out;
    }

    std::vector<std::string> visible_windows() {
        std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", ""}));
        std::vector<std::string> r;
        for (std::string id; ids >> id;) r.push_back(id);
        return r;
    }

    std::map<std::string, int> geometry(const std::string& id) {
        std::istringstream lines(xdotool({"getwindowgeometry", "--shell", id}));
        std::map<std::string, int> g;
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
        return g;
    }

    bool is_dialog(const std::string& id) {
        testing::ChildProcess tool({"/usr/bin/xprop", "-id", id, "_NET_WM_WINDOW_TYPE"},
                                   {{"DISPLAY", *xvfb_.display()}}, tool_dir());
        return tool.wait(30s).out.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
    }

    // The launcher's main window: the visible one named like the product, as wide as the main window and no
    // dialog. Found once: its id stays while the launcher runs.
    std::optional<std::string> launcher_window() {
        if (main_window_) return main_window_;
        std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", "^Vy Cindrel$"}));
        for (std::string id; ids >> id;) {
            if (geometry(id)["WIDTH"] >= 1000 && !is_dialog(id)) main_window_ = id;
        }
        return main_window_;
    }

    // Waits (up to `limit`) for `check` to hold, asking again every 100 ms.
    template <class Check>
    static bool eventually(Check check, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!check()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // The screen as the player sees it: the launcher's window alone, or the whole screen.
    void screenshot(const std::string& name, const std::optional<std::string>& window) {
        testing::ChildProcess tool({"/usr/bin/import", "-window", window.value_or("root"), (output_ / name).string()},
                                   {{"DISPLAY", *xvfb_.display()}}, tool_dir());
        EXPECT_EQ(tool.wait(30s).exit_code, 0) << "no screenshot " << name;
    }

    // Picks `path` in the shell's file dialog as a player types it: the location field, the path, Enter.
    void choose_file(const std::string& path, const std::string& shot, const std::string& main) {
        std::string chooser;
        ASSERT_TRUE(eventually(
            [&] {
                for (const auto& id : visible_windows()) {
                    if (id != main && is_dialog(id)) chooser = id;
                }
                return !chooser.empty();
            },
            15s))
            << "the file dialog did not open";
        // This desktop has no saved size for the dialog: it comes up taller than the screen.
        xdotool({"windowsize", "--sync", chooser, "900", "600"});
        xdotool({"windowmove", "--sync", chooser, "190", "100"});
        xdotool({"windowactivate", "--sync", chooser});
        std::this_thread::sleep_for(500ms);
        xdotool({"key", "--clearmodifiers", "ctrl+l"});
        std::this_thread::sleep_for(300ms);
        xdotool({"type", "--delay", "20", path});
        std::this_thread::sleep_for(500ms);
        screenshot(shot, std::nullopt);
        xdotool({"key", "Return"});
        EXPECT_TRUE(eventually(
            [&] {
                const auto shown = visible_windows();
                return std::find(shown.begin(), shown.end(), chooser) == shown.end();
            },
            10s))
            << "the file dialog stayed open after Enter";
    }

    // One input the driver asked for, as the player gives it; then the pointer parks on the title bar so
    // that the page knows the input has been given.
    void perform(const Json& act) {
        const auto window = launcher_window();
        ASSERT_TRUE(window) << "the launcher window is not shown";
        const auto g = geometry(*window);
        const auto at = [&](int x, int y) {
            return std::vector<std::string>{std::to_string(g.at("X") + x), std::to_string(g.at("Y") + y)};
        };
        if (act.contains("click")) {
            const auto p = at(act["click"][0].get<int>(), act["click"][1].get<int>());
            xdotool({"mousemove", "--sync", p[0], p[1], "click", "1"});
            if (act.contains("choose"))
                choose_file(act["choose"].get<std::string>(), act["shot"].get<std::string>(), *window);
        } else if (act.contains("type")) {
            xdotool({"type", "--delay", "30", act["type"].get<std::string>()});
        } else if (act.contains("key")) {
            xdotool({"key", act["key"].get<std::string>()});
        } else if (act.contains("keep")) {
            screenshot(act["keep"].get<std::string>(), window);
        }
        const auto park = at(park_x + act["n"].get<int>() % 2, park_y);
        xdotool({"mousemove", "--sync", park[0], park[1]});
    }

    fs::path tool_dir() {
        const fs::path out = dir_ / ("tool" + std::to_string(++tools_));
        fs::create_directories(out);
        return out;
    }

    static constexpr int park_x = 640, park_y = 22;
    std::optional<std::string> main_window_;

    testing::Xvfb xvfb_;
    testing::TempDir dir_{"vy_cabinet_road"};
    fs::path output_ = fs::path(VY_TEST_OUTPUT_DIR) / "cabinet-road";
    std::optional<testing::ChildProcess> wm_;
    int tools_ = 0;
};

TEST_F(CabinetRoad, GameAccountAndBugReportWithTwoFilesByPointer) {
    testing::LocalServices services(VY_LOCAL_SERVICES, dir_ / "services",
                                    {"--approve", "--secrets", (dir_ / "secrets.txt").string()});
    const auto endpoints = services.wait_ready();
    ASSERT_TRUE(endpoints) << services.output();

    // Two attachments of the allowed kinds: Cyrillic text, and a log larger than one read of a small buffer.
    const fs::path notes = dir_ / "files" / "notes.txt", trace = dir_ / "files" / "trace.log";
    std::ofstream(notes) << "крашится на загрузке\n";
    {
        std::ofstream out(trace);
        for (int i = 0; i < 400; ++i) out << "[" << i << "] render frame lost\n";
    }
    // Typed in Latin letters: xdotool gives a letter outside the keyboard's map a spare key for one press
    // only, and the window now and then reads the key after it was taken back. Cyrillic texts reach the
    // site in the back end's own tests, and here in the first file's bytes.
    const Json report = {{"category", "SERVER"},
                         {"category_steps", 1},
                         {"subcategory", "server_bug"},
                         {"title", "Window goes dark"},
                         {"description", "After sign-in the client window goes dark while loading."}};
    // The texts the player reads on the buttons, in the page's first language.
    const Json texts = {{"addAccount", "Добавить аккаунт"},
                        {"createNew", "Создать новый"},
                        {"create", "Создать"},
                        {"supportTab", "Поддержка"},
                        {"reportProblem", "Сообщить о проблеме"},
                        {"category", "Категория"},
                        {"addFile", "Прикрепить файл"},
                        {"done", "Готово"}};
    const Json given = {{"profile_login", endpoints->game_login},
                        {"login", "newhero7"},
                        {"password", "Start-pass-93"},
                        {"new_password", "Changed-pass-41"},
                        {"files", {notes.string(), trace.string()}},
                        {"report", report},
                        {"texts", texts},
                        {"park", {park_x, park_y}}};
    const fs::path driver = dir_ / "drive_cabinet.js";
    std::ofstream(driver) << "window.__VY_CABINET__ = " << given.dump() << ";\n" << slurp(VY_CABINET_DRIVER);

    const std::string keyring_start =
        "printf %s road-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$0\"";
    const fs::path installed = testing::install_copy(dir_ / "local", VY_DEMO_LAUNCHER);
    testing::ChildProcess launcher(
        {"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", keyring_start, installed.string()},
        {{"DISPLAY", *xvfb_.display()},
         {"HOME", (dir_ / "home").string()},
         {"LOCALAPPDATA", (dir_ / "local").string()},
         {"APPDATA", (dir_ / "roaming").string()},
         {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
         {"XDG_DATA_HOME", (dir_ / "home" / ".local" / "share").string()},
         {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
         {"VY_DEMO_SERVICES", services.state().string()},
         {"VY_SHELL_TEST_SCRIPT", driver.string()},
         {"VY_SHELL_TEST_OUTPUT", (dir_ / "out").string()},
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

    std::map<std::string, Json> v;
    for (const auto& [name, value] : read_reports(run.out)) v[name] = Json::parse(value, nullptr, false);
    const auto seen = [&](const std::string& name) { return v.contains(name) ? v.at(name) : Json("<none>"); };
    ASSERT_TRUE(done) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(seen("driver_error"), "<none>");
    EXPECT_EQ(seen("signed_in"), "Hero");
    // The balance is grouped as the web runtime's default locale has it: 1250 stays whole in Russian.
    EXPECT_EQ(seen("cabinet"), (Json{{"title", "Hero"}, {"coins", "1250 VC"}, {"logins", {"hero"}}}));
    // The picker's last entry is always the manual login.
    EXPECT_EQ(seen("picker_before"), (Json{"hero", "Ввести логин в игре"}));
    EXPECT_EQ(seen("dialog_accounts"), (Json{"hero"}));
    EXPECT_EQ(seen("created"), "newhero7");
    EXPECT_EQ(seen("password_changed"), "Пароль изменён");
    // The footer's picker learnt the new account from the refreshed overview, the cabinet from its record.
    EXPECT_EQ(seen("picker_after"), (Json{"hero", "newhero7", "Ввести логин в игре"}));
    EXPECT_EQ(seen("cabinet_after"), (Json{"hero", "newhero7"}));
    EXPECT_EQ(seen("category"), "SERVER");
    EXPECT_EQ(seen("files_2"), (Json{"notes.txt", "trace.log"}));
    EXPECT_EQ(seen("ticket"), "#1");
    EXPECT_EQ(seen("tickets"), (Json{"#1 Window goes dark"}));

    // The sign-in page went to the desktop's browser.
    EXPECT_NE(slurp(dir_ / "opened.txt").find("https://"), std::string::npos) << slurp(dir_ / "opened.txt");

    // What the site received: the account with its first password, the new one, and the report whole.
    const std::string log = services.output();
    EXPECT_NE(log.find("request POST /api/launcher/game-accounts 200"), std::string::npos) << log;
    EXPECT_NE(log.find("request POST /api/launcher/game-accounts/newhero7/password 200"), std::string::npos) << log;
    const std::string secrets = slurp(dir_ / "secrets.txt");
    EXPECT_NE(secrets.find("Start-pass-93"), std::string::npos);
    EXPECT_NE(secrets.find("Changed-pass-41"), std::string::npos);
    const fs::path reports = services.state() / "reports";
    const Json kept = Json::parse(slurp(reports / "1.json"), nullptr, false);
    ASSERT_TRUE(kept.is_object()) << "the site kept no report";
    EXPECT_EQ(kept["fields"]["category"], "SERVER");
    EXPECT_EQ(kept["fields"]["subcategory"], "server_bug");
    EXPECT_EQ(kept["fields"]["title"], report["title"]);
    EXPECT_EQ(kept["fields"]["description"], report["description"]);
    EXPECT_EQ(kept["fields"]["hwid"].get<std::string>().size(), 64u);
    ASSERT_EQ(kept["files"].size(), 2u) << kept.dump();
    const std::vector<std::pair<fs::path, std::string>> sent = {{notes, "text/plain"}, {trace, "text/plain"}};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const Json& file = kept["files"][i];
        EXPECT_EQ(file["name"], sent[i].first.filename().string());
        EXPECT_EQ(file["type"], sent[i].second);
        EXPECT_EQ(slurp(reports / file["kept"].get<std::string>()), slurp(sent[i].first)) << file.dump();
    }
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace vy
