/*
 * Drives the functions that build, edit and wipe a game's launch file against a real temporary
 * folder and compares the file byte for byte, line ends included. The writers are layered:
 * write_pc_pass starts the file afresh, while write_client_lang and write_launch_account edit what
 * is there, so the order of the calls shapes the result. Error tests check both the message and
 * its source, and that a failed write leaves the old bytes in place. The wipe tests add a
 * hand-moved clock, the stored launch instant and the file's generation number, which together
 * decide whether a delayed wipe still owns the tickets it finds.
 */
#include "src/launch/launch_file.h"

#include "platform/file_ops.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <future>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using platform::FileOp;
using platform::ScopedFileFault;

// A game folder with its "system" folder, as the client's installation has it.
class GameFolder {
public:
    // The writers do not create this folder themselves: ErrorTexts removes it and expects the
    // write to fail.
    GameFolder() { fs::create_directories(dir_.path() / "system"); }
    const fs::path& path() const { return dir_.path(); }
    fs::path file() const { return launch_file_path(dir_.path()); }

    void put(std::string_view bytes) const { testing::put_file(file(), bytes); }
    // Empty when there is no file, which tests use to prove that a call created nothing.
    std::optional<std::string> get() const { return testing::file_contents(file()); }

private:
    testing::TempDir dir_{"vy_launch_file"};
};

// Time that moves only when the code under test sleeps; `during_sleep` stands for what happens meanwhile.
class ManualClock : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    std::chrono::system_clock::time_point wall_now() const override { return {}; }
    // The order matters: time has already moved on when `during_sleep` runs, so a hook that reads
    // now() sees the end of the wait, not its start.
    void sleep_for(std::chrono::milliseconds duration) override {
        sleeps.push_back(duration);
        now_ += duration;
        if (during_sleep) during_sleep();
    }

    std::vector<std::chrono::milliseconds> sleeps;
    // Runs on every sleep, not just the first; a hook that must act once has to guard itself.
    std::function<void()> during_sleep;

private:
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

const std::vector<LoginTicket> two_tickets = {{"hero", "T-0123456789abcd"}, {"mage", "T-ffffffffffffff"}};

TEST(LaunchFile, ALaunchPreparationAndItsWipe) {
    GameFolder game;
    // None of this may survive. The stray first line goes because write_pc_pass replaces the whole
    // file, and the old x=1 must not turn up in the new [Times] section.
    game.put("old content\r\nLang=ru\r\n[Times]\r\nx=1\r\n");
    ASSERT_TRUE(write_pc_pass(game.path(), "PCP1.pass-_", two_tickets));
    ASSERT_TRUE(write_client_lang(game.path(), "ua"));
    const std::vector<LoginTime> times = {{"hero", 1700000000}, {"mage", -5}};
    // The account is trimmed and lowercased, so " Hero42 " becomes hero42. Account and Site land
    // at the end of [Launch], just before [Login], while the times form a section after the
    // tickets; a negative time is written as it stands.
    ASSERT_TRUE(write_launch_account(game.path(), " Hero42 ", "https://site.example/api", times));
    EXPECT_EQ(game.get(), "[Launch]\r\n"
                          "Lang=ua\r\n"
                          "Pass=PCP1.pass-_\r\n"
                          "Account=hero42\r\n"
                          "Site=https://site.example/api\r\n"
                          "[Login]\r\n"
                          "hero=T-0123456789abcd\r\n"
                          "mage=T-ffffffffffffff\r\n"
                          "[Times]\r\n"
                          "hero=1700000000\r\n"
                          "mage=-5\r\n");

    // The wipe cuts everything after the [Login] line, so the [Times] section that follows the
    // tickets goes with them.
    ASSERT_TRUE(wipe_login_tickets(game.path()));
    EXPECT_EQ(game.get(), "[Launch]\r\n"
                          "Lang=ua\r\n"
                          "Pass=PCP1.pass-_\r\n"
                          "Account=hero42\r\n"
                          "Site=https://site.example/api\r\n"
                          "[Login]\r\n");
    // Writing ends in a rename onto the launch file; a temporary left beside it would be a second
    // copy of the tickets.
    EXPECT_FALSE(fs::exists(game.path() / "system" / "vellmora.ini.tmp"));
}

TEST(LaunchFile, NoPassAndNoTickets) {
    GameFolder game;
    // No pass still gives an empty Pass= line, and no tickets still give the [Login] header, which
    // the account writer and the wipe use as their landmark.
    ASSERT_TRUE(write_pc_pass(game.path(), std::nullopt, {}));
    EXPECT_EQ(game.get(), "[Launch]\r\nPass=\r\n[Login]\r\n");
    ASSERT_TRUE(write_client_lang(game.path(), "en"));
    EXPECT_EQ(game.get(), "[Launch]\r\nLang=en\r\nPass=\r\n[Login]\r\n");
}

TEST(LaunchFile, ClientLanguageLine) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nothing: no file
        std::string after;
    };
    // Lang lines are dropped from every section, even when indented, but the match is
    // case-sensitive: LANG=x stays. The new line ends in CR LF while untouched lines keep their
    // own ends, so "Pass=\n" remains as it was. Unreadable text is replaced by a fresh file here,
    // whereas write_launch_account reports it as an error.
    const Case cases[] = {
        {"every Lang line goes, one follows the first [Launch]",
         "[Other]\r\n  Lang=ru\r\n[Launch]\r\nLang=en\r\nPass=x\r\n[Launch]\r\n\tLang=ua\n",
         "[Other]\r\n[Launch]\r\nLang=ru\r\nPass=x\r\n[Launch]\r\n"},
        {"a [Launch] line with blanks around it", "  [Launch]  \nPass=\n", "  [Launch]  \nLang=ru\r\nPass=\n"},
        {"no [Launch] line: prepended", "[Login]\r\nLANG=x\r\n", "[Launch]\r\nLang=ru\r\n[Login]\r\nLANG=x\r\n"},
        {"no file", std::nullopt, "[Launch]\r\nLang=ru\r\n"},
        {"not UTF-8 counts as unreadable", "[Launch]\r\nPass=\xFF\r\n", "[Launch]\r\nLang=ru\r\n"},
        {"a last [Launch] line without a line end", "Pass=\r\n[Launch]", "Pass=\r\n[Launch]\r\nLang=ru\r\n"},
        {"byte-order marks before [Launch] are dropped", "\xEF\xBB\xBF\xEF\xBB\xBF[Launch]\r\nPass=\r\n",
         "[Launch]\r\nLang=ru\r\nPass=\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so the "no file" case does not find the file of the case before
        // it.
        GameFolder game;
        if (c.before) game.put(*c.before);
        ASSERT_TRUE(write_client_lang(game.path(), "ru"));
        EXPECT_EQ(game.get(), c.after);
    }
}

TEST(LaunchFile, AccountAndSiteLines) {
    struct Case {
        std::optional<std::string> account, site;
        std::string inserted;
    };
    const Case cases[] = {
        {" \tHeRo \u2003", std::nullopt, "Account=hero\r\n"},
        {"abcdefghij1234", std::nullopt, "Account=abcdefghij1234\r\n"},
        {"abcdefghij12345", std::nullopt, ""},
        {"a_b", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"\xC3\x84rger", std::nullopt, ""},
        {std::nullopt, "https://", "Site=https://\r\n"},
        {std::nullopt, " https://x/", ""},
        {std::nullopt, "http://site.example", ""},
        {std::nullopt, "https://a\nb", ""},
        {std::nullopt, "https://a\rb", ""},
        {std::nullopt, "https://a\0b"s, ""},
        {"bob", "https://x", "Account=bob\r\nSite=https://x\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account.value_or("-") + " " + c.site.value_or("-"));
        GameFolder game;
        game.put("[Launch]\r\n[Login]\r\nt=1\r\n");
        // A value that does not qualify is left out and the call still succeeds, so callers get no
        // error for it.
        ASSERT_TRUE(write_launch_account(game.path(), c.account, c.site, {}));
        EXPECT_EQ(game.get(), "[Launch]\r\n" + c.inserted + "[Login]\r\nt=1\r\n");
    }
}

TEST(LaunchFile, AccountWriteWithoutLoginSectionOrAnythingToWrite) {
    GameFolder game;
    const std::vector<LoginTime> times = {{"a", 0}};
    // Nothing valid and no times: the file is not even opened, so a missing one is no failure.
    ASSERT_TRUE(write_launch_account(game.path(), "no_good", "http://x", {}));
    EXPECT_FALSE(game.get());

    // The last line has no line end and there is no [Login]. The writer must first close the Pass=
    // line, or Account would become part of its value, and then adds at the end of the file. A
    // time of 0 is written like any other.
    game.put("[Launch]\r\nPass=");
    ASSERT_TRUE(write_launch_account(game.path(), "bob", std::nullopt, times));
    EXPECT_EQ(game.get(), "[Launch]\r\nPass=\r\nAccount=bob\r\n[Times]\r\na=0\r\n");
}

TEST(LaunchFile, ValuesThatWouldBreakALineAreRefused) {
    GameFolder game;
    const std::string before = "[Launch]\r\nPass=\r\n[Login]\r\n";
    const std::string write_text = "запись " + game.file().string();
    struct Case {
        const char* name;
        // Deferred, so that the write runs after the loop has put the starting content back.
        std::function<Result<void>()> write;
        std::string display;
        // Empty where the error itself carries the cause: write_launch_account returns it
        // unwrapped, while the other writers put the "запись" text around it.
        std::string source;
    };
    const Case cases[] = {
        {"a pass with a line break", [&] { return write_pc_pass(game.path(), "x\r\nAccount=evil", {}); }, write_text,
         "в значении Pass секции Launch недопустимый символ (CR, LF или NUL)"},
        {"a ticket login with a line feed",
         [&] { return write_pc_pass(game.path(), "p", std::vector<LoginTicket>{{"a\n[Launch]", "T-0"}}); },
         write_text, "в имени ключа недопустимый символ (CR, LF или NUL)"},
        {"a ticket with a NUL",
         [&] { return write_pc_pass(game.path(), "p", std::vector<LoginTicket>{{"hero", "T-0\0"s}}); }, write_text,
         "в значении hero секции Login недопустимый символ (CR, LF или NUL)"},
        {"a language code with a line break", [&] { return write_client_lang(game.path(), "en\r\nPass=x"); },
         write_text, "в значении Lang секции Launch недопустимый символ (CR, LF или NUL)"},
        {"a time login with a CR",
         [&] { return write_launch_account(game.path(), "bob", std::nullopt, std::vector<LoginTime>{{"a\rb", 1}}); },
         "в имени ключа недопустимый символ (CR, LF или NUL)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.put(before);
        auto written = c.write();
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().display(), c.display);
        if (!c.source.empty()) {
            ASSERT_NE(written.error().source(), nullptr);
            EXPECT_EQ(written.error().source()->display(), c.source);
        }
        // The refusal comes before anything reaches the file, so even the valid parts of the same
        // call are not written.
        EXPECT_EQ(game.get(), before);
    }
}

TEST(LaunchFile, ErrorTexts) {
    GameFolder game;
    const std::string path = game.file().string();
    // A fault function returns the errno to fail with, or 0 to let the operation through. Matching
    // the path as well keeps other files, such as a temporary, unaffected.
    const auto fail_rename = [&](FileOp op, const fs::path& p) { return op == FileOp::rename && p == game.file() ? EACCES : 0; };
    const auto fail_read = [&](FileOp op, const fs::path& p) { return op == FileOp::read && p == game.file() ? EACCES : 0; };
    const std::string eacces = platform::os_error_text(EACCES);
    // Added to the wrapped message for a permission error; the missing folder below gives the same
    // "запись" text without it.
    const std::string no_permission = ": нет прав доступа / no permission";

    // fs::remove deletes only an empty folder, so this has to come before the first put.
    fs::remove(game.path() / "system");
    auto no_folder = write_pc_pass(game.path(), "p", two_tickets);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().display(), "запись " + path);
    // With a valid account to write, the file must already exist: this function edits and never
    // starts a file, and it passes on the bare system text.
    auto missing = write_launch_account(game.path(), "bob", std::nullopt, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), platform::os_error_text(ENOENT));
    EXPECT_TRUE(wipe_login_tickets(game.path()));  // a missing file is nothing to wipe
    EXPECT_TRUE(wipe_login_tickets(game.path() / "not-made"));  // nor is a game folder not made yet
    EXPECT_FALSE(game.get());

    fs::create_directories(game.path() / "system");
    // The same invalid byte that write_client_lang answers with a new file is an error for the
    // account writer and for the wipe, which therefore leaves the ticket in place.
    game.put("[Launch]\r\nPass=\xFF\r\n[Login]\r\nhero=T-0123456789abcd\r\n");
    auto not_utf8 = write_launch_account(game.path(), "bob", std::nullopt, {});
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().display(), "stream did not contain valid UTF-8");
    auto wipe_not_utf8 = wipe_login_tickets(game.path());
    ASSERT_FALSE(wipe_not_utf8);
    EXPECT_EQ(wipe_not_utf8.error().display(), "чтение " + path);
    EXPECT_EQ(wipe_not_utf8.error().source()->display(), "stream did not contain valid UTF-8");

    game.put("[Launch]\r\n[Login]\r\nhero=T-0123456789abcd\r\n");
    {
        ScopedFileFault fault(fail_read);
        auto wipe_unreadable = wipe_login_tickets(game.path());
        ASSERT_FALSE(wipe_unreadable);
        EXPECT_EQ(wipe_unreadable.error().display(), "чтение " + path + no_permission);
        EXPECT_EQ(wipe_unreadable.error().source()->display(), eacces);
    }
    {
        // The new content is already prepared when the rename fails, so this is the latest point
        // at which a write can go wrong, and the old file must still be whole.
        ScopedFileFault fault(fail_rename);
        auto wipe_locked = wipe_login_tickets(game.path());
        ASSERT_FALSE(wipe_locked);
        EXPECT_EQ(wipe_locked.error().display(), "запись " + path + no_permission);
        EXPECT_EQ(wipe_locked.error().source()->display(), eacces);
        auto lang_locked = write_client_lang(game.path(), "en");
        ASSERT_FALSE(lang_locked);
        EXPECT_EQ(lang_locked.error().display(), "запись " + path + no_permission);
        auto account_locked = write_launch_account(game.path(), "bob", std::nullopt, {});
        ASSERT_FALSE(account_locked);
        EXPECT_EQ(account_locked.error().display(), eacces);
    }
    // Every failed write left the file whole.
    EXPECT_EQ(game.get(), "[Launch]\r\n[Login]\r\nhero=T-0123456789abcd\r\n");

    // Without a [Login] section there is nothing to cut, and the wipe succeeds without changing a
    // byte.
    game.put("[Launch]\r\nPass=\r\n");
    ASSERT_TRUE(wipe_login_tickets(game.path()));
    EXPECT_EQ(game.get(), "[Launch]\r\nPass=\r\n");
}

// Calls ticket_wipe_task directly on the test's thread with the manual clock, so its 90 s pass at
// once and a hook can act in the middle of the wait.
class TicketWipe : public ::testing::Test {
protected:
    // One successful launch: the file written, the instant stored.
    std::uint64_t launch(std::chrono::steady_clock::time_point instant, const std::vector<LoginTicket>& tickets) {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(write_pc_pass(game_.path(), "p", tickets));
        last_launch_.set(instant);
        // Read after the write, so the number stands for the file just written; any later write
        // makes it out of date.
        return launch_file_generation();
    }

    GameFolder game_;
    ManualClock clock_;
    LastLaunch last_launch_;
    const std::string wiped_ = "[Launch]\r\nPass=p\r\n[Login]\r\n";
};

TEST_F(TicketWipe, NinetySecondsAfterTheLastLaunch) {
    const auto instant = clock_.now();
    const std::uint64_t generation = launch(instant, two_tickets);
    ticket_wipe_task(clock_, last_launch_, game_.path(), instant, generation);
    EXPECT_EQ(clock_.sleeps, std::vector<std::chrono::milliseconds>{90s});
    EXPECT_EQ(game_.get(), wiped_);
}

TEST_F(TicketWipe, ALaterLaunchKeepsItsTicketsUntilItsOwnWipe) {
    const auto first = clock_.now();
    const std::uint64_t first_generation = launch(first, two_tickets);
    // Set by hand: when the hook runs, the clock already stands at first + 90 s, yet the second
    // launch counts as made at first + 60 s.
    const auto second = first + 60s;
    std::uint64_t second_generation = 0;
    // Another launch during the first wait.
    clock_.during_sleep = [&] {
        // The second wipe task sleeps on the same clock and calls this hook again. Without the
        // check it would launch once more, and the second task would then find a newer file and
        // leave its tickets.
        if (second_generation == 0) second_generation = launch(second, {{"rogue", "T-00000000000001"}});
    };
    ticket_wipe_task(clock_, last_launch_, game_.path(), first, first_generation);
    const std::string second_file = "[Launch]\r\nPass=p\r\n[Login]\r\nrogue=T-00000000000001\r\n";
    EXPECT_EQ(game_.get(), second_file);

    ticket_wipe_task(clock_, last_launch_, game_.path(), second, second_generation);
    EXPECT_EQ(game_.get(), wiped_);
}

TEST_F(TicketWipe, ALaunchBeingPreparedKeepsItsTickets) {
    const auto first = clock_.now();
    const std::uint64_t first_generation = launch(first, two_tickets);
    const std::string preparing = "[Launch]\r\nPass=q\r\n[Login]\r\nrogue=T-00000000000001\r\n";
    // The next launch has written its file but has not started its game yet, so `last_launch` is unchanged.
    clock_.during_sleep = [&] {
        ASSERT_TRUE(write_pc_pass(game_.path(), "q", std::vector<LoginTicket>{{"rogue", "T-00000000000001"}}));
    };
    // The stored instant still matches the first launch, so the generation alone shows that the
    // file now belongs to someone else.
    ticket_wipe_task(clock_, last_launch_, game_.path(), first, first_generation);
    EXPECT_EQ(game_.get(), preparing);
}

// A launcher that ends before the wipe task of its last launch has run cuts the tickets out itself, once the
// game has had its pause to read the file; a file written since belongs to a later launch and stays.
TEST_F(TicketWipe, TheExitRoadWipesWhatTheTaskWouldHave) {
    // The wipe task's own clock: its wait lasts until the test lets it go.
    struct HeldClock : Clock {
        std::shared_future<void> released;
        std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
        std::chrono::system_clock::time_point wall_now() const override { return {}; }
        void sleep_for(std::chrono::milliseconds) override { released.wait(); }
    };
    // If an ASSERT leaves the test early, destroying the promise also ends the wait, so the
    // background task is not stuck for good.
    std::promise<void> release;
    auto held = std::make_shared<HeldClock>();
    held->released = release.get_future().share();
    auto last = std::make_shared<LastLaunch>();
    const auto instant = clock_.now();
    // Not launch(), which would store the instant in the fixture's own last_launch_ instead of the
    // shared `last` handed to the task.
    EXPECT_TRUE(write_pc_pass(game_.path(), "p", two_tickets));
    last->set(instant);
    // Must return while its task is still waiting on the held clock; the test would hang here
    // otherwise.
    start_ticket_wipe(held, last, game_.path(), instant);

    // The launcher ends five seconds after the launch: the rest of the pause, then the wipe.
    clock_.sleep_for(5s);
    // The 20 s count from the launch, not from this call: 5 s have passed, so 15 s are slept. The
    // first entry in `sleeps` is the test's own call above.
    wipe_pending_tickets_before_exit(clock_, 20s);
    EXPECT_EQ(clock_.sleeps, (std::vector<std::chrono::milliseconds>{5s, 15s}));
    EXPECT_EQ(game_.get(), wiped_);

    const std::string later = "[Launch]\r\nPass=q\r\n[Login]\r\nrogue=T-00000000000001\r\n";
    ASSERT_TRUE(write_pc_pass(game_.path(), "q", std::vector<LoginTicket>{{"rogue", "T-00000000000001"}}));
    wipe_pending_tickets_before_exit(clock_, 20s);
    EXPECT_EQ(game_.get(), later);
    // Let go only after the last check, so the background task cannot be what wiped or changed the
    // file.
    release.set_value();
}

TEST_F(TicketWipe, AFailedWipeIsLogged) {
    testing::CapturedLog log;
    const auto instant = clock_.now();
    const std::uint64_t generation = launch(instant, two_tickets);
    // Installed after launch() so that only the wipe meets it. EIO is not a permission error, so
    // the logged text ends at the path; the log is the one place where this failure shows, as the
    // task has no caller to report to.
    ScopedFileFault fault([&](FileOp op, const fs::path& p) { return op == FileOp::read && p == game_.file() ? EIO : 0; });
    ticket_wipe_task(clock_, last_launch_, game_.path(), instant, generation);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"билеты менеджера не стёрты: чтение " + game_.file().string()});
}

}  // namespace
}  // namespace vy
