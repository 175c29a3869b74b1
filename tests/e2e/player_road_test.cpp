// A player's whole road in the real window, by real pointer and keyboard input only: the demo launcher
// under a private X server with a window manager and a tray host, a private D-Bus and keyring, against the
// local services, with a test browser that notes the addresses it is given. The first start offers the
// install; the player signs in from the profile box (the site approves the code), installs by the main
// button watching the footer's bar and ring, finds the settings' file buttons held while it runs and while
// it is paused, cancels and installs to the end, reads the news on the home and updates views, verifies a
// damaged client from the footer and repairs it, picks a game account and plays, comes back from the tray,
// opens the other views, sends a bug report with a file, switches the language, changes settings
// (performance mode, download threads, the game folder), signs out and quits from the tray. What the window
// shows is checked after every input, and each step is kept as a picture of the screen.

#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/launcher_window.h"
#include "tests/fixtures/local_services.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <csignal>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

class PlayerRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why =
                window_.unavailable({"/usr/bin/xdotool", "/usr/bin/openbox", "/usr/bin/trayer", "/usr/bin/xwininfo",
                                     "/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}))
            GTEST_SKIP() << *why;
        window_.start_window_manager();
        window_.start_tray_host();
    }

    testing::LauncherWindow window_{"vy_player_road", fs::path(VY_TEST_OUTPUT_DIR) / "player-road"};
};

TEST_F(PlayerRoad, WholeRoadThroughTheViewsByPointer) {
    // Slow pieces, and one file held until the driver lets it go: the install is watched, pictured, paused
    // and cancelled by the pointer before it can end, however busy the machine.
    testing::LocalServices services(VY_LOCAL_SERVICES, window_ / "services",
                                    {"--approve", "--drip-ms", "3000", "--hold-last-file"});
    const auto endpoints = services.wait_ready();
    ASSERT_TRUE(endpoints) << services.output();

    const fs::path attached = window_ / "notes.txt";
    std::ofstream(attached) << "the client stops at the loading screen\n";
    // Typed in Latin letters: xdotool's spare key for a letter outside the keyboard map is now and then
    // read after it was taken back.
    const Json report = {{"category", "SERVER"},
                         {"category_steps", 1},
                         {"title", "Loading stops"},
                         {"description", "The client stops at the loading screen after the repair."},
                         {"file", attached.string()}};
    // The views after play, each with what shows its data: a selector and a pattern of its text.
    const Json views = {{"community", ".discord-members", "212"},
                        {"support", ".support-section", "Не приходит награда"},
                        {"cabinet", ".cab-coins", "VC"},
                        {"settings", ".settings-disk", "\\d"}};
    const Json player = {{"login", endpoints->game_login},
                         {"views", views},
                         {"report", report},
                         {"running", {"Игра запущена", "The game is running"}},
                         {"folders", {(window_ / "other-games").string(), (window_ / "third-games").string()}},
                         {"park", {640, 22}}};
    const fs::path opened = window_.install_browser();
    window_.start({.binary = VY_DEMO_LAUNCHER,
                   .driver = window_.driver_with_prelude(VY_PLAYER_DRIVER, "__VY_PLAYER__", player, 1000s),
                   .env = {{"VY_DEMO_SERVICES", services.state().string()}},
                   .keyring = true});
    ASSERT_TRUE(window_.launcher().started());

    // The driver's requests for a hand outside the window, answered as they come.
    const fs::path client = window_.dir() / "home" / "Games" / "VyCindrel";
    const fs::path damaged = client / "data" / "readme.txt";
    const fs::path config_file = window_.dir() / "roaming" / "uk.tarnwick.vylauncher" / "config.json";
    for (const char* folder : {"other-games", "third-games"}) fs::create_directories(window_ / folder);
    std::string intact;
    std::optional<std::vector<std::string>> game;
    Json stored_after_folder;
    std::pair<bool, bool> reshade_files;  // system/d3d9.dll, system/d3d9.dll.off
    bool let_go = false;
    const auto road = window_.follow_driver([&](const std::string& name, const std::string&) {
        if (name == "let_install_end") {
            let_go = services.let_held_file_go();
        } else if (name == "damage") {
            // Same size, other bytes: only the digest can tell.
            intact = testing::file_text(damaged);
            std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(0);
            f << 'X';
        } else if (name == "game") {
            game = testing::await_stub_record(client / "system" / "launch-record");
        } else if (name == "reshade_off") {
            reshade_files = {fs::exists(client / "system" / "d3d9.dll"),
                             fs::exists(client / "system" / "d3d9.dll.off")};
        } else if (name == "strip_perf") {
            fs::remove_all(client / "_launcher" / "perf");
        } else if (name == "config_after_folder") {
            stored_after_folder = Json::parse(testing::file_text(config_file), nullptr, false);
        } else if (name == "break_config") {
            // Whatever writes the configuration now meets a folder where its file was.
            fs::remove(config_file);
            fs::create_directories(config_file);
        }
    });
    // The player quits from the tray's menu, its last item.
    const bool quit = road.done && window_.tray_item(1, 2);
    const auto run = window_.wait(30s);
    if (game && !game->empty()) ::kill(std::stoi((*game)[0]), SIGTERM);
    services.stop();

    std::map<std::string, Json> seen;
    for (const auto& [name, text] : testing::driver_reports(run.out)) seen[name] = Json::parse(text, nullptr, false);
    ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_FALSE(seen.contains("driver_error")) << seen["driver_error"];
    EXPECT_TRUE(let_go) << services.output();

    // A fresh folder: the install is offered and nothing was started. The page's language follows the web
    // view's; the offer tells which one it chose.
    const bool english = seen["first_start"]["button"] == "Install";
    const auto in = [&](const char* en, const char* ru) { return Json(english ? en : ru); };
    EXPECT_EQ(seen["first_start"]["button"], in("Install", "Установить")) << seen["first_start"];
    EXPECT_EQ(seen["first_start"]["pausable"], false) << seen["first_start"];

    // The code stays shown while the sign-in page goes to the desktop's browser.
    const Json& overlay = seen["overlay"];
    EXPECT_EQ(overlay["title"], in("Confirm sign-in", "Подтвердите вход")) << overlay;
    ASSERT_TRUE(overlay["code"].is_string() && !overlay["code"].get<std::string>().empty()) << overlay;
    EXPECT_NE(testing::file_text(opened).find("https://localhost:"), std::string::npos);
    EXPECT_NE(services.output().find("sign-in code " + overlay["code"].get<std::string>()), std::string::npos)
        << services.output();
    EXPECT_EQ(seen["profile"], "Hero") << seen["profile"];

    // The footer's bar and ring move while the pause and cancel actions are offered.
    const Json& progress = seen["progress"];
    EXPECT_GT(progress["later"]["bar"].get<double>(), progress["first"]["bar"].get<double>()) << progress;
    EXPECT_FALSE(progress["later"]["ring"].get<std::string>().empty()) << progress;
    EXPECT_EQ(progress["later"]["footer"]["pausable"], true) << progress;
    EXPECT_EQ(seen["cancelled"]["pausable"], false) << seen["cancelled"];
    // Part of the client is on disk, yet it was never whole: the install is offered again as unfinished.
    EXPECT_EQ(seen["cancelled"]["title"], in("The installation is not finished", "Установка не завершена"))
        << seen["cancelled"];
    EXPECT_EQ(seen["cancelled"]["button"], in("Install", "Установить")) << seen["cancelled"];
    EXPECT_EQ(seen["installed"]["button"], in("Play", "Играть")) << seen["installed"];

    // The site's news on both views.
    EXPECT_TRUE(seen["home_news"].is_array() && !seen["home_news"].empty()) << seen["home_news"];
    EXPECT_TRUE(seen["updates_news"].is_array() && !seen["updates_news"].empty()) << seen["updates_news"];

    // The verification finds the one changed file, and the repair brings back its bytes.
    EXPECT_EQ(seen["damaged"]["title"], in("Files are damaged", "Файлы повреждены")) << seen["damaged"];
    EXPECT_EQ(seen["damaged"]["detail"], in("Damaged files: 1. Repair downloads them again.",
                                            "Повреждено файлов: 1. Восстановление скачает их заново."));
    EXPECT_EQ(seen["damaged"]["button"], in("Repair", "Восстановить")) << seen["damaged"];
    EXPECT_EQ(seen["repaired"]["button"], in("Play", "Играть")) << seen["repaired"];
    EXPECT_FALSE(intact.empty());
    EXPECT_EQ(testing::file_text(damaged), intact);

    // The picker offers the profile's game account, and the footer shows the one chosen; play starts the
    // game with it and the footer says it runs.
    EXPECT_EQ(seen["account"], endpoints->game_login) << seen["account_options"];
    ASSERT_TRUE(game && game->size() > 2) << "the game did not start: " << seen["played"] << seen["driver_error"];
    EXPECT_EQ((*game)[2], "ACCOUNT=" + endpoints->game_login);
    EXPECT_EQ(seen["played"]["title"], in("The game is running", "Игра запущена")) << seen["played"];

    // While the install runs, and while it is paused, the settings' verify and folder buttons are disabled
    // and say why.
    const Json busy = english ? "Unavailable while the game files are being downloaded or checked"
                              : "Недоступно, пока идёт загрузка или проверка файлов игры";
    for (const char* when : {"settings_installing", "settings_paused"}) {
        for (const char* b : {"verify", "folder"}) {
            EXPECT_EQ(seen[when][b]["disabled"], true) << when << " " << b << seen[when];
            EXPECT_EQ(seen[when][b]["title"], busy) << when << " " << b << seen[when];
        }
    }

    // Back from the tray, each view shows its data.
    for (const auto& v : views) EXPECT_EQ(seen["view_" + v[0].get<std::string>()], true) << v;

    // The report reached the site whole, with its file.
    EXPECT_EQ(seen["category"], "SERVER");
    EXPECT_EQ(seen["files"], Json({"notes.txt"}));
    EXPECT_EQ(seen["ticket"], "#1");
    const fs::path reports = services.state() / "reports";
    const Json kept = Json::parse(testing::file_text(reports / "1.json"), nullptr, false);
    ASSERT_TRUE(kept.is_object()) << "the site kept no report";
    EXPECT_EQ(kept["fields"]["title"], report["title"]);
    EXPECT_EQ(kept["fields"]["description"], report["description"]);
    ASSERT_EQ(kept["files"].size(), 1u) << kept.dump();
    EXPECT_EQ(testing::file_contents(reports / kept["files"][0]["kept"].get<std::string>()),
              testing::file_contents(attached));

    // The other language reaches the navigation and the footer.
    const Json& language = seen["language"];
    EXPECT_EQ(language["flag"], english ? "RU" : "EN") << language;
    EXPECT_EQ(language["nav"], english ? "Поддержка" : "Support") << language;
    EXPECT_EQ(language["footer"]["button"], english ? "Играть" : "Play") << language;
    EXPECT_EQ(seen["signed_out"], english ? "Войти" : "Sign in") << seen["signed_out"];

    // Performance mode on, then the threads typed over a cleared field: the field shows what was typed, and
    // neither save undoes the other or the game language the flags chose.
    EXPECT_EQ(seen["performance_on"]["checked"], true) << seen["performance_on"];
    EXPECT_EQ(seen["threads_typed"], Json({{"cleared", ""}, {"typed", "8"}})) << seen["threads_typed"];
    EXPECT_EQ(seen["threads_left"], Json({{"shown", "8"}, {"performance", true}})) << seen["threads_left"];
    EXPECT_EQ(seen["reshade_off"], Json({{"sharpen", false}})) << seen["reshade_off"];
    EXPECT_EQ(reshade_files, std::make_pair(false, true));
    // Without its payload the switch says why and stays on, as the game files are.
    EXPECT_EQ(seen["perf_missing"]["checked"], true) << seen["perf_missing"];
    const auto warned = [](const Json& toasts, const std::string& part) {
        for (const auto& t : toasts)
            if (t["warn"] == true && t["text"].get<std::string>().find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(warned(seen["perf_missing"]["toasts"], "Performance mode not applied")) << seen["perf_missing"];
    ASSERT_TRUE(stored_after_folder.is_object()) << "no configuration after the folder change";
    EXPECT_EQ(stored_after_folder["performance"], true) << stored_after_folder;
    EXPECT_EQ(stored_after_folder["concurrency"], 8) << stored_after_folder;
    EXPECT_EQ(stored_after_folder["language"], english ? "ru" : "en") << stored_after_folder;
    EXPECT_EQ(stored_after_folder["install_dir"], (window_ / "other-games").string()) << stored_after_folder;
    // A folder that cannot be stored: told as a warning, and the field shows the stored folder again.
    EXPECT_EQ(seen["folder_refused"]["field"], (window_ / "other-games").string()) << seen["folder_refused"];
    bool refusal_told = false;
    for (const auto& t : seen["folder_refused"]["toasts"])
        refusal_told |= t["warn"] == true && t["text"].get<std::string>().find("Performance mode") == std::string::npos;
    EXPECT_TRUE(refusal_told) << seen["folder_refused"];

    for (const char* shot :
         {"first-start", "sign-in", "downloading", "home", "updates", "damaged", "account", "settings-paused",
          "settings-perf-missing", "settings-folder-refused", "shown-again", "community", "support", "cabinet",
          "settings", "file-dialog", "bug-report", "language", "signed-out"})
        EXPECT_TRUE(fs::exists(window_.output_dir() / (std::string(shot) + ".png"))) << shot;
    // The tray's "quit" ends the launcher as a clean exit.
    EXPECT_TRUE(quit) << "no tray icon or menu";
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// While an install runs, and while it is paused, the title bar's launcher update is held with the reason as
// its title in each language, and a real press on it starts nothing; before the install and once it has
// ended the button takes a press. The start-up's own update would apply a newer launcher at once, so the
// local site offers one only later, and the player finds it by the settings' check. On the way the player signs
// in from the account picker's entry, which goes with its menu: the picker's trigger keeps the focus.
TEST_F(PlayerRoad, TheLauncherUpdateIsHeldWithItsReasonWhileAnInstallRuns) {
    const std::string newer = "0.16.0";
    testing::LocalServices services(VY_LOCAL_SERVICES, window_ / "services",
                                    {"--approve", "--drip-ms", "5000", "--hold-last-file", "--newer-launcher", newer});
    ASSERT_TRUE(services.wait_ready()) << services.output();
    window_.install_browser();
    const Json plan = {{"flags", {"RU", "EN", "UA"}}, {"park", {640, 22}}};
    window_.start({.binary = VY_DEMO_LAUNCHER,
                   .driver = window_.driver_with_prelude(VY_HELD_DRIVER, "__VY_HELD__", plan, 700s),
                   .env = {{"VY_DEMO_SERVICES", services.state().string()}},
                   .keyring = true});
    ASSERT_TRUE(window_.launcher().started());
    bool offered = false;
    bool let_go = false;
    const auto road = window_.follow_driver([&](const std::string& name, const std::string&) {
        if (name == "offer_launcher") offered = services.offer_newer_launcher();
        if (name == "let_install_end") let_go = services.let_held_file_go();
    });
    const auto run = window_.wait(30s);
    services.stop();

    std::map<std::string, Json> seen;
    for (const auto& [name, text] : testing::driver_reports(run.out)) seen[name] = Json::parse(text, nullptr, false);
    ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_FALSE(seen.contains("driver_error")) << seen["driver_error"] << "\n" << run.out;
    EXPECT_TRUE(offered) << services.output();
    EXPECT_TRUE(let_go) << services.output();
    EXPECT_EQ(seen["focus_after_picker_sign_in"], "account-trigger") << seen["focus_after_picker_sign_in"];

    // The texts as the player reads them: the button's label and, while held, the reason as its title.
    const std::map<std::string, std::pair<std::string, std::string>> texts = {
        {"RU", {"Обновить лаунчер " + newer, "Недоступно, пока идёт загрузка или проверка файлов игры"}},
        {"EN", {"Update Launcher " + newer, "Unavailable while the game files are being downloaded or checked"}},
        {"UA", {"Оновити лаунчер " + newer, "Недоступно, поки триває завантаження або перевірка файлів гри"}}};
    // Found before the install, the button takes a press.
    const auto enabled = [&](const Json& seen_button, const Json& flag) {
        ASSERT_TRUE(flag.is_string() && texts.contains(flag.get<std::string>())) << flag;
        EXPECT_EQ(seen_button, Json({{"disabled", false}, {"title", ""}, {"label", texts.at(flag).first}}));
    };
    enabled(seen["offered"]["update"], seen["offered"]["flag"]);

    // While it runs, and while it is paused, the button and the settings' own update are held with the reason.
    const Json& held = seen["held"];
    ASSERT_TRUE(held.is_object()) << held;
    EXPECT_EQ(held.size(), texts.size()) << held;
    bool running_seen = false;
    for (const auto& [flag, text] : texts) {
        SCOPED_TRACE(flag);
        const Json& in = held[flag];
        running_seen |= in["running"] == true;
        EXPECT_EQ(in["update"], Json({{"disabled", true}, {"title", text.second}, {"label", text.first}})) << in;
        EXPECT_EQ(in["settings"]["disabled"], true) << in;
        EXPECT_EQ(in["settings"]["title"], text.second) << in;
        // The press left the offer standing and the install held.
        EXPECT_EQ(in["after_press"], Json({{"update", true}, {"busy", true}})) << in;
    }
    EXPECT_TRUE(running_seen) << "no language was seen while the install ran: " << held;
    // Nothing asked for the newer launcher's program.
    EXPECT_EQ(services.output().find("/launcher/withheld.exe"), std::string::npos) << services.output();

    // Once the install has ended, both take a press again.
    const Json& ended = seen["ended"];
    enabled(ended["update"], ended["flag"]);
    EXPECT_EQ(ended["settings"]["disabled"], false) << ended;
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// What the page tells follows what is true and the language the player reads, in each of the three. Before
// the install the settings' verify is held, as the footer's is. The services go away in the middle of the
// install: the footer says the download broke off, in each language, under that language's failure title;
// once they are back, a retry ends the install. The player then, in each language,
// plays and sees the game end: the footer never says the game runs
// while its count says no window is open. A newer launcher whose program the CDN refuses is tried in each
// language: the refusal reads in that language with its status. Then the site goes away, and the sign-in
// pressed under Ukrainian says there is no connection; the line follows each language switched to, whole as
// its title, and goes once the site is back, when a press signs in. Its welcome, made under the language of
// that press, reads in each language switched to while the card is shown. The services back then serve the
// newer launcher's program only in part: each press of the update says its download broke off. Once that
// release is withdrawn, the poll that finds no newer launcher takes its failure away, and the footer shows the
// files' state again.
TEST_F(PlayerRoad, WhatThePageTellsFollowsTheTruthAndTheLanguage) {
    // The services as they start, again once the install broke off, and once more after the sign-in's failure.
    const std::vector<std::vector<std::string>> starts = {
        {"--approve", "--hold-last-file", "--newer-launcher", "0.16.0"},
        {"--approve", "--newer-launcher", "0.16.0"},
        {"--approve", "--newer-launcher", "0.16.0", "--launcher-breaks-off"}};
    std::size_t started = 0;
    std::optional<testing::LocalServices> services;
    services.emplace(VY_LOCAL_SERVICES, window_ / "services", starts[started++]);
    ASSERT_TRUE(services->wait_ready()) << services->output();
    window_.install_browser();

    struct Told {
        std::string running, ready, one_window, zero_windows, update_failed, refused, no_reply, not_installed, verify,
            welcome, update_failed_title, broke_off, cut_short, ready_detail;
    };
    const std::map<std::string, Told> told = {
        {"RU",
         {"Игра запущена", "Готово к игре", "Окна игры: 1 из", "Окна игры: 0 из", "Не удалось обновить лаунчер",
          "Не удалось обновить лаунчер: сервер обновлений ответил HTTP 404",
          "Нет связи с сервером. Проверьте интернет и повторите попытку.", "Игра не установлена", "Проверить",
          "Добро пожаловать, Hero!", "Обновление не удалось", "обрыв загрузки",
          "Не удалось обновить лаунчер: обрыв загрузки обновления", "Клиент обновлён"}},
        {"EN",
         {"The game is running", "Ready to play", "Game windows: 1 of", "Game windows: 0 of",
          "Could not update the launcher", "Could not update the launcher: the update server answered HTTP 404",
          "No connection to the server. Check your internet and try again.", "The game is not installed", "Verify",
          "Welcome, Hero!", "Update failed", "the download broke off",
          "Could not update the launcher: the update's download broke off", "Client is up to date"}},
        {"UA",
         {"Гру запущено", "Готово до гри", "Вікна гри: 1 з", "Вікна гри: 0 з", "Не вдалося оновити лаунчер",
          "Не вдалося оновити лаунчер: сервер оновлень відповів HTTP 404",
          "Немає зв'язку з сервером. Перевірте інтернет і спробуйте ще раз.", "Гру не встановлено", "Перевірити",
          "Ласкаво просимо, Hero!", "Оновлення не вдалося", "завантаження обірвалося",
          "Не вдалося оновити лаунчер: завантаження оновлення обірвалося", "Клієнт оновлено"}},
    };
    Json texts = Json::object();
    for (const auto& [flag, t] : told)
        texts[flag] = {{"running", t.running},      {"ready", t.ready},
                       {"oneWindow", t.one_window}, {"updateFailed", t.update_failed},
                       {"noReply", t.no_reply},     {"verify", t.verify},
                       {"welcome", t.welcome},      {"updateFailedTitle", t.update_failed_title}};
    // The poll for a newer launcher runs every 5 minutes: its next run is waited for that long and a little.
    const Json plan = {{"flags", {"RU", "EN", "UA"}}, {"texts", texts}, {"park", {640, 22}}, {"pollMs", 330000}};
    window_.start({.binary = VY_DEMO_LAUNCHER,
                   .driver = window_.driver_with_prelude(VY_TOLD_DRIVER, "__VY_TOLD__", plan, 1350s),
                   .env = {{"VY_DEMO_SERVICES", services->state().string()}},
                   .keyring = true});
    ASSERT_TRUE(window_.launcher().started());

    const fs::path record = window_.dir() / "home" / "Games" / "VyCindrel" / "system" / "launch-record";
    // The game as the system runs it, its program in the client folder, whatever its record said.
    const auto end_game = [&] {
        for (const pid_t pid : testing::processes_carrying(window_.dir())) {
            std::error_code no_link;
            const fs::path program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", no_link);
            if (program.filename() == "Vy.exe") ::kill(pid, SIGTERM);
        }
    };
    std::vector<bool> offered;
    bool held = false;
    bool withdrawn = false;
    std::vector<bool> back;
    const auto road = window_.follow_driver([&](const std::string& name, const std::string&) {
        if (name == "game") {
            // The tray is reached only once the game has started.
            testing::await_stub_record(record);
        } else if (name == "end_game") {
            fs::remove(record);
            end_game();
        } else if (name == "offer_launcher") {
            offered.push_back(services->offer_newer_launcher());
        } else if (name == "withdraw_launcher") {
            withdrawn = services->withdraw_newer_launcher();
        } else if (name == "break_download") {
            // Gone while a request for the held file waits: its body breaks off part-way.
            held = services->file_held();
            services->stop();
        } else if (name == "site_down") {
            services->stop();
        } else if (name == "site_up" && started < starts.size()) {
            services.emplace(VY_LOCAL_SERVICES, window_ / "services", starts[started++]);
            back.push_back(services->wait_ready().has_value());
        }
    });
    const auto run = window_.wait(30s);
    end_game();
    const std::string site_output = services->output();
    services->stop();

    std::map<std::string, Json> seen;
    for (const auto& [name, text] : testing::driver_reports(run.out)) seen[name] = Json::parse(text, nullptr, false);
    ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_FALSE(seen.contains("driver_error")) << seen["driver_error"];

    for (const auto& [flag, t] : told) {
        SCOPED_TRACE(flag);
        // Before the install the settings offer no verify, as the footer does not.
        EXPECT_EQ(seen["verify_held"][flag], Json({{"disabled", true}, {"footer", t.not_installed}}));
        // The install's download that broke off, said in this language under this language's title.
        EXPECT_EQ(seen["broke_off"][flag],
                  Json({{"title", t.update_failed_title}, {"detail", t.broke_off}, {"tone", "tone-error"}}));
        // While the game runs the footer says so and counts its window; from the press to the end, no footer
        // the player could see said it runs with no window counted, and the last says it is ready with none.
        // A road that ended early leaves no round: that is said, and the other rows are still read.
        [&](Json round) {
            EXPECT_EQ(round["running"]["title"], t.running) << round;
            ASSERT_TRUE(round["running"]["detail"].is_string()) << round;
            EXPECT_NE(round["running"]["detail"].get<std::string>().find(t.one_window), std::string::npos) << round;
            ASSERT_TRUE(round["seen"].is_array() && !round["seen"].empty()) << round;
            for (const Json& footer : round["seen"]) {
                const bool runs = footer["title"] == t.running;
                const bool none = footer["detail"].get<std::string>().find(t.zero_windows) != std::string::npos;
                EXPECT_FALSE(runs && none) << footer;
            }
            EXPECT_EQ(round["seen"].back()["title"], t.ready) << round;
            EXPECT_NE(round["seen"].back()["detail"].get<std::string>().find(t.zero_windows), std::string::npos)
                << round;
        }(seen["rounds"][flag]);

        // The refusal in the page's words, with the status the CDN answered.
        EXPECT_EQ(seen["refused"][flag], t.refused);
        // Whole in the language switched to, and whole as its title.
        EXPECT_EQ(seen["sign_in"][flag], Json({{"text", t.no_reply}, {"title", t.no_reply}}));
        // The welcome toast, made under the last language, in this one while it is still shown.
        EXPECT_EQ(seen["welcomed"][flag], t.welcome);
        // The launcher update whose download broke off, in the page's words.
        EXPECT_EQ(seen["cut_short"][flag], t.cut_short);
        // Its release withdrawn, its failure is gone: the footer says the files are ready to play.
        Json now = seen["gone"].is_object() ? seen["gone"].value(flag, Json::object()) : Json::object();
        EXPECT_EQ(now["title"], t.ready) << now << ", the footer left: " << seen["footer_not_gone"];
        EXPECT_EQ(now["tone"], std::string("tone-ok")) << now;
        EXPECT_EQ(now["detail"].is_string() ? now["detail"].get<std::string>().rfind(t.ready_detail, 0) : 1, 0u) << now;
    }
    EXPECT_TRUE(held) << site_output;
    EXPECT_EQ(offered, std::vector<bool>({true, true})) << site_output;
    EXPECT_TRUE(withdrawn) << site_output;
    EXPECT_EQ(back, std::vector<bool>({true, true})) << "the services did not start again";
    EXPECT_EQ(seen["line_gone"], true);
    EXPECT_EQ(seen["signed_in"], "Hero");
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace vy
