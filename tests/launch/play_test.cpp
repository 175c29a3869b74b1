#include "src/launch/play.h"

#include "records/command_results.h"
#include "records/compact_json.h"
#include "records/game_manifest.h"
#include "manifest/hashing.h"
#include "records/hex.h"
#include "src/core/endpoints.h"
#include "src/launch/integrity_report.h"
#include "src/app/app_state.h"
#include "src/updates/installed_manifest.h"
#include "src/launch/launch_sign_in.h"
#include "src/identity/saved_accounts.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/signing_key.h"
#include "tests/fixtures/secret_service_session.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/test_cdn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using testing::TestSite;
using Json = nlohmann::json;
using Texts = std::vector<std::string>;

const std::string stub = VY_GAME_STUB;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool contains(const Texts& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The launcher's clock, except that the ticket wipe's 90 s sleep lasts until the test lets it end, so the
// launch file can be read before the wipe cuts it.
class WipeHoldingClock final : public Clock {
public:
    explicit WipeHoldingClock(std::shared_ptr<testing::ManualClock> inner) : inner_(std::move(inner)) {}
    std::chrono::steady_clock::time_point now() const override { return inner_->now(); }
    std::chrono::system_clock::time_point wall_now() const override { return inner_->wall_now(); }
    void sleep_for(std::chrono::milliseconds duration) override {
        if (duration == ticket_wipe_delay) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [&] { return free_; });
        }
        inner_->sleep_for(duration);
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            free_ = true;
        }
        released_.notify_all();
    }

private:
    std::shared_ptr<testing::ManualClock> inner_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

// A signed-in launcher whose site and CDN share one authority; the client folder holds one game file, the
// stub as system/Vy.exe and a plain vy.ini.
class Play : public ::testing::Test {
protected:
    void SetUp() override {
        process_last_launch()->set(std::nullopt);
        s_.state->clock = clock_;
        // The games of a test's launches keep running: room for more than one.
        s_.site.count_as_attested();
        cdn_.add_file("data/a.txt", "alpha");
        cdn_.publish();
        fs::create_directories(install_ / "data");
        std::ofstream(install_ / "data" / "a.txt", std::ios::binary) << "alpha";
        testing::place_stub(stub, install_ / "system" / "Vy.exe");
        std::ofstream(install_ / "system" / "vy.ini", std::ios::binary) << "[Auth]\r\nCmdLineLogin=false\r\n";

        Endpoints& e = s_.state->endpoints;
        e.default_manifest_url = cdn_.manifest_url();
        e.manifest_mirror_urls = {};
        e.launcher_release_url = cdn_.launcher_json_url();
        e.manifest_public_key = testing::base64_encode(
            std::string(reinterpret_cast<const char*>(key_.public_key().data()), key_.public_key().size()));
        s_.state->launcher_config.with([&](LauncherConfig& c) {
            c.install_dir = install_.string();
            c.manifest_url = cdn_.manifest_url();
        });
    }
    void TearDown() override {
        clock_->release();
        // A game that a failed check left unrecorded.
        if (auto fields = testing::read_stub_record(install_ / "system" / "launch-record"); fields && !fields->empty())
            games_.push_back(std::stoi((*fields)[0]));
        for (int pid : games_) ::kill(pid, SIGTERM);
    }

    testing::Answer play(Json args = Json::object()) { return s_.call("play", std::move(args)); }

    // The started game's arguments; the game is ended at the end of the test.
    std::optional<Texts> game_args() {
        const auto fields = testing::await_stub_record(install_ / "system" / "launch-record");
        if (!fields || fields->size() < 2) return std::nullopt;
        games_.push_back(std::stoi((*fields)[0]));
        return Texts(fields->begin() + 2, fields->end());
    }
    std::string launch_file() { return read_text(install_ / "system" / "vellmora.ini"); }

    testing::CapturedLog log_;
    testing::SiteState s_;
    testing::SigningKey key_;
    testing::TestCdn cdn_{key_, &s_.site.server()};
    fs::path install_ = s_.dir / "Client";
    std::shared_ptr<WipeHoldingClock> clock_ = std::make_shared<WipeHoldingClock>(s_.clock);
    std::vector<int> games_;
};

const PlayResult launched_plain{true, {}, {}, {}, false, false, false};

TEST_F(Play, SignedInWithAChosenAccountStartsTheGameWithAOneTimeToken) {
    s_.sign_in();
    s_.site.add_game_account("hero1", "pw1", true);
    s_.site.add_game_account("alt2", "pw2", false);
    s_.site.add_game_account("spare3", "pw3", false);
    s_.site.set_ticket_time("hero1", 1700000000);
    ASSERT_TRUE(store_saved_account(s_.store, s_.state->saved_password_folder, "hero1", "pw1"));
    ASSERT_TRUE(store_saved_account(s_.store, s_.state->saved_password_folder, "alt2", "wrong"));
    ASSERT_TRUE(store_saved_account(s_.store, s_.state->saved_password_folder, "spare3", "pw3"));
    s_.site.set_game_token("T-00112233445566");

    const auto answer = play({{"account", "hero1"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"({"launched":true,"bad":[],"unlinked_accounts":[],"rejected_saved":[],"signed_out":false,)"
                           R"("pass_fallback":false,"update_available":false})");

    // Only the chosen saved account is sent for a ticket; the game token signs the window in.
    const auto ticket_requests = s_.site.requests("/login-tickets");
    ASSERT_EQ(ticket_requests.size(), 1u);
    EXPECT_EQ(ticket_requests[0].body, R"({"saved":[{"login":"hero1","password":"pw1"}]})");
    const auto token_requests = s_.site.requests("/generate-token");
    ASSERT_EQ(token_requests.size(), 1u);
    EXPECT_EQ(Json::parse(token_requests[0].body).at("account"), "hero1");

    const auto args = game_args();
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (Texts{"ACCOUNT=hero1", "PASSWORD=T-00112233445566"}));
    EXPECT_EQ(s_.app.hides, 1);  // the window goes to the tray once the game runs
}

TEST_F(Play, SavedAccountsGetTicketsWhenNoneIsChosen) {
    s_.sign_in();
    s_.site.add_game_account("hero1", "pw1", true);
    s_.site.add_game_account("alt2", "pw2", false);
    ASSERT_TRUE(store_saved_account(s_.store, s_.state->saved_password_folder, "hero1", "pw1"));
    ASSERT_TRUE(store_saved_account(s_.store, s_.state->saved_password_folder, "alt2", "pw2"));
    ASSERT_TRUE(store_saved_account(s_.store, s_.state->saved_password_folder, "gone3", "pw3"));

    const auto answer = play();
    ASSERT_TRUE(answer.ok) << answer.json;
    const Json result = Json::parse(answer.json);
    EXPECT_TRUE(result.at("launched"));
    EXPECT_EQ(result.at("rejected_saved"), Json::array({"gone3"}));

    // One request with every saved account; the pass and both tickets are in the launch file.
    ASSERT_EQ(s_.site.requests("/login-tickets").size(), 1u);
    EXPECT_EQ(s_.site.requests("/generate-token").size(), 0u);
    const std::string file = launch_file();
    EXPECT_NE(file.find("[Launch]\r\nLang=en\r\nPass=LP1."), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nalt2=T-"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nhero1=T-"), std::string::npos) << file;
    EXPECT_EQ(file.find("gone3"), std::string::npos) << file;

    // 90 s after the launch the tickets are cut out; the pass stays.
    clock_->release();
    EXPECT_TRUE(testing::eventually([&] { return launch_file().ends_with("[Login]\r\n"); })) << launch_file();
    EXPECT_NE(launch_file().find("Pass=LP1."), std::string::npos);

    // No account chosen: no quick login, and the client is told so.
    const auto args = game_args();
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, Texts{});
    EXPECT_NE(read_text(install_ / "system" / "vy.ini").find("CmdLineLogin=false"), std::string::npos);
}

TEST_F(Play, SavedAccountNotLinkedToThePlayerLaunchesWithItsOwnTicket) {
    s_.sign_in();
    s_.site.add_game_account("alt2", "pw2", false);
    ASSERT_TRUE(store_saved_account(s_.store, s_.state->saved_password_folder, "alt2", "pw2"));

    const auto answer = play({{"account", "alt2"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(s_.site.requests("/generate-token").size(), 0u);
    const auto args = game_args();
    ASSERT_TRUE(args);
    ASSERT_EQ(args->size(), 2u);
    EXPECT_EQ((*args)[0], "ACCOUNT=alt2");
    EXPECT_TRUE((*args)[1].starts_with("PASSWORD=T-"));
    // The ticket signs the window in; the account manager's section holds none.
    EXPECT_EQ(launch_file().find("alt2=T-"), std::string::npos);
    EXPECT_NE(read_text(install_ / "system" / "vy.ini").find("CmdLineLogin=true"), std::string::npos);
}

TEST_F(Play, WithoutSignInTheAnonymousPassIsUsedAndNothingElseAsked) {
    const auto answer = play({{"account", "hero1"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, compact_json(launched_plain));
    EXPECT_EQ(s_.site.requests("/launch-pass/anon").size(), 1u);
    EXPECT_EQ(s_.site.requests("/me").size(), 0u);
    EXPECT_EQ(s_.site.requests("/login-tickets").size(), 0u);
    EXPECT_EQ(s_.site.requests("/generate-token").size(), 0u);
    // Without an access token there is no key, so no integrity report.
    EXPECT_EQ(s_.site.requests("/integrity").size(), 0u);
    EXPECT_TRUE(contains(log_.messages(), "отчёт о целостности клиента не отправлен: нет входа в лаунчер"));
    EXPECT_NE(launch_file().find("Pass=LP1."), std::string::npos);
    const auto args = game_args();
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, Texts{});
}

TEST_F(Play, RefusedSessionIsForgottenAndTheLaunchGoesOnSignedOut) {
    s_.sign_in();
    s_.site.revoke_sessions();
    const auto answer = play();
    ASSERT_TRUE(answer.ok) << answer.json;
    const Json result = Json::parse(answer.json);
    EXPECT_TRUE(result.at("launched"));
    EXPECT_TRUE(result.at("signed_out"));
    EXPECT_FALSE(s_.state->session_token.copy());
    EXPECT_EQ(s_.site.requests("/launch-pass").size(), 0u);
    EXPECT_TRUE(game_args());
}

TEST_F(Play, SiteOutageEndsAfterFourTriesAndKeepsTheSession) {
    const std::string session = s_.sign_in();
    s_.state->access_cache.set(std::nullopt);
    for (int i = 0; i < 4; ++i) s_.site.script("/session/refresh", Reply::text(503, "down"));
    const auto start = s_.clock->now();
    const auto answer = play();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(testing::rejection_text(answer), sign_in_outage_text);
    EXPECT_EQ(s_.clock->now() - start, std::chrono::seconds(17));  // 2 + 5 + 10
    EXPECT_EQ(s_.state->session_token.copy(), session);
    EXPECT_EQ(s_.site.requests("/me").size(), 0u);
    EXPECT_FALSE(fs::exists(install_ / "system" / "vellmora.ini"));
}

TEST_F(Play, ProfileFailuresAreRetriedAndAPassRefusalFallsBack) {
    s_.sign_in();
    s_.site.script("/me", Reply::text(503, "not json"));
    s_.site.script("/me", Reply::json(404, R"({"ok":false})"));
    s_.site.script("/launch-pass", Reply::json(200, TestSite::ok_envelope(R"({"pass":"bad pass"})")));
    const auto answer = play();
    ASSERT_TRUE(answer.ok) << answer.json;
    const Json result = Json::parse(answer.json);
    EXPECT_TRUE(result.at("pass_fallback"));
    EXPECT_FALSE(result.at("signed_out"));
    EXPECT_EQ(s_.site.requests("/me").size(), 3u);
    const auto lines = log_.messages();
    EXPECT_TRUE(contains(lines, "профиль для запуска: сайт недоступен: HTTP 503"));
    EXPECT_TRUE(contains(lines, "профиль для запуска: HTTP 404"));
    EXPECT_TRUE(contains(lines, "пропуск ПК не выдан: неверный пропуск ПК"));
    // The refused pass: the anonymous one goes in, and tickets are not asked for.
    EXPECT_EQ(s_.site.requests("/launch-pass/anon").size(), 1u);
    EXPECT_EQ(s_.site.requests("/login-tickets").size(), 0u);
    EXPECT_TRUE(game_args());
}

// Every file under `folder` whose bytes hold `secret`.
Texts files_holding(const fs::path& folder, const std::string& secret) {
    Texts found;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file() && read_text(item.path()).find(secret) != std::string::npos)
            found.push_back(item.path().string());
    }
    return found;
}

// The digest the report must carry for these files, as they are on disk: "path\tsize\tsha256\n", sorted.
std::string digest_of(const fs::path& install, const Texts& paths) {
    Texts lines;
    for (const std::string& path : paths) {
        const std::string bytes = read_text(install / path);
        lines.push_back(path + "\t" + std::to_string(bytes.size()) + "\t" + sha256_hex(bytes) + "\n");
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line;
    return sha256_hex(text);
}

TEST_F(Play, SignedInLaunchReportsWhatTheCheckReadUnderAKeyTheSiteRebuilds) {
    // Both files critical: the check reads each whole, whatever the sample picks.
    cdn_.add_file("data/b.txt", "bravo");
    cdn_.manifest().critical = {"data/*"};
    cdn_.publish();
    std::ofstream(install_ / "data" / "b.txt", std::ios::binary) << "bravo";
    s_.sign_in();

    const auto wall_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(s_.clock->wall_now().time_since_epoch()).count();
    };
    const auto before = wall_ms();
    ASSERT_TRUE(play().ok);
    ASSERT_TRUE(game_args());
    fs::remove(install_ / "system" / "launch-record");

    // The site took it: the bearer is the token it issued, and the MAC held under the key it rebuilt.
    auto reports = s_.site.integrity_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].token, s_.site.issued_access_tokens().back());
    Json first = Json::parse(reports[0].body);
    EXPECT_EQ(first.at("manifest_version"), "1.0.0");
    EXPECT_TRUE(first.at("install_fingerprint").is_null());  // no installed-manifest record yet
    EXPECT_EQ(first.at("files_hashed"), 2);
    EXPECT_EQ(first.at("files_digest"), digest_of(install_, {"data/a.txt", "data/b.txt"}));
    EXPECT_EQ(first.at("launcher_version"), launcher_version);
    EXPECT_GE(first.at("launched_at").get<std::int64_t>(), before);
    EXPECT_LE(first.at("launched_at").get<std::int64_t>(), wall_ms());
    const std::string salt = first.at("salt");
    EXPECT_EQ(salt.size(), 32u);
    EXPECT_EQ(salt.find_first_not_of("0123456789abcdef"), std::string::npos) << salt;
    EXPECT_TRUE(contains(log_.messages(), "отчёт о целостности клиента: HTTP 200"));

    // Neither the token nor the key reaches the log or any file of the launcher or the client.
    const std::string key = testing::TestSite::integrity_key(reports[0].token, salt);
    ASSERT_EQ(key.size(), 32u);
    for (const std::string& secret : {reports[0].token, key, to_hex(key)}) {
        EXPECT_EQ(files_holding(s_.dir.path(), secret), Texts{});
        for (const std::string& line : log_.messages()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    // A changed file that the manifest now names: the next launch reports another digest, over what it read,
    // with the fingerprint of the record and a fresh salt.
    std::ofstream(install_ / "data" / "b.txt", std::ios::binary) << "bravo, changed";
    for (FileEntry& entry : cdn_.manifest().files) {
        if (entry.path != "data/b.txt") continue;
        entry.size = 14;
        entry.sha256 = sha256_hex(std::string("bravo, changed"));
    }
    cdn_.publish();
    s_.state->manifest_cache.set(std::nullopt);
    write_installed_manifest(install_, cdn_.manifest());
    ASSERT_TRUE(play().ok);
    ASSERT_TRUE(game_args());

    reports = s_.site.integrity_reports();
    ASSERT_EQ(reports.size(), 2u);
    const Json second = Json::parse(reports[1].body);
    EXPECT_EQ(second.at("files_digest"), digest_of(install_, {"data/a.txt", "data/b.txt"}));
    EXPECT_NE(second.at("files_digest"), first.at("files_digest"));
    EXPECT_EQ(second.at("install_fingerprint"), manifest_fingerprint(cdn_.manifest()));
    EXPECT_NE(second.at("salt"), first.at("salt"));
}

// The report waits at most its own limit and its outcome, whatever it is, is logged and ignored.
TEST_F(Play, IntegrityReportThatFailsOrStallsNeverStopsTheLaunch) {
    s_.sign_in();
    struct Case {
        const char* what;
        Reply reply;
        std::string logged;  // the start of the one log line
    };
    const std::vector<Case> cases = {
        {"server error", Reply::text(500, "boom"), "отчёт о целостности клиента: HTTP 500"},
        {"refused token", Reply::json(401, TestSite::error_envelope("unauthorized")),
         "отчёт о целостности клиента: HTTP 401"},
        {"never answered", Reply::json(200, "{}").with_delay(std::chrono::minutes(10)),
         "отчёт о целостности клиента не отправлен: "},
        // The status is all it reads: a body that never comes holds nothing up.
        {"body stalls", Reply::json(200, TestSite::ok_envelope("{}")).with_fault(Reply::Fault::stall_after_headers, 3),
         "отчёт о целостности клиента: HTTP 200"},
    };
    for (const Case& c : cases) {
        s_.site.script("/integrity", c.reply);
        // Every case's game keeps running: room for all of them.
        s_.site.script_api("GET", "/api/launcher/limits", Reply::json(200, R"({"max_clients":10})"));
        const std::size_t logged_before = log_.messages().size();
        const auto answer = play();
        ASSERT_TRUE(answer.ok) << c.what << ": " << answer.json;
        EXPECT_TRUE(Json::parse(answer.json).at("launched")) << c.what;
        ASSERT_TRUE(game_args()) << c.what;
        fs::remove(install_ / "system" / "launch-record");
        const auto lines = log_.messages();
        const auto report_lines =
            std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(logged_before), lines.end(),
                          [](const std::string& l) { return l.starts_with("отчёт о целостности"); });
        EXPECT_EQ(report_lines, 1) << c.what;
        EXPECT_TRUE(std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(logged_before), lines.end(),
                                [&](const std::string& l) { return l.starts_with(c.logged); }))
            << c.what;
    }
    EXPECT_EQ(s_.site.integrity_reports().size(), 0u);
}

TEST_F(Play, SecondPlayWhileOneRunsIsRefused) {
    ASSERT_TRUE(s_.state->launch_lock.try_acquire());
    const auto answer = play();
    s_.state->launch_lock.release();
    EXPECT_EQ(testing::rejection_text(answer), launch_busy_text);
    EXPECT_EQ(s_.site.request_count(), 0u);
    EXPECT_EQ(s_.app.hides, 0);  // a refused launch leaves the window where it is
    // Every refusal gives the lock back.
    EXPECT_TRUE(play().ok);
    EXPECT_TRUE(game_args());
}

TEST_F(Play, NewerLauncherReleaseBlocksEveryLaunch) {
    const std::string release = Json{
        {"version", "99.0.0"},
        {"exe_url", s_.site.base() + "/launcher/VyLauncher.exe"},
        {"sha256",
         std::string(64, 'a')}}.dump();
    cdn_.serve_launcher_json(release, key_.sign_base64(release));
    for (int i = 0; i < 2; ++i) {
        const auto answer = play();
        EXPECT_EQ(testing::rejection_text(answer),
                  "Сначала обновите лаунчер до версии 99.0.0. Запуск игры заблокирован до обновления лаунчера.");
    }
    // A description whose signature does not hold is no reason to refuse.
    cdn_.serve_launcher_json(R"({"version":"99.0.0"})", "bad signature");
    EXPECT_TRUE(play().ok);
    EXPECT_TRUE(game_args());
}

// A CDN that stops answering the release check holds a launch only for the gate's own time limit; the check
// then counts as failed and the launch goes on, every time.
TEST_F(Play, StalledReleaseCheckRunsOutOfTimeAndTheLaunchGoesOn) {
    s_.state->release_gate_limit = std::chrono::milliseconds(300);
    const std::string release = Json{
        {"version", "99.0.0"},
        {"exe_url", s_.site.base() + "/launcher/VyLauncher.exe"},
        {"sha256",
         std::string(64, 'a')}}.dump();
    const std::string json_path = testing::TestCdn::launcher_json_path;
    const std::string sig_path = json_path + ".sig";
    struct Case {
        const char* what;
        Reply description;
        Reply signature;
    };
    const std::vector<Case> cases = {
        {"description stalls after its headers",
         Reply::json(200, release).with_fault(Reply::Fault::stall_after_headers, 5),
         Reply::text(200, key_.sign_base64(release))},
        {"description never answered", Reply::json(200, release).with_delay(std::chrono::minutes(10)),
         Reply::text(200, key_.sign_base64(release))},
        {"signature never answered", Reply::json(200, release),
         Reply::text(200, key_.sign_base64(release)).with_delay(std::chrono::minutes(10))},
    };
    for (const Case& c : cases) {
        cdn_.server().on("GET", json_path, c.description);
        cdn_.server().on("GET", sig_path, c.signature);
        fs::remove(install_ / "system" / "launch-record");
        const auto answer = play();
        ASSERT_TRUE(answer.ok) << c.what << ": " << answer.json;
        EXPECT_TRUE(game_args()) << c.what;
    }
}

TEST_F(Play, WindowLimitFromTheSiteOrTheConfiguration) {
    struct Case {
        Reply limits;
        std::uint64_t configured;
        bool launches;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {Reply::text(404, "<h1>Not Found</h1>", "text/html"), 0, false, window_limit_text(0, 0)},
        {Reply::json(200, R"({"max_clients":"x"})"), 0, false, window_limit_text(0, 0)},
        {Reply::json(200, R"({"max_clients":0})"), 0, true, ""},
    };
    for (const Case& c : cases) {
        s_.state->launcher_config.with([&](LauncherConfig& cfg) { cfg.max_clients = c.configured; });
        s_.site.script_api("GET", "/api/launcher/limits", c.limits);
        const auto answer = play();
        if (c.launches) {
            ASSERT_TRUE(answer.ok) << answer.json;
            ASSERT_TRUE(game_args());
            fs::remove(install_ / "system" / "launch-record");
        } else {
            EXPECT_EQ(testing::rejection_text(answer), c.refusal);
        }
    }
    EXPECT_EQ(window_limit_text(2, 2),
              "Открыто максимум окон (2 из 2). Закройте лишнее окно игры, чтобы запустить ещё. / All game windows "
              "are open (2 of 2). Close one to launch another.");

    // One game now runs from the folder: a limit of 1 refuses the next, a limit of 2 lets it start.
    s_.site.script_api("GET", "/api/launcher/limits", Reply::json(200, R"({"max_clients":1})"));
    EXPECT_EQ(testing::rejection_text(play()), window_limit_text(1, 1));
    s_.site.script_api("GET", "/api/launcher/limits", Reply::json(200, R"({"max_clients":2})"));
    ASSERT_TRUE(play().ok);
    EXPECT_TRUE(game_args());
}

TEST_F(Play, BrokenFilesAnswerTheListWithoutLaunching) {
    std::ofstream(install_ / "data" / "a.txt", std::ios::binary) << "broken";
    const auto answer = play();
    ASSERT_TRUE(answer.ok) << answer.json;
    // No installed-manifest record: an update is out.
    EXPECT_EQ(answer.json, compact_json(PlayResult{false, {"data/a.txt"}, {}, {}, false, false, true}));
    EXPECT_FALSE(fs::exists(install_ / "system" / "launch-record"));
    EXPECT_FALSE(fs::exists(install_ / "system" / "vellmora.ini"));
    EXPECT_FALSE(process_last_launch()->copy());

    // With the installed-manifest record of the fetched manifest no update is out.
    const auto manifest = s_.state->manifest_cache.copy();
    ASSERT_TRUE(manifest);
    write_installed_manifest(install_, *manifest);
    EXPECT_EQ(play().json, compact_json(PlayResult{false, {"data/a.txt"}, {}, {}, false, false, false}));
}

TEST_F(Play, FailedAutologinSwitchRefusesTheStartAfterTheFilesAreWritten) {
    fs::remove(install_ / "system" / "vy.ini");
    const auto answer = play();
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(testing::rejection_text(answer).starts_with("Чтение vy.ini / Reading vy.ini")) << answer.json;
    EXPECT_TRUE(fs::exists(install_ / "system" / "vellmora.ini"));
    EXPECT_FALSE(process_last_launch()->copy());
}

// The launch that wrote the launch file last owns the wipe: a later launch that writes its tickets and then
// fails leaves none of them behind, although the earlier launch's wipe no longer touches the newer file.
TEST_F(Play, ALaunchThatFailsAfterWritingItsTicketsWipesThem) {
    s_.sign_in();
    s_.site.add_game_account("hero1", "pw1", true);
    ASSERT_TRUE(store_saved_account(s_.store, s_.state->saved_password_folder, "hero1", "pw1"));
    ASSERT_TRUE(play().ok);
    ASSERT_TRUE(game_args());
    ASSERT_NE(launch_file().find("\r\nhero1=T-"), std::string::npos) << launch_file();

    fs::remove(install_ / "system" / "vy.ini");
    const auto failed = play();
    ASSERT_FALSE(failed.ok);
    EXPECT_TRUE(testing::rejection_text(failed).starts_with("Чтение vy.ini")) << failed.json;
    EXPECT_EQ(s_.site.requests("/login-tickets").size(), 2u);
    EXPECT_TRUE(launch_file().ends_with("[Login]\r\n")) << launch_file();
    // The first launch's wipe, once due, finds nothing left to do either.
    clock_->release();
    EXPECT_TRUE(testing::eventually([&] { return launch_file().ends_with("[Login]\r\n"); })) << launch_file();
    EXPECT_NE(launch_file().find("Pass="), std::string::npos);
}

TEST_F(Play, PausesUntilThePreviousWindowHasReadItsFiles) {
    const auto start = s_.clock->now();
    process_last_launch()->set(start - std::chrono::milliseconds(5300));
    const auto answer = play();
    ASSERT_TRUE(answer.ok) << answer.json;
    // Only the first pause waited: 14.7 s, logged with the fraction dropped.
    EXPECT_EQ(process_last_launch()->copy(), start + std::chrono::milliseconds(14700));
    const auto lines = log_.messages();
    EXPECT_TRUE(contains(lines, "ждём 14 с, пока прошлое окно прочитает настройки"));
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("пропуск") != l.npos && l.starts_with("ждём");
    }));
    EXPECT_TRUE(game_args());
}

// A desktop session whose bus has no Secret Service: the session and the saved passwords both fall back to
// owner-only files in the launcher's folder.
class PlayWithoutKeyring : public Play {
protected:
    void SetUp() override {
        if (!testing::alone_in_process()) GTEST_SKIP() << "ran in a process of its own";
        if (auto missing = testing::SecretServiceSession::missing_programs(); !missing.empty()) {
            GTEST_SKIP() << "no D-Bus on this machine (missing " << missing << ")";
        }
        ASSERT_EQ(bus_.start(/*with_keyring=*/false), "");
        Play::SetUp();
        s_.state->credentials = &platform::system_credential_store();
    }

    testing::SecretServiceSession bus_;
};

TEST_F(PlayWithoutKeyring, SavedPasswordIsKeptOwnerOnlyReadForTheLaunchAndRemovedWithoutAWordInTheLog) {
    const std::string password = "Sekret-7f3a9";
    s_.sign_in();
    ASSERT_TRUE(s_.state->session_token.copy());
    s_.site.add_game_account("hero1", password, true);
    s_.site.set_game_token("T-00112233445566");

    const auto saved = s_.call("saved_account_save", {{"login", " Hero1 "}, {"password", password}});
    ASSERT_TRUE(saved.ok) << saved.json;
    const fs::path folder = s_.state->saved_password_folder;
    EXPECT_EQ(folder.parent_path(), s_.state->session_path.parent_path());
    const auto mode = [](const fs::path& p) {
        struct stat st = {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
    };
    EXPECT_EQ(mode(folder / "hero1"), 0600u);
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no temporary left
    EXPECT_EQ(s_.call("saved_accounts_list").json, R"(["hero1"])");

    const auto answer = play({{"account", "hero1"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    const auto tickets = s_.site.requests("/login-tickets");
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].body, R"({"saved":[{"login":"hero1","password":")" + password + R"("}]})");
    ASSERT_TRUE(game_args());

    EXPECT_EQ(s_.call("saved_account_remove", {{"login", "HERO1"}}).json, "null");
    EXPECT_FALSE(fs::exists(folder / "hero1"));
    EXPECT_EQ(s_.call("saved_accounts_list").json, "[]");
    // What the player reads of the refusal is in words: no status code, no service's English.
    EXPECT_EQ(testing::rejection_text(s_.call("saved_account_remove", {{"login", "hero1"}})),
              "Хранилище паролей: служба паролей рабочего стола не отвечает");

    const auto lines = log_.messages();
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_EQ(line.find(password), std::string::npos) << line;
}

TEST(LaunchGapWait, TwentySecondsFromTheLastLaunch) {
    using std::chrono::milliseconds;
    const std::chrono::steady_clock::time_point t{std::chrono::hours(5)};
    EXPECT_EQ(launch_gap_wait(std::nullopt, t), milliseconds(0));
    EXPECT_EQ(launch_gap_wait(t, t), milliseconds(20000));
    EXPECT_EQ(launch_gap_wait(t, t + milliseconds(5300)), milliseconds(14700));
    EXPECT_EQ(launch_gap_wait(t, t + std::chrono::nanoseconds(1)), std::chrono::nanoseconds(19'999'999'999));
    EXPECT_EQ(launch_gap_wait(t, t + milliseconds(20000)), milliseconds(0));
    EXPECT_EQ(launch_gap_wait(t, t - milliseconds(1)), milliseconds(20000));  // a clock behind the launch
}

}  // namespace
}  // namespace vy
