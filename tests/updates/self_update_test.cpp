/*
 * Drives the launcher's self-update from end to end against a local CDN: version parsing and
 * comparison, the signed release description, the download, the swap of the executable and the
 * restart. Plain tests cover the helper functions, while a fixture gives the rest a launcher
 * state, a copied program in its own folder and routes that a test can override to make one step
 * fail. The usual order is to make the state, install the program, serve a release and then check
 * or apply. Results are read from the returned error or mark, the files on disk, the recorded
 * progress events and the list of restarted paths.
 */
#include "src/updates/self_update.h"

#include "manifest/hashing.h"
#include "platform/file_ops.h"
#include "src/net/failure_mark.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/child_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sys/wait.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using testing::CdnCommandTest;
using testing::ChildProcess;

// The largest value a version part can hold: a part written as this number is kept, and one
// greater by one no longer fits and reads as 0.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Each of the first three dot-separated parts is read on its own, so a bad part turns into 0
// without spoiling its neighbours: "++1.2" gives 0, 2, 0. Blanks around a part and a single
// leading plus are accepted, missing or empty parts are 0, and a fourth part is ignored. A suffix
// spoils its whole part, so "0.15.12-rc1" reads as 0.15.0 rather than 0.15.12.
TEST(ParseVersion, ReadsThreeNumbersAndZeroForAnythingElse) {
    struct Case {
        const char* text;
        VersionTriple expected;
    } cases[] = {
        {"0.15.11", {0, 15, 11}},
        {" 0.16 ", {0, 16, 0}},
        {"0.15.11.7", {0, 15, 11}},
        {"0.15.12-rc1", {0, 15, 0}},
        {"v1.0.0", {0, 0, 0}},
        {"+1.+2.+3", {1, 2, 3}},
        {"++1.2", {0, 2, 0}},
        {"+.1.-2", {0, 1, 0}},
        {"1. 2 .3", {1, 2, 3}},
        {"1..3", {1, 0, 3}},
        {"18446744073709551615.1", {u64_max, 1, 0}},
        {"18446744073709551616.1", {0, 1, 0}},
        {"", {0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
}

TEST(CompareVersions, OnlyAGreaterTripleIsNewer) {
    EXPECT_TRUE(compare_versions("0.15.12", "0.15.11"));
    EXPECT_TRUE(compare_versions("1.0", "0.99.99"));
    EXPECT_TRUE(compare_versions("0.16", "0.15.11"));
    EXPECT_FALSE(compare_versions("0.15.11", "0.15.11"));
    EXPECT_FALSE(compare_versions("0.15.11.7", "0.15.11"));
    EXPECT_FALSE(compare_versions("0.15.10", "0.15.11"));
    EXPECT_FALSE(compare_versions("0.15.12-rc1", "0.15.11"));
}

TEST(ExeStemOrDefault, TheFileNameWithoutItsExtension) {
    EXPECT_EQ(exe_stem_or_default("/opt/vy/VyLauncher.exe"), "VyLauncher");
    EXPECT_EQ(exe_stem_or_default("/opt/vy/vy-launcher"), "vy-launcher");
    // A path that ends in a slash has no file name, so the default name is returned instead of an
    // empty string.
    EXPECT_EQ(exe_stem_or_default("/opt/vy/"), "vy-launcher");
    // The byte 0xFF cannot occur in UTF-8. It comes out as the three bytes of U+FFFD, which keeps
    // the result valid UTF-8.
    EXPECT_EQ(exe_stem_or_default(fs::path("/opt/vy/bad\xff.exe")), "bad\xEF\xBF\xBD");
}

// A script the launcher's new release consists of: it says who it is.
const std::string new_program = "#!/bin/sh\necho new launcher\n";

// Fixture for the tests that need a state, a CDN and a program on disk. A release check goes
// through the command or check_launcher_release, an update through apply(), and both read whatever
// the CDN routes and state_ hold at that moment, so a test arranges those first.
class SelfUpdateTest : public CdnCommandTest {
protected:
    SelfUpdateTest() : CdnCommandTest("self_update") {}
    // The local CDN is a trusted download host of this launcher.
    void make_state() {
        // The base has to run first, since the next line writes into the state through state_.
        CdnCommandTest::make_state();
        state_->endpoints.trusted_hosts.push_back("127.0.0.1");
    }
    void TearDown() override {
        // The hook is installed through a free function and so outlives the fixture object.
        // Clearing it first keeps an injected fault from reaching the base's teardown or the next
        // test.
        platform::set_file_fault_hook({});
        CdnCommandTest::TearDown();
    }

    // The "running" launcher: a copy of a small real program in a folder of its own.
    fs::path install_program() {
        fs::create_directories(folder_);
        // Overwriting lets a test call this again after an update has replaced the program, which
        // puts the old one back for the next round. A real executable is needed because one test
        // starts it with an argument of 30 seconds.
        fs::copy_file("/bin/sleep", program_, fs::copy_options::overwrite_existing);
        return program_;
    }
    Result<void> apply() {
        // The program's path is handed in as a callback, so the update works on the copy in
        // folder_ and not on the test binary that is actually running.
        return apply_launcher_update(*state_, app_, [this]() -> Result<fs::path> { return program_; });
    }
    std::string program_bytes() { return platform::read_file(program_).value(); }
    // Where the update keeps its download: beside the program and named after its stem. Being in
    // the same folder, it can take the program's place by a rename. Tests look here for leftovers
    // and aim file faults at this path.
    fs::path temp() const { return folder_ / "VyLauncher.update.tmp"; }

    // A description with these fields, signed, and an executable route serving `exe`.
    void serve_release(nlohmann::json description, std::string exe = new_program) {
        cdn_.server().on("GET", "/launcher/VyLauncher.exe", [exe = std::move(exe)](const testing::RecordedRequest& r) {
            return testing::serve_bytes(exe, r);
        });
        // Serialized once, so that the signature covers exactly the bytes that are served.
        const std::string body = description.dump();
        cdn_.serve_launcher_json(body, key_.sign_base64(body));
    }
    // Builds a consistent release: digest and size are both computed from `exe`, so a test that
    // wants a mismatch edits a field afterwards or serves other bytes.
    nlohmann::json description(const std::string& version, const std::string& exe = new_program) {
        return {{"version", version},
                {"exe_url", cdn_.url("/launcher/VyLauncher.exe")},
                {"sha256", sha256_hex(std::string_view(exe))},
                {"size", exe.size()}};
    }
    std::vector<nlohmann::json> progress_events() {
        std::vector<nlohmann::json> out;
        for (const auto& [name, payload] : events()) {
            // Other events are skipped, and the order of arrival is kept, so back() on the result
            // is the latest report.
            if (name == "update:progress") out.push_back(nlohmann::json::parse(payload));
        }
        return out;
    }

    // What the page is told of a failed release check (the command's rejection value), and the text the check
    // failed with, which the log keeps.
    std::pair<nlohmann::json, std::string> check_told() {
        // The check runs twice, first as the page's command for its answer and then directly for
        // the error's text. The CDN routes must therefore give the same outcome on both rounds.
        const auto answer = call("check_self_update");
        EXPECT_FALSE(answer.ok) << answer.json;
        auto checked = check_launcher_release(*state_);
        // Parsing without exceptions turns a malformed answer into a discarded value, which then
        // fails the caller's comparison instead of aborting the test. An unexpected success shows
        // up as an empty text.
        return {nlohmann::json::parse(answer.json, nullptr, false), checked ? "" : checked.error().display()};
    }

    // Members are initialized in order of declaration, after the base that provides dir_. The next
    // field is built from this one, so the two must not change places.
    fs::path folder_ = dir_ / "Launcher";
    fs::path program_ = folder_ / "VyLauncher.exe";
};

// The launcher under test is 0.15.11. A newer release is answered with its version exactly as
// published, blanks included, although the comparison ignores them. An equal or older one is a
// successful answer of null, not an error.
TEST_F(SelfUpdateTest, ChecksNewerSameAndOlderReleases) {
    make_state();
    struct Case {
        const char* version;
        const char* answer;
    } cases[] = {
        {"0.16.0", R"({"version":"0.16.0","current":"0.15.11"})"},
        {" 0.15.12 ", R"({"version":" 0.15.12 ","current":"0.15.11"})"},
        {"0.15.11", "null"},
        {"0.15.11.7", "null"},
        {"0.14.9", "null"},
    };
    for (const Case& c : cases) {
        cdn_.publish_launcher_release(c.version, new_program);
        const auto answer = call("check_self_update");
        EXPECT_TRUE(answer.ok) << c.version << ": " << answer.json;
        EXPECT_EQ(answer.json, c.answer) << c.version;
    }
    // Both files are asked for past any cache.
    std::size_t asked = 0;
    for (const auto& r : cdn_.server().requests()) {
        // The prefix matches the description as well as its signature, launcher.json.sig.
        if (!r.path.starts_with("/launcher/launcher.json")) continue;
        ++asked;
        EXPECT_TRUE(r.query.starts_with("_=")) << r.target;
    }
    // Five cases, one check each, two files per check: 5 × 2 = 10.
    EXPECT_EQ(asked, 10u);
}

// The signature is judged before the content: a body that is neither signed by the expected key
// nor valid JSON is reported as unsigned. With a good signature, each later defect in the JSON,
// the download address or the digest is reported as invalid. The digest must be 64 lower-case
// hexadecimal digits.
TEST_F(SelfUpdateTest, RefusesDescriptionsThatAreNotSignedOrNotSound) {
    make_state();
    // A second key pair, whose signature is well formed but does not belong to the key the CDN
    // signs with.
    const testing::SigningKey stranger;
    // Starts from a sound description and changes one field, so that the edited field alone can be
    // the reason for the refusal.
    const auto described = [&](auto edit) {
        nlohmann::json d = description("0.16.0");
        edit(d);
        return d.dump();
    };
    const nlohmann::json unsigned_mark = {{"mark", "update_unsigned"}};
    const nlohmann::json invalid_mark = {{"mark", "update_invalid"}};
    struct Case {
        const char* name;
        std::string body;
        std::string signature;  // empty: signed with the CDN's key
        nlohmann::json mark;
        std::string expected;  // empty: any text of the signature's
    } cases[] = {
        {"foreign key, not JSON", "not json", stranger.sign_base64("not json"), unsigned_mark,
         "подпись launcher.json неверна: неверная подпись манифеста"},
        {"signature not base64", "{}", "%%%", unsigned_mark, ""},
        {"signed, not JSON", "not json", "", invalid_mark, "launcher.json: неверный JSON"},
        {"no exe_url", R"({"version":"0.16.0","sha256":"x"})", "", invalid_mark, "launcher.json: неверный JSON"},
        {"plain http", described([&](auto& d) { d["exe_url"] = "http://localhost/launcher/VyLauncher.exe"; }), "",
         invalid_mark, "недоверенный источник обновления: http://localhost/launcher/VyLauncher.exe"},
        {"foreign host", described([&](auto& d) { d["exe_url"] = "https://evil.example/VyLauncher.exe"; }), "",
         invalid_mark, "недоверенный источник обновления: https://evil.example/VyLauncher.exe"},
        {"63 digits", described([&](auto& d) { d["sha256"] = std::string(63, 'a'); }), "", invalid_mark,
         "launcher.json: некорректный sha256"},
        {"letter g", described([&](auto& d) { d["sha256"] = std::string(63, 'a') + "g"; }), "", invalid_mark,
         "launcher.json: некорректный sha256"},
        // Compared as written with the download's lower-case digest, it could never match: refused before.
        {"upper case", described([&](auto& d) { d["sha256"] = std::string(64, 'A'); }), "", invalid_mark,
         "launcher.json: некорректный sha256"},
    };
    for (const Case& c : cases) {
        // An empty signature in the table stands for a correct one over this very body, which lets
        // the case get past the signature step to the check it is about.
        cdn_.serve_launcher_json(c.body, c.signature.empty() ? key_.sign_base64(c.body) : c.signature);
        const auto [answer, text] = check_told();
        EXPECT_EQ(answer, c.mark) << c.name;
        if (c.expected.empty()) {
            // Only the fixed prefix is compared here, as the rest of the text depends on how the
            // signature failed to decode.
            EXPECT_TRUE(text.starts_with("подпись launcher.json неверна: ")) << text;
        } else {
            EXPECT_EQ(text, c.expected) << c.name;
        }
    }
}

// The page is told the status the CDN refused with as a field of the answer, never inside a text.
TEST_F(SelfUpdateTest, MissingFilesOnTheCdnAnswerTheirStatusAsAField) {
    make_state();
    using Told = std::pair<nlohmann::json, std::string>;
    // Nothing published: the description itself is missing.
    EXPECT_EQ(check_told(), Told({{"mark", "update_refused"}, {"status", 404}}, "launcher.json: HTTP 404 Not Found"));
    // With the description now available, the failure moves on to the signature file. The error's
    // text has to name the file that was refused, while the mark carries the status alone.
    cdn_.server().on("GET", "/launcher/launcher.json", testing::Reply::json(200, "{}"));
    cdn_.server().on("GET", "/launcher/launcher.json.sig", testing::Reply::text(503, ""));
    EXPECT_EQ(check_told(),
              Told({{"mark", "update_refused"}, {"status", 503}}, "launcher.json.sig: HTTP 503 Service Unavailable"));
    // The status is 200 but the body breaks off after one byte. There is no refusing status to
    // report, so the mark has no status field and says unreachable.
    cdn_.server().on("GET", "/launcher/launcher.json.sig",
                     testing::Reply::text(200, "abc").with_fault(testing::Reply::Fault::drop_mid_body, 1));
    EXPECT_EQ(check_told(), Told({{"mark", "update_unreachable"}}, "чтение подписи"));
}

// An update that finds no newer release is an error, unlike a check, which answers null. It has to
// stop before the temporary file is created and before the first progress report.
TEST_F(SelfUpdateTest, NothingNewerCreatesNothing) {
    make_state();
    install_program();
    cdn_.publish_launcher_release("0.15.11", new_program);
    EXPECT_EQ(nlohmann::json::parse(call("apply_self_update").json), nlohmann::json({{"mark", "update_unavailable"}}));
    const auto applied = apply();
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().display(), "обновление недоступно");
    EXPECT_FALSE(fs::exists(temp()));
    EXPECT_TRUE(progress_events().empty());
}

TEST_F(SelfUpdateTest, ReplacesTheRunningProgramAndRestartsIt) {
    make_state();
    install_program();
    // The program is started from the very path that is about to be replaced. Linux refuses to
    // open a running executable for writing, so this succeeds only if the new file is put in place
    // by a rename and the old one is not overwritten.
    ChildProcess running({program_.string(), "30"}, {}, dir_.path());
    ASSERT_TRUE(running.started());
    // The CDN sends the download on within the trusted hosts: followed.
    auto moved = description("0.16.0");
    // The signed address differs from the one that finally serves the bytes, so the update
    // succeeds only by following the redirect.
    moved["exe_url"] = cdn_.url("/launcher/moved.exe");
    cdn_.server().on("GET", "/launcher/moved.exe",
                     testing::Reply::redirect(302, cdn_.url("/launcher/VyLauncher.exe")));
    serve_release(moved);

    const auto applied = apply();
    ASSERT_TRUE(applied) << applied.error().chain();

    EXPECT_EQ(program_bytes(), new_program);
    EXPECT_FALSE(fs::exists(temp()));
    ASSERT_EQ(app_.restarted, std::vector<fs::path>{program_});
    // The old process goes on running from the file it opened.
    EXPECT_EQ(::waitpid(running.pid(), nullptr, WNOHANG), 0);
    // What now lies at the path is the new release, and it runs.
    ChildProcess restarted({program_.string()}, {}, dir_.path());
    const auto result = restarted.wait(std::chrono::seconds(10));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "new launcher\n");

    const auto reports = progress_events();
    ASSERT_FALSE(reports.empty());
    // The closing report has done set and both byte counts equal to the program's 28 bytes, yet
    // files_done is still 0 of 1: done marks the end here, not the file count.
    const auto& last = reports.back();
    EXPECT_EQ(last["phase"], "download");
    EXPECT_EQ(last["current"], "Обновление лаунчера");
    EXPECT_EQ(last["processed"], new_program.size());
    EXPECT_EQ(last["total"], new_program.size());
    EXPECT_EQ(last["files_done"], 0);
    EXPECT_EQ(last["files_total"], 1);
    EXPECT_EQ(last["paused"], false);
    EXPECT_EQ(last["done"], true);
}

// The described size is only the progress total: a signed release whose size is off installs, since its
// digest holds.
TEST_F(SelfUpdateTest, AnInexactSizeInstallsWhenTheDigestHolds) {
    make_state();
    // The real program is 28 bytes long, so the sizes tried are 1, 27, 29 and 2^40. Even 28 bytes
    // against a described 1 stay within the download cap, which leaves the digest to decide.
    for (const std::uint64_t size : {std::uint64_t{1}, std::uint64_t{new_program.size() - 1},
                                     std::uint64_t{new_program.size() + 1}, std::uint64_t{1} << 40}) {
        install_program();
        auto d = description("0.16.0");
        d["size"] = size;
        serve_release(d);
        // The list of restarts grows across rounds. Emptying it makes the count of 1 below apply
        // to this size alone.
        app_.restarted.clear();
        const auto applied = apply();
        ASSERT_TRUE(applied) << "size " << size << ": " << applied.error().chain();
        EXPECT_EQ(program_bytes(), new_program) << "size " << size;
        EXPECT_EQ(app_.restarted.size(), 1u);
    }
}

TEST_F(SelfUpdateTest, ReportsEvery200MsWhileTheDownloadRunsAndEndsWithDone) {
    make_state();
    install_program();
    // A pause or a cancellation of game tasks does not touch the self-update.
    state_->task_control->paused.store(true);
    // The trailing # characters are a shell comment, so the padded script does the same as before
    // and is merely longer: 48 bytes instead of 28.
    const std::string exe = new_program + std::string(20, '#');
    nlohmann::json d = description("0.16.0", exe);
    // Without a size the update still goes ahead, and the total is reported as 0.
    d.erase("size");
    cdn_.server().on("GET", "/launcher/VyLauncher.exe", [exe](const testing::RecordedRequest& r) {
        // The slow body stretches the download over more than one reporting interval, so that
        // reports arrive before the closing one.
        return testing::serve_bytes(exe, r).dripping(4, std::chrono::milliseconds(60));
    });
    cdn_.serve_launcher_json(d.dump(), key_.sign_base64(d.dump()));

    ASSERT_TRUE(apply());
    const auto reports = progress_events();
    ASSERT_GE(reports.size(), 2u);
    // Stops before the last report, the one that must have done set.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i]["done"], false);
        EXPECT_EQ(reports[i]["paused"], false);
        EXPECT_EQ(reports[i]["total"], 0);  // no size in the description
        EXPECT_EQ(reports[i]["current"], "Обновление лаунчера");
    }
    EXPECT_EQ(reports.back()["done"], true);
    EXPECT_EQ(program_bytes(), exe);
}

TEST_F(SelfUpdateTest, ASecondUpdateWhileOneRunsIsRefused) {
    make_state();
    install_program();
    const std::string exe = new_program + std::string(20, '#');
    std::promise<void> requested;
    // The route is asked again by the update at the end of the test, and setting a promise twice
    // throws. The exchange gives true to the first request alone.
    std::atomic<bool> first_request{true};
    cdn_.server().on("GET", "/launcher/VyLauncher.exe", [&, exe](const testing::RecordedRequest& r) {
        if (first_request.exchange(false)) requested.set_value();
        return testing::serve_bytes(exe, r).dripping(4, std::chrono::milliseconds(100));
    });
    const std::string body = description("0.16.0", exe).dump();
    cdn_.serve_launcher_json(body, key_.sign_base64(body));

    auto first = std::async(std::launch::async, [this] { return apply(); });
    // Once the program has been requested, the first update is certain to be past its start and
    // still busy with the slow body. Calling apply() earlier could let the second one win the
    // race. The wait is bounded so that a stalled update fails the test.
    ASSERT_EQ(requested.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The first is downloading into the temporary file: the second touches nothing.
    const auto second = apply();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().display(), "Обновление лаунчера уже выполняется / Launcher update already in progress");
    // Waits for the first update to end. Its writes to the program and to the list of restarts
    // come before the reads below, so those need no further locking.
    ASSERT_TRUE(first.get());
    EXPECT_EQ(program_bytes(), exe);
    EXPECT_EQ(app_.restarted.size(), 1u);

    // Once it has ended, the next update may run.
    install_program();
    ASSERT_TRUE(apply());
    EXPECT_EQ(app_.restarted.size(), 2u);
}

TEST_F(SelfUpdateTest, ABadDownloadNeverReplacesTheProgram) {
    make_state();
    const std::string other = "#!/bin/sh\necho someone else\n";
    // One byte more than the cap allows for a described size of 10.
    const std::string endless(launcher_download_cap(10) + 1, 'x');
    struct Case {
        const char* name;
        nlohmann::json description;
        std::string served;
        const char* expected;
    } cases[] = {
        {"digest differs", description("0.16.0"), other,
         "контрольная сумма обновления не совпала — обновление отменено, текущая версия не тронута"},
        {"far longer than described, right digest",
         [&] {
             auto d = description("0.16.0", endless);
             // The digest still belongs to the oversized body, so the digest check would pass and
             // the size limit alone can refuse this download.
             d["size"] = 10;
             return d;
         }(),
         endless,
         "загрузка обновления намного больше заявленного размера — обновление отменено, текущая версия не тронута"},
    };
    for (const Case& c : cases) {
        install_program();
        const std::string before = program_bytes();
        // Forgets the reports of the previous case, so that the last one checked below belongs to
        // this download.
        clear_events();
        serve_release(c.description, c.served);
        const auto applied = apply();
        ASSERT_FALSE(applied) << c.name;
        EXPECT_EQ(applied.error().display(), c.expected) << c.name;
        EXPECT_EQ(program_bytes(), before) << c.name;
        EXPECT_FALSE(fs::exists(temp())) << c.name;
        EXPECT_TRUE(app_.restarted.empty());
        const auto reports = progress_events();
        ASSERT_FALSE(reports.empty()) << c.name;
        // A download that is refused still ends with a report that has done set: done means that
        // the download is over, not that it succeeded.
        EXPECT_EQ(reports.back()["done"], true) << c.name;
    }
}

TEST_F(SelfUpdateTest, DownloadFailuresRemoveTheTemporaryFile) {
    make_state();
    install_program();
    const std::string before = program_bytes();
    serve_release(description("0.16.0"));

    // Registering the route again replaces the reply set by serve_release, while the signed
    // description stays published.
    cdn_.server().on("GET", "/launcher/VyLauncher.exe", testing::Reply::text(404, "gone"));
    auto applied = apply();
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().display(), "обновление: HTTP 404 Not Found");
    EXPECT_FALSE(fs::exists(temp()));

    // Breaks off after 5 of the 28 bytes, when a part of the program may already have been written
    // to the temporary file.
    cdn_.server().on("GET", "/launcher/VyLauncher.exe",
                     testing::Reply::text(200, new_program).with_fault(testing::Reply::Fault::drop_mid_body, 5));
    applied = apply();
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().display(), "обрыв загрузки обновления");
    EXPECT_FALSE(fs::exists(temp()));

    // Nothing listens there: the text names the address as requested, cache-busting query included.
    nlohmann::json unreachable = description("0.16.0");
    // The address is https and its host is trusted, so it passes the source check and fails at the
    // connection. Trust goes by the host and not by the port.
    unreachable["exe_url"] = "https://127.0.0.1:1/launcher/VyLauncher.exe";
    cdn_.serve_launcher_json(unreachable.dump(), key_.sign_base64(unreachable.dump()));
    applied = apply();
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().display().starts_with("скачивание https://127.0.0.1:1/launcher/VyLauncher.exe?_="))
        << applied.error().display();
    EXPECT_FALSE(fs::exists(temp()));
    EXPECT_EQ(program_bytes(), before);
    EXPECT_EQ(progress_events().back()["done"], true);
}

// Every way the update fails that the player is told of is answered as its mark, with its fields, whatever
// step met it; the text stays the launcher's own, for the log.
TEST_F(SelfUpdateTest, EachFailureIsAnsweredAsTheMarkThePageTellsItBy) {
    make_state();
    const std::string other = "#!/bin/sh\necho someone else\n";
    const std::string endless(launcher_download_cap(10) + 1, 'x');
    // Builds a hook that fails one kind of operation on one path with the given errno value.
    // Returning 0 lets other operations through. The inner lambda copies its values, because the
    // parameters are gone by the time the hook runs.
    const auto on_file = [this](platform::FileOp failing, fs::path at, int code) {
        platform::set_file_fault_hook(
            [=](platform::FileOp op, const fs::path& path) { return op == failing && path == at ? code : 0; });
    };
    const auto serve_exe = [this](testing::Reply reply) { cdn_.server().on("GET", "/launcher/VyLauncher.exe", reply); };
    // An origin outside the trusted hosts (the same authority, under the name this launcher does not trust)
    // that serves the very program the description names.
    testing::TestHttpsServer elsewhere(&cdn_.server());
    elsewhere.on("GET", "/VyLauncher.exe",
                 [](const testing::RecordedRequest& r) { return testing::serve_bytes(new_program, r); });
    const std::string elsewhere_url = "https://localhost:" + std::to_string(elsewhere.port()) + "/VyLauncher.exe";
    const auto serve_edited = [this](const std::function<void(nlohmann::json&)>& edit) {
        nlohmann::json d = description("0.16.0");
        edit(d);
        serve_release(d);
    };
    // Each case changes one thing on top of a sound release and an installed program. An empty
    // `text` matches any error text, since every string starts with the empty one.
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* answer;
        std::string text;  // the start of the error's text
        bool told = false;  // the mark carries the error's text
    } cases[] = {
        {"the program refused", [&] { serve_exe(testing::Reply::text(404, "gone")); },
         R"({"mark":"update_refused","status":404})", "обновление: HTTP 404 Not Found"},
        {"the program refused, another status", [&] { serve_exe(testing::Reply::text(502, "")); },
         R"({"mark":"update_refused","status":502})", "обновление: HTTP 502 Bad Gateway"},
        {"the program broke off",
         [&] { serve_exe(testing::Reply::text(200, new_program).with_fault(testing::Reply::Fault::drop_mid_body, 5)); },
         R"({"mark":"update_broke_off"})", "обрыв загрузки обновления"},
        {"nobody serves the program",
         [&] { serve_edited([](auto& d) { d["exe_url"] = "https://127.0.0.1:1/launcher/VyLauncher.exe"; }); },
         R"({"mark":"update_unreachable"})", "скачивание https://127.0.0.1:1/launcher/VyLauncher.exe?_="},
        {"the description's signature", [&] { cdn_.serve_launcher_json(description("0.16.0").dump(), "%%%"); },
         R"({"mark":"update_unsigned"})", "подпись launcher.json неверна: "},
        {"a redirect off the trusted hosts",
         [&] {
             // Takes the redirect's target host off the trusted list. The removal lasts for the
             // cases that follow, as the state is shared by the whole table.
             std::erase(state_->endpoints.trusted_hosts, std::string("localhost"));
             serve_exe(testing::Reply::redirect(302, elsewhere_url));
         },
         R"({"mark":"update_invalid"})", "недоверенный источник обновления: " + elsewhere_url},
        {"a digest that is none", [&] { serve_edited([](auto& d) { d["sha256"] = "g"; }); },
         R"({"mark":"update_invalid"})", "launcher.json: некорректный sha256"},
        {"another program", [&] { serve_release(description("0.16.0"), other); }, R"({"mark":"update_mismatch"})",
         "контрольная сумма обновления не совпала"},
        {"far more bytes than described",
         [&] {
             auto d = description("0.16.0", endless);
             d["size"] = 10;
             serve_release(d, endless);
         },
         R"({"mark":"update_mismatch"})", "загрузка обновления намного больше заявленного размера"},
        // The launcher's own words go with this mark: the page shows them in Russian, folder and cause included.
        {"a folder that cannot be written", [&] { on_file(platform::FileOp::create, temp(), EACCES); },
         R"({"mark":"update_folder_unwritable"})",
         "нет прав на запись в папку лаунчера (" + program_.parent_path().string() +
             "). Переместите лаунчер в обычную папку (Загрузки, Рабочий стол, папка игры) и обновите снова. "
             "Причина: ",
         true},
        {"a full disk", [&] { on_file(platform::FileOp::write, temp(), ENOSPC); }, R"({"mark":"update_unwritable"})",
         ""},
        {"a download that cannot be read back", [&] { on_file(platform::FileOp::read, temp(), EIO); },
         R"({"mark":"update_unwritable"})", "хеширование скачанного обновления"},
        {"a program that cannot be replaced", [&] { on_file(platform::FileOp::rename, program_, EBUSY); },
         R"({"mark":"update_unwritable"})", "замена исполняемого файла"},
        {"nothing newer", [&] { cdn_.publish_launcher_release("0.15.11", new_program); },
         R"({"mark":"update_unavailable"})", "обновление недоступно"},
    };
    for (const auto& c : cases) {
        install_program();
        serve_release(description("0.16.0"));
        // Drops the fault of the previous case. This has to come before arrange(), which may
        // install a hook of its own.
        platform::set_file_fault_hook({});
        c.arrange();
        const auto applied = apply();
        ASSERT_FALSE(applied) << c.name;
        const auto mark = failure_mark(applied.error());
        ASSERT_TRUE(mark.has_value()) << c.name << ": " << applied.error().chain();
        nlohmann::json answer = nlohmann::json::parse(failure_mark_json(*mark));
        // The text is compared first and then removed, so that the remaining fields can be
        // compared exactly and an unexpected extra field fails the case.
        EXPECT_EQ(answer.value("text", ""), c.told ? applied.error().display() : "") << c.name;
        answer.erase("text");
        EXPECT_EQ(answer, nlohmann::json::parse(c.answer)) << c.name;
        EXPECT_TRUE(applied.error().display().starts_with(c.text)) << c.name << ": " << applied.error().display();
        EXPECT_TRUE(app_.restarted.empty()) << c.name;
        // Nothing half-done stays beside the program, but for a whole download that only could not take the
        // program's place: that one waits for the next try.
        if (std::string_view(c.name) != "a program that cannot be replaced") {
            // symlink_status looks at the entry itself, so even a dangling link left at this path
            // would be noticed.
            EXPECT_FALSE(fs::exists(fs::symlink_status(temp()))) << c.name;
        }
        // Clears the download that the failed replacement leaves behind, so that the next case
        // starts without it. Removing a file that is not there is no error.
        fs::remove(temp());
    }
    // The redirect has to be refused before the other host is contacted. Checking the error alone
    // would not show whether a request had gone out.
    EXPECT_TRUE(elsewhere.requests().empty()) << "the download went off the trusted hosts";
}

TEST_F(SelfUpdateTest, AFolderThatCannotBeWrittenIsFoundBeforeAnyDownload) {
    make_state();
    install_program();
    serve_release(description("0.16.0"));
    // Refuses the creation of the temporary file and nothing else, as a folder without write
    // permission would.
    platform::set_file_fault_hook([this](platform::FileOp op, const fs::path& path) {
        return op == platform::FileOp::create && path == temp() ? EACCES : 0;
    });
    const auto applied = apply();
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().display(),
              "нет прав на запись в папку лаунчера (" + folder_.string() +
                  "). Переместите лаунчер в обычную папку (Загрузки, Рабочий стол, папка игры) и обновите снова. "
                  "Причина: " +
                  platform::os_error_text(EACCES));
    // The description and its signature may be fetched, but no request for the program may be on
    // record: the temporary file is created before the download is asked for.
    for (const auto& r : cdn_.server().requests()) EXPECT_NE(r.path, "/launcher/VyLauncher.exe");
}

TEST_F(SelfUpdateTest, AFailedReplacementKeepsTheOldProgramAndTheDownload) {
    make_state();
    install_program();
    const std::string before = program_bytes();
    serve_release(description("0.16.0"));
    // The fault is matched on the program's path, the place the finished download is to be renamed
    // to. Everything up to that step succeeds.
    platform::set_file_fault_hook([this](platform::FileOp op, const fs::path& path) {
        return op == platform::FileOp::rename && path == program_ ? EBUSY : 0;
    });
    const auto applied = apply();
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().display(), "замена исполняемого файла");
    EXPECT_EQ(program_bytes(), before);
    // The temporary file holds the complete new program, unlike after a failed download, when it
    // is removed.
    EXPECT_EQ(platform::read_file(temp()).value(), new_program);
    EXPECT_TRUE(app_.restarted.empty());
    // When the replacement fails, no report with done is sent, although the download itself was
    // complete. A failed download, by contrast, does end with one.
    for (const auto& report : progress_events()) EXPECT_EQ(report["done"], false);
}

}  // namespace
}  // namespace vy
