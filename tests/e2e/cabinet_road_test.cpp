// The cabinet in the real window, by the real pointer and keyboard: the demo launcher under a private X
// server with a window manager, a private keyring and fresh homes, against the local services. The player
// signs in from the profile box (the keyring first has to make its default collection for the session),
// opens the cabinet, creates a game account and changes its password (the footer's account picker learns of
// it), keeps that password on this PC, then sends a bug report with two files picked in the shell's file
// dialog; the site must have received each, and the cabinet lists the new ticket. Then the player installs
// the client and plays without choosing an account, and the launcher is ended by a signal right after the
// launch: the saved account's login ticket is gone from the launch file once the game has had its time to
// read it. The footer's picker and the cabinet given accounts of the wrong type, and the bug report given only
// those. Where the session is kept as the settings say, with the keyring's window cancelled and answered. And
// the sign-in on desktops where GIO knows no browser. And every dialog by the keyboard alone, in each language.

#include "src/launch/play.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/launcher_window.h"
#include "tests/fixtures/local_services.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <csignal>
#include <sys/types.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The parent of a running process, from its /proc entry: the launcher that started the game.
std::optional<pid_t> parent_of(pid_t pid) {
    const std::string stat = testing::file_text("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) state ppid ...": the name may hold spaces and parentheses; the last ")" ends it.
    const auto after_name = stat.rfind(')');
    if (after_name == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(after_name + 1));
    std::string state;
    pid_t parent = 0;
    if (!(rest >> state >> parent) || parent <= 1) return std::nullopt;
    return parent;
}

class CabinetRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = window_.unavailable(
                {"/usr/bin/xdotool", "/usr/bin/openbox", "/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon",
                 "/usr/libexec/gcr-prompter", "/usr/bin/xprop", "/usr/bin/import", "/usr/bin/xclip", "/usr/bin/curl"}))
            GTEST_SKIP() << *why;
        fs::create_directories(dir_ / "files");
        window_.start_window_manager();
    }

    struct Driven {
        testing::Followed road;
        testing::ChildResult run;
        testing::SeenReports seen;
    };
    // The demo launcher against `services`, driven by `driver` (its plan set as `global`) for `time`: how its
    // road ended, the run, and the reports its driver made. The services are stopped once the launcher ends.
    Driven drive(testing::LocalServices& services, const fs::path& driver, const std::string& global, const Json& plan,
                 std::chrono::seconds time) {
        window_.start({.binary = VY_DEMO_LAUNCHER,
                       .driver = window_.driver_with_prelude(driver, global, plan, time),
                       .env = {{"VY_DEMO_SERVICES", services.state().string()}}});
        if (!window_.launcher().started()) return {{false, "the launcher did not start"}, {}, testing::SeenReports("")};
        auto road = window_.follow_driver();
        auto run = window_.wait(30s);
        services.stop();
        testing::SeenReports seen(run.out);
        return {std::move(road), std::move(run), std::move(seen)};
    }

    // Where the launcher keeps its session when the keyring does not take it.
    fs::path session_file() const { return dir_ / "roaming" / "uk.tarnwick.vylauncher" / "session.json"; }

    testing::LauncherWindow window_{"vy_cabinet_road", fs::path(VY_TEST_OUTPUT_DIR) / "cabinet-road"};
    const fs::path dir_ = window_.dir();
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
                        {"claimExisting", "Привязать существующий"},
                        {"savePassword", "Сохранить пароль на этом ПК"},
                        {"done", "Готово"},
                        {"install", "Установить"},
                        {"play", "Играть"},
                        {"noAuto", "Ввести логин в игре"},
                        {"running", "Игра запущена"}};
    const Json given = {{"profile_login", endpoints->game_login},
                        {"login", "newhero7"},
                        {"password", "Start-pass-93"},
                        {"new_password", "Changed-pass-41"},
                        {"files", {notes.string(), trace.string()}},
                        {"report", report},
                        {"texts", texts},
                        {"park", {640, 22}}};
    const fs::path opened = window_.install_browser();
    window_.start({.binary = VY_DEMO_LAUNCHER,
                   .driver = window_.driver_with_prelude(VY_CABINET_DRIVER, "__VY_CABINET__", given, 600s),
                   .env = {{"VY_DEMO_SERVICES", services.state().string()}},
                   .keyring = true,
                   .login_keyring = false});
    ASSERT_TRUE(window_.launcher().started());

    // The keyring's own window asks for the password of the collection it is to make as the sign-in is
    // stored: typed there, twice, right after the click that signs in, before the pointer can be parked
    // again. Once the game has started and the driver has ended its road, the launcher is ended by SIGTERM
    // long before its ticket wipe was due.
    const fs::path system = dir_ / "home" / "Games" / "VyCindrel" / "system";
    std::optional<std::vector<std::string>> game;
    std::optional<pid_t> game_launcher;
    std::string as_launched;
    const auto road = window_.follow_driver([&](const std::string& name, const std::string&) {
        if (name != "game") return;
        game = testing::await_stub_record(system / "launch-record");
        if (!game || game->empty()) return;
        // The launch file as the started game finds it.
        as_launched = testing::file_text(system / "vellmora.ini");
        game_launcher = parent_of(std::stoi((*game)[0]));
    });
    if (game_launcher) ::kill(*game_launcher, SIGTERM);
    const bool prompted = window_.keyring_prompt_answered();
    const auto run = window_.wait(60s);
    const auto ended = fs::file_time_type::clock::now();
    if (game && !game->empty()) ::kill(std::stoi((*game)[0]), SIGTERM);
    services.stop();

    const testing::SeenReports seen(run.out);
    ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(seen("driver_error"), "<none>");
    EXPECT_EQ(seen("signed_in"), "Hero");
    // The balance is grouped as the web runtime's default locale has it: 1250 stays whole in Russian.
    EXPECT_EQ(seen("cabinet"), (Json{{"title", "Hero"}, {"coins", "1 250 VC"}, {"logins", {"hero"}}}));
    // The picker's last entry is always the manual login.
    EXPECT_EQ(seen("picker_before"), (Json{"hero", "Ввести логин в игре"}));
    EXPECT_EQ(seen("dialog_accounts"), (Json{"hero"}));
    EXPECT_EQ(seen("created"), "newhero7");
    EXPECT_EQ(seen("password_changed"), "Пароль изменён");
    // The session, then the password, kept in the collection the keyring made for the sign-in, and each
    // said so in this desktop's words.
    EXPECT_TRUE(prompted) << "the keyring asked for no password";
    EXPECT_EQ(seen("saved"), (Json{{"done", "Пароль сохранён на этом ПК: newhero7"},
                                   {"chips", {"newhero7"}},
                                   {"places", {"в связке ключей системы"}},
                                   {"hint",
                                    "В игру пароль не попадает: перед запуском лаунчер меняет его на одноразовый "
                                    "ключ входа."}}));
    EXPECT_TRUE(fs::exists(dir_ / "home" / ".local" / "share" / "keyrings" / "Default_keyring.keyring"));
    EXPECT_FALSE(fs::exists(session_file())) << "the session went to the keyring";
    // The footer's picker learnt the new account from the refreshed overview, the cabinet from its record.
    EXPECT_EQ(seen("picker_after"), (Json{"hero", "newhero7", "Ввести логин в игре"}));
    EXPECT_EQ(seen("cabinet_after"), (Json{"hero", "newhero7"}));
    EXPECT_EQ(seen("category"), "SERVER");
    EXPECT_EQ(seen("files_2"), (Json{"notes.txt", "trace.log"}));
    EXPECT_EQ(seen("ticket"), "#1");
    // The site's earlier ticket stays beside the new one.
    const Json tickets = seen("tickets");
    EXPECT_TRUE(tickets.is_array() && std::find(tickets.begin(), tickets.end(), "#1 Window goes dark") != tickets.end())
        << tickets;

    // The sign-in page went to the desktop's browser.
    EXPECT_NE(testing::file_text(opened).find("https://"), std::string::npos) << testing::file_text(opened);

    // What the site received: the account with its first password, the new one, and the report whole.
    const std::string log = services.output();
    EXPECT_NE(log.find("request POST /api/launcher/game-accounts 200"), std::string::npos) << log;
    EXPECT_NE(log.find("request POST /api/launcher/game-accounts/newhero7/password 200"), std::string::npos) << log;
    const std::string secrets = testing::file_text(dir_ / "secrets.txt");
    EXPECT_NE(secrets.find("Start-pass-93"), std::string::npos);
    EXPECT_NE(secrets.find("Changed-pass-41"), std::string::npos);
    const fs::path reports = services.state() / "reports";
    const Json kept = Json::parse(testing::file_text(reports / "1.json"), nullptr, false);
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
        EXPECT_EQ(testing::file_text(reports / file["kept"].get<std::string>()), testing::file_text(sent[i].first))
            << file.dump();
    }

    // The signed-in play without a chosen account gave the game the saved account's ticket; the launcher
    // ended by SIGTERM within seconds of the launch, waited out the game's pause to read the file, and left
    // the file without the ticket, its [Launch] lines kept.
    EXPECT_EQ(seen("installed"), true);
    EXPECT_EQ(seen("no_account"), true);
    EXPECT_EQ(seen("played"), "Игра запущена");
    ASSERT_TRUE(game && game->size() > 1) << "the game did not start";
    std::smatch ticket;
    ASSERT_TRUE(std::regex_search(as_launched, ticket, std::regex("\r\nnewhero7=(T-[0-9a-f]{14})\r\n"))) << as_launched;
    // The one the site handed out for the saved password.
    EXPECT_NE(secrets.find(ticket[1].str()), std::string::npos) << ticket[1];
    const std::string left = testing::file_text(system / "vellmora.ini");
    const auto login = as_launched.find("[Login]\r\n");
    ASSERT_NE(login, std::string::npos) << as_launched;
    EXPECT_EQ(left, as_launched.substr(0, login) + "[Login]\r\n");
    EXPECT_GE(ended - fs::last_write_time(system / "launch-record"), launch_pause - 1s);
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// Accounts of the wrong type from the site, in the real window: the overview and the cabinet both list an
// account whose login and characters are records, and a character of "hero" whose name is one. The footer's
// picker lists what the cabinet lists, with the same number of characters, and keeps the manual entry chosen.
TEST_F(CabinetRoad, PickerAndCabinetAgreeOnAccountsOfTheWrongTypeByPointer) {
    testing::LocalServices services(VY_LOCAL_SERVICES, dir_ / "services", {"--approve", "--odd-accounts"});
    const auto endpoints = services.wait_ready();
    ASSERT_TRUE(endpoints) << services.output();
    window_.install_browser();
    const auto [road, run, seen] = drive(services, VY_ACCOUNTS_DRIVER, "__VY_ACCOUNTS__", Json{{"park", {640, 22}}}, 180s);
    ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(seen("driver_error"), "<none>");
    EXPECT_EQ(seen("cabinet"), Json::array({Json::array({"hero", {"Ardent", "Brisk"}})}));
    // Label, characters, chosen; the page's first language is Russian.
    EXPECT_EQ(seen("picker"), (Json{{"hero", "2 перс.", false}, {"Ввести логин в игре", "", true}}));
    EXPECT_EQ(seen("trigger"), "Аккаунт: Ввести логин в игре · вход вручную");
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// With only a game account of the wrong type the profile has none to send from: the bug report warns so in
// each language and holds its send button, its subject and description filled.
TEST_F(CabinetRoad, BugReportWarnsOfNoAccountWhereOnlyOneOfTheWrongTypeIsGivenByPointer) {
    testing::LocalServices services(VY_LOCAL_SERVICES, dir_ / "services", {"--approve", "--only-odd-accounts"});
    const auto endpoints = services.wait_ready();
    ASSERT_TRUE(endpoints) << services.output();
    window_.install_browser();

    struct Told {
        std::string support_tab, report_problem, warn;
    };
    const std::map<std::string, Told> told = {
        {"RU",
         {"Поддержка", "Сообщить о проблеме",
          "Обращение отправляется от вашего игрового аккаунта, а к профилю пока не привязан ни один. Добавьте "
          "аккаунт в разделе «Игровые аккаунты» — после этого форма станет доступна."}},
        {"EN",
         {"Support", "Report a problem",
          "Tickets are submitted from your game account, but none is linked yet. Add an account in Game Accounts "
          "section to unlock this form."}},
        {"UA",
         {"Підтримка", "Повідомити про проблему",
          "Звернення надсилається від вашого ігрового акаунта, а до профілю поки не прив'язано жодного. Додайте "
          "акаунт у розділі «Ігрові акаунти» — після цього форма стане доступною."}},
    };
    Json texts = Json::object();
    for (const auto& [flag, t] : told) texts[flag] = {{"supportTab", t.support_tab}, {"reportProblem", t.report_problem}};
    const Json plan = {{"flags", {"RU", "EN", "UA"}},
                       {"texts", texts},
                       {"subject", "Window goes dark"},
                       {"description", "After sign-in the client window goes dark while loading."},
                       {"park", {640, 22}}};
    const auto [road, run, seen] = drive(services, VY_NO_ACCOUNT_DRIVER, "__VY_NO_ACCOUNT__", plan, 240s);
    ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(seen("driver_error"), "<none>");
    for (const auto& [flag, t] : told) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(seen("held")[flag], (Json{{"warn", t.warn}, {"sendDisabled", true}}));
    }
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// Where the session is kept, as the settings' sign-in protection row says it in each language: on a desktop
// whose keyring has no default collection, each sign-in has the keyring ask for one in its own window. The
// player cancels it the first time, and the session goes to the owner-only file; signed out and in again, the
// player answers it, and the session goes to the keyring. The row, left open, follows.
TEST_F(CabinetRoad, SessionKeptWhereTheSettingsRowSaysByPointer) {
    testing::LocalServices services(VY_LOCAL_SERVICES, dir_ / "services", {"--approve"});
    const auto endpoints = services.wait_ready();
    ASSERT_TRUE(endpoints) << services.output();
    window_.install_browser();
    const Json given = {{"keyring_password", "road-keyring-3"}, {"park", {640, 22}}};
    window_.start({.binary = VY_DEMO_LAUNCHER,
                   .driver = window_.driver_with_prelude(VY_SESSION_KEPT_DRIVER, "__VY_SESSION_KEPT__", given, 600s),
                   .env = {{"VY_DEMO_SERVICES", services.state().string()}},
                   .keyring = true,
                   .login_keyring = false});
    ASSERT_TRUE(window_.launcher().started());

    // What is on disk while the row says the file.
    std::string file_content;
    unsigned file_mode = 0;
    const auto road = window_.follow_driver([&](const std::string& name, const std::string&) {
        if (name != "session_file") return;
        file_content = testing::file_text(session_file());
        file_mode = static_cast<unsigned>(fs::status(session_file()).permissions() & fs::perms::all);
    });
    const bool refused = window_.keyring_prompt_refused();
    const bool answered = window_.keyring_prompt_answered();
    const auto run = window_.wait(60s);
    services.stop();

    const testing::SeenReports seen(run.out);
    ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(seen("driver_error"), "<none>");
    EXPECT_TRUE(refused) << "the keyring's window did not come at the first sign-in, or stayed";
    EXPECT_EQ(seen("session_file"),
              (Json{{"ru", "Сессия входа хранится в файле в папке лаунчера, доступном только вам"},
                    {"en", "The sign-in session is kept in a file in the launcher's folder that only you can read"},
                    {"uk", "Сесія входу зберігається у файлі в теці лаунчера, доступному лише вам"}}));
    EXPECT_TRUE(file_content.starts_with("vy-protected-v1\n") && file_content.size() > 16) << file_content.size();
    EXPECT_EQ(file_mode, 0600u);

    EXPECT_TRUE(answered) << "the keyring's window did not come at the second sign-in, or stayed";
    EXPECT_EQ(seen("session_keyring"), (Json{{"ru", "Сессия входа хранится в связке ключей системы"},
                                             {"en", "The sign-in session is kept in the system's keyring"},
                                             {"uk", "Сесія входу зберігається у в'язці ключів системи"}}));
    EXPECT_FALSE(fs::exists(session_file()));
    EXPECT_TRUE(fs::exists(dir_ / "home" / ".local" / "share" / "keyrings" / "Default_keyring.keyring"));
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// Every dialog the launcher reaches, by the keyboard alone in the real window, in each language: the sign-in
// overlay while signed out, then, signed in, the bug report from the support section and the game account
// dialog from the cabinet and from the footer's account picker. Each opener is reached by Tab, from its
// section's button where it has one, and pressed by Enter or Space (the picker's menu by the arrow keys); the
// focus must be in the dialog at once, Tab and Shift+Tab must go round its controls without leaving it,
// Escape must close it and the focus must come back to the button that opened it. Its title (and first
// label) are read in the language it was opened in.
TEST_F(CabinetRoad, EveryDialogByKeyboardInEachLanguage) {
    testing::LocalServices services(VY_LOCAL_SERVICES, dir_ / "services");
    const auto endpoints = services.wait_ready();
    ASSERT_TRUE(endpoints) << services.output();
    window_.install_browser();

    struct Opener {
        const char* selector;
        const char* label;  // none where the selector alone finds it
    };
    struct Told {
        const char* flag;
        Opener sign_in, bug_report, game_accounts;
        const char *sign_in_title, *code_label, *bug_title, *category_label, *accounts_title;
    };
    const Told told[] = {
        {"RU",
         {".profile-login", "Войти"},
         {".view-frame .cab-btn", "Сообщить о проблеме"},
         {".cabinet .cab-btn", "Добавить аккаунт"},
         "Подтвердите вход",
         "Код",
         "Сообщить о проблеме",
         "Категория",
         "Игровые аккаунты"},
        {"EN",
         {".profile-login", "Sign in"},
         {".view-frame .cab-btn", "Report a problem"},
         {".cabinet .cab-btn", "Add account"},
         "Confirm sign-in",
         "Code",
         "Report a problem",
         "Category",
         "Game accounts"},
        {"UA",
         {".profile-login", "Увійти"},
         {".view-frame .cab-btn", "Повідомити про проблему"},
         {".cabinet .cab-btn", "Додати акаунт"},
         "Підтвердьте вхід",
         "Код",
         "Повідомити про проблему",
         "Категорія",
         "Ігрові акаунти"},
    };
    // A round: the dialog, its language, the section of its opener, the opener, the keys that open the dialog
    // from it, the label read under the title and what must be seen.
    struct Round {
        std::string dialog, flag;
        std::optional<std::string> section;
        Opener opener;
        std::vector<std::string> keys;
        std::optional<std::string> label;
        bool signed_in;
        std::string title, label_text;
    };
    std::vector<Round> rounds;
    for (const Told& t : told)
        rounds.push_back({"sign-in",
                          t.flag,
                          std::nullopt,
                          t.sign_in,
                          {"Return"},
                          ".login-code-label",
                          false,
                          t.sign_in_title,
                          t.code_label});
    for (const Told& t : told) {
        rounds.push_back({"bug report",
                          t.flag,
                          "support",
                          t.bug_report,
                          {"Return"},
                          ".bug-form label > span",
                          true,
                          t.bug_title,
                          t.category_label});
        rounds.push_back(
            {"game accounts", t.flag, "cabinet", t.game_accounts, {"space"}, std::nullopt, true, t.accounts_title, ""});
        // The footer's account picker opens it from its menu, which is gone by then: the focus goes back to
        // the picker's own button.
        rounds.push_back({"game accounts from the picker",
                          t.flag,
                          std::nullopt,
                          {".account-trigger", nullptr},
                          {"Down", "End", "Return"},
                          std::nullopt,
                          true,
                          t.accounts_title,
                          ""});
    }
    Json plan_rounds = Json::array();
    for (const Round& r : rounds) {
        Json round = {
            {"dialog", r.dialog},
            {"flag", r.flag},
            {"opener", {{"selector", r.opener.selector}, {"label", r.opener.label ? Json(r.opener.label) : Json()}}},
            {"keys", r.keys},
            {"signedIn", r.signed_in}};
        round["section"] = r.section ? Json(*r.section) : Json();
        round["label"] = r.label ? Json(*r.label) : Json();
        plan_rounds.push_back(round);
    }
    window_.start({.binary = VY_DEMO_LAUNCHER,
                   .driver = window_.driver_with_prelude(VY_DIALOG_KEYS_DRIVER, "__VY_DIALOG_KEYS__",
                                                         Json{{"rounds", plan_rounds}, {"park", {640, 22}}}, 600s),
                   .env = {{"VY_DEMO_SERVICES", services.state().string()}}});
    ASSERT_TRUE(window_.launcher().started());
    // Once the signed-out rounds are done the player signs in, confirming the code from another browser.
    const auto road = window_.follow_driver([&](const std::string& name, const std::string& value) {
        if (name != "confirm") return;
        const Json code = Json::parse(value, nullptr, false);
        if (!code.is_string()) return;
        testing::confirm_in_another_browser(*endpoints, endpoints->site + "/activate?code=" + code.get<std::string>(),
                                            dir_ / "services");
    });
    const auto run = window_.wait(30s);
    services.stop();

    const testing::SeenReports seen(run.out);
    ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_EQ(seen("driver_error"), "<none>");
    EXPECT_EQ(seen("signed_in"), "Hero");
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.dialog + " " + r.flag);
        EXPECT_EQ(seen("round " + r.dialog + " " + r.flag), (Json{{"title", r.title},
                                                                  {"label", r.label ? Json(r.label_text) : Json()},
                                                                  {"focus_on_open", "dialog"},
                                                                  {"tab_out", Json::array()},
                                                                  {"tab_missed", Json::array()},
                                                                  {"shift_tab_out", Json::array()},
                                                                  {"shift_tab_missed", Json::array()},
                                                                  {"escape_closed", true},
                                                                  {"focus_back", "opener"}}));
    }
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// Sign-in on desktops whose GIO knows no browser (no handler for https in the fresh home): one where the
// freedesktop opener still reaches a browser, and two where no opener does. There the overlay keeps the code
// and shows the address with a copy button; the player confirms the code from another browser, here the
// suite opening the address that the opener took or that is on the clipboard, and the launcher signs in.
TEST_F(CabinetRoad, SignInWhereGioKnowsNoBrowserByPointer) {
    struct Desktop {
        const char* lang;
        bool opener_works;
        const char* prompt;  // the overlay's text where no browser opened
        const char* copied;  // the copy button once pressed
    };
    const Desktop desktops[] = {
        {"ru", true, "", ""},
        {"en", false,
         "The browser did not open. Open this address in any browser and confirm the code there:", "Address copied"},
        {"uk", false, "Браузер не відкрився. Відкрийте цю адресу в будь-якому браузері та підтвердьте там код:",
         "Адресу скопійовано"},
    };
    for (const Desktop& d : desktops) {
        SCOPED_TRACE(d.lang);
        testing::LauncherWindow window{std::string("vy_sign_in_") + d.lang, window_.output_dir()};
        window.start_window_manager();
        testing::LocalServices services(VY_LOCAL_SERVICES, window / "services");
        const auto endpoints = services.wait_ready();
        ASSERT_TRUE(endpoints) << services.output();
        const fs::path opened = window.install_fallback_openers(d.opener_works);
        const Json given = {{"lang", d.lang}, {"link", !d.opener_works}, {"copied", d.copied}, {"park", {640, 22}}};
        window.start({.binary = VY_DEMO_LAUNCHER,
                      .driver = window.driver_with_prelude(VY_SIGN_IN_DRIVER, "__VY_SIGN_IN__", given, 240s),
                      .env = {{"VY_DEMO_SERVICES", services.state().string()}}});
        ASSERT_TRUE(window.launcher().started());

        // The address the player takes to another browser: the one the opener noted, or the clipboard's.
        std::string confirmed;
        const auto road = window.follow_driver([&](const std::string& name, const std::string&) {
            if (name != "confirm") return;
            const std::string noted = testing::file_text(opened);
            confirmed = d.opener_works ? noted.substr(std::string("xdg-open ").size(), noted.find('\n') - 9)
                                       : window.clipboard();
            testing::confirm_in_another_browser(*endpoints, confirmed, window / "services");
        });
        const auto run = window.wait(30s);
        services.stop();

        const testing::SeenReports seen(run.out);
        ASSERT_TRUE(road.done) << road.why << "\nstdout:\n" << run.out << "\nstderr:\n" << run.err;
        EXPECT_EQ(seen("driver_error"), "<none>");
        const std::string code = seen("code").is_string() ? seen("code").get<std::string>() : "<none>";
        EXPECT_EQ(confirmed, endpoints->site + "/activate?code=" + code);
        // The first opener sufficed where it worked; otherwise both were asked in turn.
        EXPECT_EQ(testing::file_text(opened), d.opener_works
                                                  ? "xdg-open " + confirmed + "\n"
                                                  : "xdg-open " + confirmed + "\nx-www-browser " + confirmed + "\n");
        if (d.opener_works) {
            EXPECT_EQ(seen("link_shown"), false);
        } else {
            EXPECT_EQ(seen("link"), confirmed);
            EXPECT_EQ(seen("prompt_text"), d.prompt);
            EXPECT_EQ(seen("copied"), d.copied);
        }
        EXPECT_NE(services.output().find("request GET /activate 200"), std::string::npos) << services.output();
        EXPECT_EQ(seen("signed_in"), "Hero");
        EXPECT_EQ(seen("overlay_after"), false);
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
}

}  // namespace
}  // namespace vy
