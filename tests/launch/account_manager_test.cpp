/*
 * Checks the sync of the site's logins with the game's AccountManager.ini, from single text
 * functions up to whole runs on a temporary game folder. A run decodes the live file into lines,
 * works within its first EASYLOGIN section, empties saved passwords there, adds missing logins and
 * reports foreign ones. It cleans the backup copy first, then replaces the live file and writes
 * the sync state last, so a failure leaves the later files as they were. File operations are
 * counted or made to fail through ScopedFileFault, whose function returns 0 to let an operation
 * through or an errno value to fail it.
 */
#include "src/launch/account_manager.h"

#include "platform/file_ops.h"
#include "records/site_payloads.h"
#include "records/unicode_text.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;
using platform::FileOp;
using platform::ScopedFileFault;
using Logins = std::optional<std::vector<std::string>>;
using namespace std::string_literals;

// Lines as the client's file holds them: each followed by CR LF.
std::string crlf(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view line : lines) out.append(line).append("\r\n");
    return out;
}
// Puts the little-endian byte-order mark in front, because that mark is what makes the decoder
// take a file for UTF-16.
std::string utf16(std::string_view text) { return "\xFF\xFE" + text::to_utf16le(text); }

// A game folder with the three files the sync reads and writes.
class GameFolder {
public:
    fs::path live() const { return dir_ / "system" / "AccountManager.ini"; }
    fs::path backup() const { return dir_ / "_launcher" / "state-backup" / "AccountManager.ini"; }
    fs::path state() const { return dir_ / "_launcher" / "account-sync.json"; }
    const fs::path& path() const { return dir_.path(); }

    // No value means that the file is not created at all. A table row can thus tell a missing file
    // from an empty one, and get() gives the same distinction back for comparison.
    static void put(const fs::path& path, const std::optional<std::string>& bytes) {
        if (bytes) testing::put_file(path, *bytes);
    }
    static std::optional<std::string> get(const fs::path& path) { return testing::file_contents(path); }
    // Directory iteration has no fixed order, so the paths are sorted before they are compared.
    // They are relative because the temporary folder's own name varies.
    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
            if (e.is_regular_file()) found.push_back(fs::relative(e.path(), dir_.path()));
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    testing::TempDir dir_{"vy_account_manager"};
};

TEST(AccountManagerText, DecodesEitherEncodingAndRemembersWhich) {
    struct Case {
        std::string bytes;
        std::string text;
        bool utf16;
    };
    // The s suffix keeps the zero bytes that a plain literal would end at. The literals are split
    // after the mark because a hex escape takes in all hex digits that follow: in "\xFEa" the
    // letter would become part of the number.
    const Case cases[] = {
        {"\xFF\xFE" "a\0=\0\xE9\0"s, "a=\xC3\xA9", true},
        {"\xFF\xFE" "a\0b"s, "a", true},                      // odd last byte ignored
        {"\xFF\xFE" "\x00\xD8" "a\0"s, "\xEF\xBF\xBD" "a", true},  // unpaired surrogate
        {"\xEF\xBB\xBF" "id1=x", "id1=x", false},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "[EASYLOGIN]", "[EASYLOGIN]", false},  // every leading mark
        {"\xFF\xFE" "\xFF\xFE" "[\0"s, "[", true},                          // a mark after the UTF-16 one
        {"id1=\xFF", "id1=\xEF\xBF\xBD", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        const AccountManagerText decoded = decode_account_manager_text(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << c.bytes;
        EXPECT_EQ(decoded.utf16, c.utf16) << c.bytes;
    }
}

TEST(AccountManagerText, SplitsLinesAndWritesThemBackWithCrLf) {
    // All carriage returns before a line feed are dropped, so "a\r\r\n" gives "a". The line feed
    // ends a line and does not start another: the text has four lines, with the empty one kept and
    // nothing after "c".
    const AccountManagerFile file = read_account_manager("a\r\r\nb\n\nc\r\n");
    EXPECT_EQ(file.lines, (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(read_account_manager("a\nb").lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(read_account_manager("").lines.empty());
    EXPECT_EQ(read_account_manager("\n\n").lines, (std::vector<std::string>{"", ""}));

    EXPECT_EQ(encode_account_manager(file), "a\r\nb\r\n\r\nc\r\n");
    // In \0001 the octal escape ends after three digits, so this is a zero byte followed by the
    // character 1. The expected bytes begin with the mark because the file is flagged as UTF-16.
    EXPECT_EQ(encode_account_manager({{"[EASYLOGIN]", "id1=\xC3\xA9"}, true}),
              "\xFF\xFE[\0E\0A\0S\0Y\0L\0O\0G\0I\0N\0]\0\r\0\n\0i\0d\0001\0=\0\xE9\0\r\0\n\0"s);
    // Reading and writing a file already in this form must give the same bytes, which is what lets
    // an unchanged file be recognised.
    const std::string utf16_file = utf16(crlf({"[EASYLOGIN]", "id1=Hero"}));
    EXPECT_EQ(encode_account_manager(read_account_manager(utf16_file)), utf16_file);
}

TEST(AccountManagerLines, NumberedKeys) {
    struct Case {
        std::string_view key, prefix;
        std::optional<std::uint64_t> number;
    };
    // The prefix is matched without regard to case, and what follows must be digits to the end,
    // with one optional plus sign and leading zeros allowed. The largest 64-bit value is accepted;
    // one more gives no value and does not wrap round.
    const Case cases[] = {
        {"id1", "id", 1},
        {"ID+07", "id", 7},
        {"Server12", "server", 12},
        {"id18446744073709551615", "id", std::numeric_limits<std::uint64_t>::max()},
        {"id18446744073709551616", "id", std::nullopt},
        {"id", "id", std::nullopt},
        {"id+", "id", std::nullopt},
        {"id-1", "id", std::nullopt},
        {"id 1", "id", std::nullopt},
        {"id1a", "id", std::nullopt},
        {"pw1", "id", std::nullopt},
        {"idx1", "id", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_numbered_key(c.key, c.prefix), c.number) << c.key;
}

TEST(AccountManagerLines, SectionSlotsAndPasswords) {
    // The indexes matter below: the section header is at 1 and the next header at 11. The lines
    // between them hold one valid slot at each end and, in the middle, numbers outside 1 to 50, an
    // empty login and a key without an equals sign.
    std::vector<std::string> lines = {
        "pw1=outside", "  [easylogin]  ", "id1 = Hero ", "pw1=secret", "  PW7 = x ", "pw2=", "id0=zero",
        "id51=far",    "id2=",            "id3",         "ID4=Mage",   " [Next]",    "id5=next", "[EASYLOGIN]",
        "id6=second",  "pw6=second",
    };
    EXPECT_EQ(find_easylogin_section(lines), (LineRange{2, 11}));
    EXPECT_EQ(account_manager_ids(lines), (std::vector<AccountSlot>{{1, "Hero"}, {4, "Mage"}}));

    std::span<const std::string> body(lines.begin() + 2, lines.begin() + 11);
    // The call takes its span by reference and moves it past the line it returned: nine lines
    // before, eight after. Repeated calls therefore walk through the section.
    EXPECT_EQ(next_account_manager_id(body), (AccountSlot{1, "Hero"}));
    EXPECT_EQ(body.size(), 8u);

    // Counts just the passwords that held something: pw1 and PW7, but not the already empty pw2.
    // The text up to the equals sign is kept, so the indent and case of PW7 survive.
    EXPECT_EQ(clear_saved_passwords(lines), 2u);
    EXPECT_EQ(lines[3], "pw1=");
    EXPECT_EQ(lines[4], "  PW7 =");
    EXPECT_EQ(lines[0], "pw1=outside");
    EXPECT_EQ(lines[15], "pw6=second");

    std::vector<std::string> no_section = {"[Other]", "pw1=x"};
    EXPECT_EQ(find_easylogin_section(no_section), std::nullopt);
    EXPECT_EQ(clear_saved_passwords(no_section), 0u);
    EXPECT_TRUE(account_manager_ids(no_section).empty());
}

struct SyncCase {
    const char* name;
    std::optional<std::string> live;   // system/AccountManager.ini before the run
    std::optional<std::string> state;  // account-sync.json before the run
    // No value means signed out, which is different from an empty list. With an empty list each
    // login in the file is foreign and gets reported; when signed out none is reported, though
    // saved passwords are still emptied.
    Logins logins;
    std::optional<std::string> live_after;
    std::vector<std::string> added;
    std::vector<std::string> unlinked;
    std::size_t erased = 0;
    std::optional<State> state_after;  // nothing: the file is as it was
};

TEST(AccountManagerSync, AccountSetsAndTheResultingFiles) {
    const std::string stable = crlf({"[EASYLOGIN]", "id1=Old", "id2=Mine"});
    // In the slot case, ids 1 and 3 are taken and id2 is empty, so "b" gets slot 2. The old id2,
    // pw2 and server2 lines are removed and a fresh block goes to the section's end. The live file
    // keeps the login's own spelling, while the sync state holds it in lower case, so comparisons
    // ignore case.
    const SyncCase cases[] = {
        {"a new file for one login", std::nullopt, std::nullopt, Logins{{"Hero"}},
         utf16(crlf({"[EASYLOGIN]", "id1=Hero", "pw1=", "server1=", "char1="})), {"Hero"}, {}, 0,
         State{{"hero"}, {}}},
        {"no file while signed out", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {}, 0, std::nullopt},
        {"no file and no game accounts", std::nullopt, std::nullopt, Logins(std::vector<std::string>{}), std::nullopt, {}, {}, 0,
         std::nullopt},
        {"the lowest free slot; stale lines of that number go",
         crlf({"[EASYLOGIN]", "id1=a", "pw1=", "id2=", "pw2=", "server2=old", "id3=c", "char3="}), std::nullopt,
         Logins{{"a", "c", "b"}},
         crlf({"[EASYLOGIN]", "id1=a", "pw1=", "id3=c", "char3=", "id2=b", "pw2=", "server2=", "char2="}), {"b"}, {},
         0, State{{"b"}, {}}},
        {"blank lines at the section's end go; the next section stays",
         crlf({"[EASYLOGIN]", "id1=a", "", "  ", "[Other]", "k=v"}), std::nullopt, Logins{{"a", "b"}},
         crlf({"[EASYLOGIN]", "id1=a", "id2=b", "pw2=", "server2=", "char2=", "[Other]", "k=v"}), {"b"}, {}, 0,
         State{{"b"}, {}}},
        {"a file without the section gets it at its end", crlf({"[General]", "x=1"}), std::nullopt, Logins{{"b"}},
         crlf({"[General]", "x=1", "[EASYLOGIN]", "id1=b", "pw1=", "server1=", "char1="}), {"b"}, {}, 0,
         State{{"b"}, {}}},
        {"LF line ends are rewritten with CR LF", "[EASYLOGIN]\nid1=a\npw1=\n", std::nullopt, Logins{{"a"}},
         crlf({"[EASYLOGIN]", "id1=a", "pw1="}), {}, {}, 0, std::nullopt},
        {"a UTF-8 byte-order mark is not written back", "\xEF\xBB\xBF" + crlf({"[EASYLOGIN]", "id1=a"}),
         std::nullopt, Logins{{"a"}}, crlf({"[EASYLOGIN]", "id1=a"}), {}, {}, 0, std::nullopt},
        {"a second mark does not hide the section: the saved password goes",
         "\xEF\xBB\xBF\xEF\xBB\xBF" + crlf({"[EASYLOGIN]", "id1=a", "pw1=secret"}), std::nullopt, std::nullopt,
         crlf({"[EASYLOGIN]", "id1=a", "pw1="}), {}, {}, 1, std::nullopt},
        {"a mark after the UTF-16 one does not hide the section",
         utf16("\xEF\xBB\xBF" + crlf({"[EASYLOGIN]", "id1=a", "pw1=secret"})), std::nullopt,
         std::nullopt, utf16(crlf({"[EASYLOGIN]", "id1=a", "pw1="})), {}, {}, 1, std::nullopt},
        {"a login present in another letter case", crlf({"[EASYLOGIN]", "id1=Hero"}), std::nullopt,
         Logins{{"HERO"}}, crlf({"[EASYLOGIN]", "id1=Hero"}), {}, {}, 0, std::nullopt},
        {"a login added once and removed by the player", crlf({"[EASYLOGIN]"}), serialize_state({{"hero"}, {}}),
         Logins{{"Hero"}}, crlf({"[EASYLOGIN]"}), {}, {}, 0, std::nullopt},
        {"a foreign login is reported; an own one never", stable, std::nullopt, Logins{{"MINE"}}, stable, {},
         {"Old"}, 0, State{{}, {"old"}}},
        {"a login reported before is not reported again", stable, serialize_state({{}, {"old"}}), Logins{{"mine"}},
         stable, {}, {}, 0, std::nullopt},
        {"two logins differing in case give one slot", crlf({"[EASYLOGIN]"}), std::nullopt, Logins{{"Hero", "hero"}},
         crlf({"[EASYLOGIN]", "id1=Hero", "pw1=", "server1=", "char1="}), {"Hero"}, {}, 0, State{{"hero"}, {}}},
        {"a login with a line break is never written", crlf({"[EASYLOGIN]"}), std::nullopt,
         Logins{{"evil\r\nid9=x", "bad\0x"s, "ok"}},
         crlf({"[EASYLOGIN]", "id1=ok", "pw1=", "server1=", "char1="}), {"ok"}, {}, 0, State{{"ok"}, {}}},
        {"passwords are emptied in the section only",
         utf16(crlf({"[EASYLOGIN]", "id1=a", "pw1=secret", "  PW7 = x ", "pw2=", "[Other]", "pw1=keep"})),
         std::nullopt, std::nullopt,
         utf16(crlf({"[EASYLOGIN]", "id1=a", "pw1=", "  PW7 =", "pw2=", "[Other]", "pw1=keep"})), {}, {}, 2,
         std::nullopt},
        {"an unreadable sync state counts as empty", crlf({"[EASYLOGIN]", "id1=Old"}), "not json", Logins(std::vector<std::string>{}),
         crlf({"[EASYLOGIN]", "id1=Old"}), {}, {"Old"}, 0, State{{}, {"old"}}},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, since the sync state on disk would otherwise carry added and
        // reported logins into the next case.
        GameFolder game;
        GameFolder::put(game.live(), c.live);
        GameFolder::put(game.state(), c.state);

        auto run = sync_account_manager(game.path(), c.logins);
        ASSERT_TRUE(run) << run.error().chain();
        EXPECT_EQ(run->added, c.added);
        EXPECT_EQ(run->unlinked, c.unlinked);
        EXPECT_EQ(run->erased, c.erased);
        EXPECT_EQ(GameFolder::get(game.live()), c.live_after);
        // Where no new state is expected, the file must still hold exactly what the row put there,
        // even "not json" text, or be absent if it was absent.
        EXPECT_EQ(GameFolder::get(game.state()), c.state_after ? std::optional<std::string>(serialize_state(*c.state_after)) : c.state);
        // The path function returns by value, so changing the extension affects a temporary. The
        // name checked is AccountManager.ini.tmp, which must not outlive a run.
        EXPECT_FALSE(fs::exists(game.live().replace_extension("ini.tmp")));
    }
}

TEST(AccountManagerSync, FirstSyncStateFileForm) {
    GameFolder game;
    ASSERT_TRUE(sync_account_manager(game.path(), Logins{{"Hero"}}));
    // The file is compared as text, so indentation, key order and the missing final line feed are
    // all fixed. The empty list is written out too.
    EXPECT_EQ(GameFolder::get(game.state()), "{\n  \"added\": [\n    \"hero\"\n  ],\n  \"offered\": []\n}");
}

TEST(AccountManagerSync, AFileAlreadyInFormIsNotWrittenAgain) {
    GameFolder game;
    GameFolder::put(game.live(), utf16(crlf({"[EASYLOGIN]", "id1=Old", "pw1=secret"})));
    // This run does all the work at once: it empties the password, adds "new" and reports "Old".
    // The second run below then has nothing left to change.
    auto first = sync_account_manager(game.path(), Logins{{"new"}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->unlinked, (std::vector<std::string>{"Old"}));

    int writes = 0;
    // The hook returns 0 and so lets the operations go on; it just counts those that create or
    // replace something. Reads are not counted, because the second run still has to read the files
    // to find that they are in form.
    ScopedFileFault count([&](FileOp op, const fs::path&) {
        if (op == FileOp::create || op == FileOp::rename || op == FileOp::create_dirs) ++writes;
        return 0;
    });
    auto second = sync_account_manager(game.path(), Logins{{"new"}});
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->added.empty());
    EXPECT_TRUE(second->unlinked.empty());
    EXPECT_EQ(second->erased, 0u);
    EXPECT_EQ(writes, 0);
}

TEST(AccountManagerSync, NoFreeSlotSkipsTheLoginWithoutRecordingIt) {
    GameFolder game;
    std::vector<std::string> logins;
    std::string file = "[EASYLOGIN]\r\n";
    // Fills slots 1 to 50, the whole range, with logins the player owns. None of them is foreign,
    // so no report can cause the state file to be written.
    for (int n = 1; n <= 50; ++n) {
        logins.push_back("u" + std::to_string(n));
        file += "id" + std::to_string(n) + "=u" + std::to_string(n) + "\r\n";
    }
    logins.push_back("late");
    GameFolder::put(game.live(), file);
    auto run = sync_account_manager(game.path(), logins);
    ASSERT_TRUE(run);
    // With no slot free, "late" is skipped without an error. It must not be recorded as added,
    // since a recorded login is taken for one the player removed and would not be offered a slot
    // once one is free.
    EXPECT_TRUE(run->added.empty());
    EXPECT_EQ(GameFolder::get(game.live()), file);
    EXPECT_FALSE(fs::exists(game.state()));
}

TEST(AccountManagerSync, TheBackupCopyLosesItsPasswordsToo) {
    GameFolder game;
    // The copy is UTF-16 while the live file is plain, so the test also shows that each file keeps
    // its own encoding when it is rewritten.
    const std::string copy = utf16(crlf({"[EASYLOGIN]", "id1=a", "pw1=old secret", "pw2=x"}));
    GameFolder::put(game.backup(), copy);
    GameFolder::put(game.live(), crlf({"[EASYLOGIN]", "id1=a", "pw1=secret"}));

    auto run = sync_account_manager(game.path(), std::nullopt);
    ASSERT_TRUE(run);
    // Two passwords in the copy and one in the live file. The count covers both, so it can be
    // larger than what the live file held.
    EXPECT_EQ(run->erased, 3u);
    EXPECT_EQ(GameFolder::get(game.backup()), utf16(crlf({"[EASYLOGIN]", "id1=a", "pw1=", "pw2="})));
    EXPECT_EQ(GameFolder::get(game.live()), crlf({"[EASYLOGIN]", "id1=a", "pw1="}));

    // Signed out without a live file: only the copy is cleaned.
    GameFolder bare;
    GameFolder::put(bare.backup(), copy);
    auto only_copy = sync_account_manager(bare.path(), Logins(std::vector<std::string>{}));
    ASSERT_TRUE(only_copy);
    EXPECT_EQ(only_copy->erased, 2u);
    // Listing all files shows that cleaning the copy created neither a live file nor a state file
    // and left no temporary file behind.
    EXPECT_EQ(bare.files(), (std::vector<fs::path>{"_launcher/state-backup/AccountManager.ini"}));
}

TEST(AccountManagerSync, ALiveFileThatCannotBeReadNowIsNotReplaced) {
    GameFolder game;
    const std::string held = crlf({"[EASYLOGIN]", "id1=Main", "pw1=secret"});
    GameFolder::put(game.live(), held);
    // Fails reads of the live file and nothing else. A file that exists but cannot be read must
    // not be treated as missing: a new file holding just "Hero" would then replace the player's
    // "Main" entry.
    ScopedFileFault locked([&](FileOp op, const fs::path& p) { return op == FileOp::read && p == game.live() ? EACCES : 0; });
    auto run = sync_account_manager(game.path(), Logins{{"Hero"}});
    // The run still counts as successful. It leaves the live file alone and records nothing, so a
    // later run can add the login once the file is readable.
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->added.empty());
    EXPECT_EQ(GameFolder::get(game.live()), held);
    EXPECT_FALSE(fs::exists(game.state()));
}

TEST(AccountManagerSync, ErrorTexts) {
    const auto live_tmp = [](const GameFolder& g) { return fs::path(g.live()).replace_extension("ini.tmp"); };
    const std::string no_space = ": на диске нет места / no space left on the disk";
    struct Case {
        const char* name;
        // The folder is passed in because each case gets a new one inside the loop, so its paths
        // are not known while the table is being built.
        std::function<int(FileOp, const fs::path&, const GameFolder&)> fault;
        std::function<std::string(const GameFolder&)> text;
        bool live_written;
    };
    // Each row fails one step, and the message names that step and its path. When the sync state
    // fails, the text speaks of writing the final path although the rename was what failed. It is
    // also the one row where the live file is already in place.
    const Case cases[] = {
        {"the backup copy cannot be replaced",
         [](FileOp op, const fs::path& p, const GameFolder& g) {
             return op == FileOp::rename && p == g.backup() ? ENOSPC : 0;
         },
         [&](const GameFolder& g) { return "замена " + g.backup().string() + no_space; }, false},
        {"the live file's temporary file cannot be written",
         [&](FileOp op, const fs::path& p, const GameFolder& g) {
             return op == FileOp::write && p == live_tmp(g) ? ENOSPC : 0;
         },
         [&](const GameFolder& g) { return "запись " + live_tmp(g).string() + no_space; }, false},
        {"the live file cannot be replaced",
         [](FileOp op, const fs::path& p, const GameFolder& g) {
             return op == FileOp::rename && p == g.live() ? ENOSPC : 0;
         },
         [&](const GameFolder& g) { return "замена " + g.live().string() + no_space; }, false},
        {"the system folder cannot be made",
         [](FileOp op, const fs::path&, const GameFolder&) { return op == FileOp::create_dirs ? ENOSPC : 0; },
         [&](const GameFolder& g) { return "создание " + (g.path() / "system").string() + no_space; }, false},
        {"the sync state cannot be written",
         [](FileOp op, const fs::path& p, const GameFolder& g) {
             return op == FileOp::rename && p == g.state() ? ENOSPC : 0;
         },
         [&](const GameFolder& g) { return "запись " + g.state().string() + no_space; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game;
        // Gives the copy a password, so that the run has a reason to replace it. Without one the
        // first row's fault would not be met and the run would not fail there.
        GameFolder::put(game.backup(), crlf({"[EASYLOGIN]", "pw1=x"}));
        {
            ScopedFileFault fault([&](FileOp op, const fs::path& p) { return c.fault(op, p, game); });
            auto run = sync_account_manager(game.path(), Logins{{"Hero"}});
            ASSERT_FALSE(run);
            EXPECT_EQ(run.error().display(), c.text(game));
        }
        // The order of writing shows here: the state follows the live file. Were the state written
        // first and the live file then failed, "Hero" would be recorded as added without being
        // there, and later runs would skip it.
        EXPECT_EQ(fs::exists(game.live()), c.live_written);
        EXPECT_FALSE(fs::exists(game.state()));
        // A failed write or rename must also clear away the temporary file it was working on.
        EXPECT_FALSE(fs::exists(live_tmp(game)));
    }
}

TEST(AccountManagerSync, TheStepLogsCountsAndFailuresButNeverFails) {
    testing::CapturedLog log;
    GameFolder game;
    GameFolder::put(game.live(), crlf({"[EASYLOGIN]", "id1=Old", "pw1=secret"}));
    // The step returns the foreign logins and puts the counts in the log. Here one password is
    // emptied and "Hero" is added, which gives the first expected line.
    EXPECT_EQ(sync_account_manager_step(game.path(), Logins{{"Hero"}}), (std::vector<std::string>{"Old"}));
    EXPECT_TRUE(sync_account_manager_step(game.path(), Logins{{"Hero"}}).empty());  // nothing new: no line

    GameFolder broken;
    GameFolder::put(broken.live(), crlf({"[EASYLOGIN]", "id1=Old"}));
    {
        ScopedFileFault fault([&](FileOp op, const fs::path& p) {
            return op == FileOp::rename && p == broken.live() ? ENOSPC : 0;
        });
        // The failure turns into a log line and an empty list. "Old" is foreign here as well, but
        // it is not returned when the run fails, and since the state is not written it can still
        // be reported later.
        EXPECT_TRUE(sync_account_manager_step(broken.path(), Logins{{"Hero"}}).empty());
    }
    // Exactly two lines for three calls: the counts of the first run and the error of the broken
    // folder. The repeated run in between changed nothing and so stayed silent.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "менеджер аккаунтов игры: паролей стёрто 1, логинов добавлено 1",
                                  "менеджер аккаунтов игры: замена " + broken.live().string() +
                                      ": на диске нет места / no space left on the disk",
                              }));
}

}  // namespace
}  // namespace vy
