/*
 * Checks how a game start is put together and carried out, from quick-login arguments and
 * PowerShell quoting to real child processes. The text builders are compared with fixed strings;
 * the fixture tests lay out a client folder in a temporary directory and call launch_game on it. A
 * stub stands in for the game and leaves a launch-record in its working folder: its pid, that
 * folder, then its arguments. A child-start hook sees each start first: an empty answer lets it go
 * on, and a failure is handed to launch_game as if the system had given it. Started stubs must be
 * ended and collected before a test is done with them.
 */
#include "src/launch/game_launch.h"

#include "platform/game_process.h"
#include "src/launch/game_clients.h"
#include "src/launch/system_programs.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/leftovers.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// A ticket the check accepts: "T-" and fourteen lowercase hexadecimal digits. The table below
// refuses the same ticket with capitals and one with only thirteen digits.
const std::string ticket = "T-0123456789abcd";
const std::string stub = VY_GAME_STUB;

// An ended process keeps its /proc entry until its parent waits for it, so a missing entry means
// both ended and collected.
bool process_gone(int pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// Waits for the process to disappear from the system's table: ended and collected by its parent.
bool await_gone(int pid) {
    // The steady clock keeps the limit of twenty seconds right even if the system time is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (process_gone(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A client folder with the stub as its game and a recorder of every start the launcher makes.
class LaunchGame : public ::testing::Test {
protected:
    void SetUp() override {
        testing::place_stub(stub, install_ / "system" / "Vy.exe");
        fs::create_directories(install_ / "data");
        fs::create_directories(dir_ / "run");
        // Points the runtime directory into the test's own folder, which must exist by then, so
        // nothing that looks it up reaches the real session's one.
        env_.set("XDG_RUNTIME_DIR", (dir_ / "run").string());
    }

    // The second argument holds a space: a start that joined the arguments and split them again
    // would hand the stub three instead of two.
    LaunchSpec spec(std::optional<std::string> cwd = std::nullopt) const {
        return LaunchSpec{"system/Vy.exe", {"-windowed", "two words"}, std::move(cwd)};
    }
    // Holds only for a spec without a working folder: the stub then runs beside its executable and
    // writes its record there.
    fs::path record() const { return install_ / "system" / "launch-record"; }

    // Declared before install_, which is built from it; members are initialised in the order of
    // their declaration.
    testing::TempDir dir_{"vy_launch"};
    fs::path install_ = dir_ / "Client";
    testing::ScopedEnv env_;
};

// Ends the started game at the end of a test, whatever it checked.
struct EndAtExit {
    int pid = 0;
    ~EndAtExit() {
        // kill with pid 0 would signal the test's own process group, so an unset pid must not get
        // this far.
        if (pid > 0) ::kill(pid, SIGKILL);
    }
};

}  // namespace

TEST(QuickLogin, ArgumentsTable) {
    const LaunchSpec spec{"system/Vy.exe", {"-a", "b"}, std::nullopt};
    const std::string refused = "Неверные параметры быстрого входа / Invalid quick-login parameters";
    struct Case {
        std::optional<std::string> login;
        std::optional<std::string> ticket;
        std::optional<Texts> args;  // nothing: refused
    };
    // A login of 14 characters passes and one of 15 does not; an empty one, a capital or a space
    // is refused too. "NOT VALID" gets by only because it comes without a ticket.
    const std::vector<Case> cases = {
        {"abc", ticket, Texts{"-a", "b", "ACCOUNT=abc", "PASSWORD=" + ticket}},
        {"abcdefghij1234", ticket, Texts{"-a", "b", "ACCOUNT=abcdefghij1234", "PASSWORD=" + ticket}},
        {"abcdefghij12345", ticket, std::nullopt},  // 15 characters
        {"Abc", ticket, std::nullopt},
        {"ab c", ticket, std::nullopt},
        {"", ticket, std::nullopt},
        {"abc", "T-0123456789ABCD", std::nullopt},
        {"abc", "T-0123456789abc", std::nullopt},
        {"abc", std::nullopt, Texts{"-a", "b"}},  // only one of the pair: nothing added, nothing checked
        {std::nullopt, ticket, Texts{"-a", "b"}},
        {"NOT VALID", std::nullopt, Texts{"-a", "b"}},
    };
    for (const Case& c : cases) {
        // The ticket comes before the login here, the reverse of the table's order. Both are
        // optional strings, so swapping them would still compile.
        const auto got = launch_arguments(spec, c.ticket, c.login);
        SCOPED_TRACE(c.login.value_or("<none>"));
        if (c.args) {
            ASSERT_TRUE(got) << got.error().display();
            EXPECT_EQ(*got, *c.args);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().display(), refused);
        }
    }
}

TEST(PowerShellLiteral, DoublesEveryQuoteCharacter) {
    // PowerShell also takes the curly single quotes U+2018 to U+201B as ending a single-quoted
    // string, so they are doubled like the plain one. Two plain quotes become four, and six with
    // the enclosing pair. A byte that is not valid UTF-8 turns into U+FFFD.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "'plain'"},
        {"", "''"},
        {"O'Brien", "'O''Brien'"},
        {"''", "''''''"},
        {"a\u2018b\u2019c\u201Ad\u201Be", "'a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be'"},
        {"'; Remove-Item C:\\ -Recurse; '", "'''; Remove-Item C:\\ -Recurse; '''"},
        {"\u201C\u201D\u2017", "'\u201C\u201D\u2017'"},  // double quotes and neighbours stay single
        {"bad\xFFtext", "'bad\uFFFDtext'"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(powershell_literal(in), want) << in;
}

TEST(ElevatedStart, ScriptQuotesEveryValue) {
    // Each argument is quoted by itself and the results are joined by commas, so a quote inside a
    // path or an argument cannot end its string early.
    EXPECT_EQ(elevated_start_script("/g/O'Neil/Vy.exe", "/g/O'Neil", {"x", "it's", "ACCOUNT=abc"}),
              "$ErrorActionPreference='Stop'; Start-Process -FilePath '/g/O''Neil/Vy.exe' -WorkingDirectory "
              "'/g/O''Neil' -Verb RunAs -ErrorAction Stop -ArgumentList 'x','it''s','ACCOUNT=abc'");
    // With no arguments the -ArgumentList parameter is left out altogether instead of being given
    // an empty list.
    EXPECT_EQ(elevated_start_script("/g/Vy.exe", "/g", {}),
              "$ErrorActionPreference='Stop'; Start-Process -FilePath '/g/Vy.exe' -WorkingDirectory '/g' -Verb "
              "RunAs -ErrorAction Stop");
}

TEST_F(LaunchGame, RefusalsBeforeAnyStart) {
    // The hook lets starts through and counts them, so a refusal that came too late would show as
    // a count above zero.
    int starts = 0;
    platform::ScopedChildStartHook hook([&](const platform::ChildStart&) {
        ++starts;
        return std::optional<platform::StartFailure>{};
    });
    // A folder with a program's name: it passes the check for existence and must fail the one for
    // being a file.
    fs::create_directories(install_ / "folder.exe");
    struct Case {
        LaunchSpec spec;
        std::optional<std::string> login;
        std::string text;
    };
    // A path that climbs out or names a drive is refused for its form, with another text than a
    // well-formed path to nothing. The last case is sound except for its login.
    const std::vector<Case> cases = {
        {{"../x.exe", {}, std::nullopt}, std::nullopt, "небезопасный путь (exe): ../x.exe"},
        {{"C:\\x.exe", {}, std::nullopt}, std::nullopt, "небезопасный путь (exe): C:\\x.exe"},
        {{"system/Missing.exe", {}, std::nullopt},
         std::nullopt,
         "файл игры не найден: " + (install_ / "system" / "Missing.exe").string() +
             "\nПроверь, что выбрана правильная папка установки в Настройках, и нажми «Проверить файлы»."},
        {{"folder.exe", {}, std::nullopt},
         std::nullopt,
         "путь игры не является файлом: " + (install_ / "folder.exe").string()},
        {{"system/Vy.exe", {}, "../elsewhere"}, std::nullopt, "небезопасный путь (cwd): ../elsewhere"},
        {{"system/Vy.exe", {}, "nowhere"},
         std::nullopt,
         "рабочая папка не найдена: " + (install_ / "nowhere").string()},
        {{"system/Vy.exe", {}, std::nullopt},
         "Bad",
         "Неверные параметры быстрого входа / Invalid quick-login parameters"},
    };
    for (const Case& c : cases) {
        // The good ticket goes with each case, but only the last case has a login, so the others
        // cannot fail on the quick-login check.
        const auto launched = launch_game(install_, c.spec, ticket, c.login);
        ASSERT_FALSE(launched) << c.text;
        EXPECT_EQ(launched.error().display(), c.text);
    }
    EXPECT_EQ(starts, 0);
}

TEST_F(LaunchGame, StartsWithArgumentsAndFolderThenIsCountedAndReaped) {
    ASSERT_TRUE(launch_game(install_, spec(), ticket, "abc"));
    const auto fields = testing::await_stub_record(record());
    ASSERT_TRUE(fields);
    // The pid and the working folder are read by index below, so both must be there.
    ASSERT_GE(fields->size(), 2u);
    // Set up before the other checks, so that a failed one still leaves no stub running.
    EndAtExit game{std::stoi((*fields)[0])};
    // No cwd in the manifest: the folder that holds the executable.
    EXPECT_EQ(fs::path((*fields)[1]), fs::canonical(install_ / "system"));
    EXPECT_EQ(Texts(fields->begin() + 2, fields->end()),
              (Texts{"-windowed", "two words", "ACCOUNT=abc", "PASSWORD=" + ticket}));
    EXPECT_EQ(testing::process_name(game.pid), "Vy.exe");

    // Counted through the real process table, from its own folder only.
    EXPECT_EQ(running_clients({install_}), 1u);
    // Neither the path of the executable itself nor an unrelated folder counts as a client's
    // folder.
    EXPECT_EQ(running_clients({install_ / "system" / "Vy.exe", dir_ / "Other"}), 0u);
    // A folder further up counts as well, since the game's executable lies somewhere below it.
    EXPECT_EQ(running_clients({dir_.path()}), 1u);

    // Its waiting thread collects the end: the process leaves the table with no finished entry behind.
    ASSERT_EQ(::kill(game.pid, SIGTERM), 0);
    EXPECT_TRUE(await_gone(game.pid));
    EXPECT_EQ(running_clients({install_}), 0u);
}

TEST_F(LaunchGame, WorkingFolderFromTheManifest) {
    // A login without a ticket is an incomplete pair, so the game gets just the manifest's
    // arguments. The leading "./" in the working folder is accepted.
    ASSERT_TRUE(launch_game(install_, spec("./data"), std::nullopt, "abc"));
    const auto fields = testing::await_stub_record(install_ / "data" / "launch-record");
    ASSERT_TRUE(fields);
    EndAtExit game{std::stoi((*fields)[0])};
    EXPECT_EQ(fs::path((*fields)[1]), fs::canonical(install_ / "data"));
    EXPECT_EQ(Texts(fields->begin() + 2, fields->end()), (Texts{"-windowed", "two words"}));
    ::kill(game.pid, SIGTERM);
    EXPECT_TRUE(await_gone(game.pid));
}

// The working folder is the one found at the check: one moved there afterwards is not where the game starts.
TEST_F(LaunchGame, TheGameStartsInTheWorkingFolderThatWasFound) {
    // The hook runs after launch_game has found the folder and before the child exists. It moves
    // that folder aside and puts an empty one at its name, so a start that looked the name up
    // again would land in the wrong place.
    platform::ScopedChildStartHook hook([&](const platform::ChildStart&) {
        fs::rename(install_ / "data", install_ / "data.found");
        fs::create_directories(install_ / "data");
        return std::optional<platform::StartFailure>{};
    });
    ASSERT_TRUE(launch_game(install_, spec("data"), std::nullopt, "abc"));
    // The record turns up under the new name because the stub writes to its working folder, which
    // is still the one that was moved.
    const auto fields = testing::await_stub_record(install_ / "data.found" / "launch-record", std::chrono::seconds(5));
    ASSERT_TRUE(fields) << "the game did not start in the folder found";
    EndAtExit game{std::stoi((*fields)[0])};
    EXPECT_EQ(fs::path((*fields)[1]), fs::canonical(install_ / "data.found"));
    // The folder put in its place must have seen no start.
    EXPECT_FALSE(fs::exists(install_ / "data" / "launch-record"));
    ::kill(game.pid, SIGTERM);
    EXPECT_TRUE(await_gone(game.pid));
}

TEST_F(LaunchGame, CreationFailuresNameExeFolderAndCode) {
    const fs::path exe = install_ / "system" / "Vy.exe";
    const std::string where =
        "не удалось запустить " + exe.string() + " (рабочая папка " + (install_ / "system").string() + "): ";
    // A program its owner may not run is refused before the start, with what mends it.
    fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_write);
    auto refused = launch_game(install_, spec(), std::nullopt, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "файл игры не запускается (нет права на запуск): " + exe.string() +
                                             "\nНажми «Проверить файлы», чтобы восстановить его.");

    fs::permissions(exe, fs::perms::owner_all);
    platform::ScopedChildStartHook hook([](const platform::ChildStart&) {
        // This failure carries false as its last value, where the one that demands elevation below
        // carries true; it is reported directly, with its code added after the system's text.
        return std::optional<platform::StartFailure>{{5, "Access is denied. (os error 5)", false}};
    });
    auto denied = launch_game(install_, spec(), std::nullopt, std::nullopt);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().display(), where + "Access is denied. (os error 5) [код ОС: 5]");
}

TEST_F(LaunchGame, ElevationDemandedGoesThroughPowerShell) {
    const fs::path exe = install_ / "system" / "Vy.exe";
    // The system demands elevation for the game only; PowerShell itself starts.
    platform::ScopedChildStartHook hook([&](const platform::ChildStart& start) {
        if (start.program != exe) return std::optional<platform::StartFailure>{};
        return std::optional<platform::StartFailure>{
            {740, "The requested operation requires elevation. (os error 740)", true}};
    });
    const std::string elevated = "не удалось запустить с повышением прав: " + exe.string();
    // The whole script travels as one argument after -Command, with the quick-login pair already
    // among its quoted values.
    const Texts expected_args{"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                              elevated_start_script(exe, install_ / "system",
                                                    {"-windowed", "two words", "ACCOUNT=abc", "PASSWORD=" + ticket})};

    struct Case {
        std::optional<int> exit_code;  // nothing: no PowerShell at its path
        std::optional<std::string> cause;
    };
    const std::vector<Case> cases = {
        {0, std::nullopt},
        {1, "Запуск отменён или не удался (UAC) / Launch cancelled or failed (UAC)"},
        {std::nullopt, "не удалось запустить powershell для повышения прав"},
    };
    for (const Case& c : cases) {
        // Lives outside the if below because its recorded arguments are read after the launch.
        std::optional<testing::FakeProgram> fake;
        fs::path program = dir_ / "absent" / "powershell.exe";
        if (c.exit_code) {
            // The exit code is part of the folder's name, ps0 or ps1, so each case has a program
            // and a record of its own.
            fake.emplace(stub, dir_ / ("ps" + std::to_string(*c.exit_code)) / "powershell.exe", *c.exit_code);
            program = fake->path();
        }
        ScopedSystemPrograms programs({program, dir_ / "absent" / "cmd.exe"});
        const auto launched = launch_game(install_, spec(), ticket, "abc");
        if (!c.cause) {
            EXPECT_TRUE(launched) << launched.error().chain();
        } else {
            ASSERT_FALSE(launched);
            // The outer error names the game that could not be started, and the reason is kept in
            // its source, which must be there before it is read.
            EXPECT_EQ(launched.error().display(), elevated);
            ASSERT_NE(launched.error().source(), nullptr);
            EXPECT_EQ(launched.error().source()->display(), *c.cause);
        }
        // The arguments are the same whether PowerShell reports success or failure; with no
        // program there is nothing to read.
        if (fake) {
            EXPECT_EQ(fake->args(), expected_args);
        }
    }
    EXPECT_FALSE(fs::exists(record()));  // the game itself never ran directly
}

}  // namespace vy
