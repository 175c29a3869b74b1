#include "src/launch/play.h"

#include "platform/game_process.h"
#include "records/command_results.h"
#include "records/compact_json.h"
#include "records/game_manifest.h"
#include "manifest/hashing.h"
#include "src/core/endpoints.h"
#include "src/launch/integrity_report.h"
#include "src/app/app_state.h"
#include "src/identity/device.h"
#include "src/identity/signed_text.h"
#include "src/updates/installed_manifest.h"
#include "src/launch/launch_sign_in.h"
#include "src/identity/saved_accounts.h"
#include "tests/fixtures/captured_log.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/held_reply_room.h"
#include "tests/fixtures/signing_key.h"
#include "tests/fixtures/secret_service_session.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/test_cdn.h"
#include "tests/fixtures/wipe_holding_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iostream>
#include <memory>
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

// A signed-in launcher whose site and CDN share one authority; the client folder holds one game file, the
// stub as system/Vy.exe (the manifest's program) and a plain vy.ini.
class Play : public ::testing::Test {
protected:
    void SetUp() override {
        process_last_launch()->set(std::nullopt);
        s_.state->clock = clock_;
        // The games of a test's launches keep running: room for more than one.
        s_.site.count_as_attested();
        cdn_.add_file("data/a.txt", "alpha").add_file("system/Vy.exe", read_text(stub));
        cdn_.publish();
        s_.site.know_manifest(cdn_.manifest());
        fs::create_directories(install_ / "data");
        std::ofstream(install_ / "data" / "a.txt", std::ios::binary) << "alpha";
        testing::place_stub(stub, install_ / "system" / "Vy.exe");
        std::ofstream(install_ / "system" / "vy.ini", std::ios::binary) << "[Auth]\r\nCmdLineLogin=false\r\n";

        testing::serve_client_from(*s_.state, cdn_, key_, install_);
    }
    void TearDown() override {
        // A report still on its way uses the site and the device key of this test.
        EXPECT_TRUE(testing::eventually([] { return integrity_reports_in_flight() == 0; }));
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
    std::shared_ptr<testing::WipeHoldingClock> clock_ = std::make_shared<testing::WipeHoldingClock>(s_.clock);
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
    EXPECT_FALSE(s_.state->session_token());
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
    EXPECT_EQ(testing::rejection_text(answer),
              "Сайт сейчас обновляется, вход в лаунчер сохранён. Нажмите «Играть» ещё раз через минуту. / The site is "
              "updating, your launcher login is kept. Press Play again in a minute.");
    EXPECT_EQ(s_.clock->now() - start, std::chrono::seconds(17));  // 2 + 5 + 10
    EXPECT_EQ(s_.state->session_token(), session);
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

// The launch's integrity report as it reached the site, and the one line the launcher logged for it.
struct SentReport {
    std::string body, signature, bearer;
};

class PlayReport : public Play {
protected:
    // A client whose manifest names enough files for a random pick.
    void SetUp() override {
        Play::SetUp();
        for (const char* name : {"b", "c", "d", "e", "f", "g"}) {
            const std::string path = std::string("data/") + name + ".txt";
            cdn_.add_file(path, std::string("file ") + name);
            std::ofstream(install_ / path, std::ios::binary) << "file " << name;
        }
        cdn_.publish();
        s_.site.know_manifest(cdn_.manifest());
    }

    // Plays, and waits for the report's one log line (the report runs on beside the launch).
    std::string play_and_report() {
        const std::size_t before = report_lines().size();
        const auto answer = play();
        EXPECT_TRUE(answer.ok) << answer.json;
        EXPECT_TRUE(game_args());
        fs::remove(install_ / "system" / "launch-record");
        EXPECT_TRUE(testing::eventually([&] { return report_lines().size() > before; }));
        const Texts lines = report_lines();
        return lines.size() > before ? lines[before] : std::string();
    }
    Texts report_lines() const {
        Texts lines;
        for (const std::string& line : log_.messages())
            if (line.starts_with("отчёт о целостности")) lines.push_back(line);
        return lines;
    }
    SentReport last_sent() const {
        const auto requests = s_.site.requests("/integrity");
        if (requests.empty()) return {};
        const auto& r = requests.back();
        return {r.body, r.header("X-Device-Signature").value_or(""), r.header("Authorization").value_or("")};
    }
    // Sends a report to the site as the launcher would; the reply's status.
    int post_report(const std::string& body, const std::string& signature, const std::string& bearer) {
        HttpRequest request = HttpRequest::post(s_.site.base() + "/api/launcher/integrity");
        request.header("Authorization", bearer).header(integrity_signature_header, signature);
        request.bytes_body(body, "text/plain; charset=utf-8");
        auto reply = s_.state->http_client.send(request);
        return reply ? reply->status : 0;
    }
    std::string fresh_nonce() {
        auto reply = s_.state->http_client.send(HttpRequest::get(s_.site.base() + "/api/launcher/challenge"));
        return reply ? Json::parse(reply->body).value("nonce", "") : "";
    }
};

TEST_F(PlayReport, TheSiteVerifiesTheSignedReportOfTheFilesTheCheckRead) {
    const std::string session = s_.sign_in();
    EXPECT_EQ(play_and_report(), "отчёт о целостности клиента: HTTP 200");
    ASSERT_EQ(s_.site.integrity_lines().size(), 1u);
    const std::string verdict = s_.site.integrity_lines()[0];
    EXPECT_TRUE(verdict.starts_with("integrity report ok files ")) << verdict;

    // The program and at least three more files, each as it is on disk, under the manifest's version.
    const SentReport sent = last_sent();
    const std::string exe = read_text(install_ / "system" / "Vy.exe");
    EXPECT_NE(sent.body.find("\n1.0.0\n"), std::string::npos) << sent.body;
    EXPECT_NE(sent.body.find("\n" + sha256_hex(exe) + " " + std::to_string(exe.size()) + " system/Vy.exe"),
              std::string::npos)
        << sent.body;
    const auto files = std::count(sent.body.begin(), sent.body.end(), '\n') - 3;
    EXPECT_GE(files, 4) << sent.body;
    EXPECT_EQ(verdict, "integrity report ok files " + std::to_string(files));

    // Nothing of the tokens or of the device's private key reaches the log.
    Texts secrets = {session, s_.site.issued_access_tokens().back()};
    for (const auto& item : fs::directory_iterator(s_.dir / "state")) {
        if (item.path().extension() != ".pem") continue;
        std::istringstream pem(read_text(item.path()));
        for (std::string line; std::getline(pem, line);)
            if (!line.starts_with("-----") && line.size() >= 16) secrets.push_back(line);
    }
    ASSERT_GT(secrets.size(), 2u) << "the device key is a file of the state folder";
    for (const std::string& line : log_.messages())
        for (const std::string& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// Each refusal for its own reason: the signature is checked before the nonce, the nonce before the files.
TEST_F(PlayReport, TheSiteRefusesAChangedReplayedStaleOrForeignReport) {
    s_.sign_in();
    ASSERT_EQ(play_and_report(), "отчёт о целостности клиента: HTTP 200");
    const SentReport sent = last_sent();
    const platform::KeyStoreLocation own_key = device_key_location(*s_.state);
    testing::TempDir other_folder;
    // The same report over a fresh nonce, signed with `key`.
    const auto renewed = [&](const std::string& nonce) {
        const std::size_t from = sent.body.find('\n', sent.body.find('\n') + 1) + 1;
        return sent.body.substr(0, from) + nonce + sent.body.substr(sent.body.find('\n', from));
    };
    const auto signed_by = [](const platform::KeyStoreLocation& key, const std::string& body) {
        auto signature = device_sign(key, body);
        return signature ? *signature : std::string();
    };

    struct Case {
        const char* what;
        std::function<std::pair<std::string, std::string>()> report;  // body and signature
        std::int64_t site_ahead;                                      // seconds
        int status;
        std::string verdict;
    };
    const std::vector<Case> cases = {
        {"one byte changed",
         [&] {
             std::string body = sent.body;
             body.back() ^= 1;
             return std::pair{body, sent.signature};
         },
         0, 403, "integrity report refused: signature does not verify"},
        {"replayed",
         [&] {
             return std::pair{sent.body, sent.signature};
         },
         0, 403, "integrity report refused: nonce already used"},
        {"signed by another device key",
         [&] {
             const std::string body = renewed(fresh_nonce());
             return std::pair{body, signed_by({other_folder.path()}, body)};
         },
         0, 403, "integrity report refused: signature does not verify"},
        {"older than a minute",
         [&] {
             const std::string body = renewed(fresh_nonce());
             return std::pair{body, signed_by(own_key, body)};
         },
         61, 403, "integrity report refused: report older than a minute"},
        {"a nonce the site never gave",
         [&] {
             const std::string body = renewed("n-" + std::string(32, '0'));
             return std::pair{body, signed_by(own_key, body)};
         },
         0, 403, "integrity report refused: unknown nonce"},
        {"the program alone",
         [&] {
             const std::string body = renewed(fresh_nonce());
             std::size_t head_end = 0;
             for (int line = 0; line < 4; ++line) head_end = body.find('\n', head_end) + 1;
             const std::size_t program = body.find(" system/Vy.exe");
             const std::size_t program_line = body.rfind('\n', program) + 1;
             const std::string alone = body.substr(0, head_end) +
                                       body.substr(program_line, body.find('\n', program) - program_line);
             return std::pair{alone, signed_by(own_key, alone)};
         },
         0, 403, "integrity report refused: too few files sampled"},
        {"the same, fresh",
         [&] {
             const std::string body = renewed(fresh_nonce());
             return std::pair{body, signed_by(own_key, body)};
         },
         0, 200, s_.site.integrity_lines()[0]},
    };
    for (const Case& c : cases) {
        const auto [body, signature] = c.report();
        s_.site_skew = c.site_ahead;
        EXPECT_EQ(post_report(body, signature, sent.bearer), c.status) << c.what;
        s_.site_skew = 0;
        EXPECT_EQ(s_.site.integrity_lines().back(), c.verdict) << c.what;
    }
}

// The report is sent once the game runs: whatever it meets, the launch is not held up by it, and its
// outcome is logged once and ignored.
TEST_F(PlayReport, AStalledOrFailingReportNeverHoldsTheLaunch) {
    s_.sign_in();
    struct Case {
        const char* what;
        std::string path;
        Reply reply;
        std::string logged;  // the start of the report's line
    };
    const auto stalled = [] { return Reply::json(200, "{}").with_delay(std::chrono::minutes(10)); };
    const std::vector<Case> cases = {
        {"nonce never answered", "/challenge", stalled(), "отчёт о целостности клиента не отправлен: "},
        {"report never answered", "/integrity", stalled(), "отчёт о целостности клиента не отправлен: "},
        {"report body stalls", "/integrity",
         Reply::json(200, TestSite::ok_envelope("{}")).with_fault(Reply::Fault::stall_after_headers, 3),
         "отчёт о целостности клиента: HTTP 200"},
        {"server error", "/integrity", Reply::text(500, "boom"), "отчёт о целостности клиента: HTTP 500"},
    };
    for (const Case& c : cases) {
        s_.site.script(c.path, c.reply);
        // Every case's game keeps running: room for all of them.
        s_.site.script_api("GET", "/api/launcher/limits", Reply::json(200, R"({"max_clients":10})"));
        const std::size_t before = report_lines().size();
        const auto started = std::chrono::steady_clock::now();
        const auto answer = play();
        const auto elapsed = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(answer.ok) << c.what << ": " << answer.json;
        EXPECT_TRUE(Json::parse(answer.json).at("launched")) << c.what;
        ASSERT_TRUE(game_args()) << c.what;
        fs::remove(install_ / "system" / "launch-record");
        // Waiting on the report would have taken its whole limit: the nonce and the report get 3 s together.
        EXPECT_LT(elapsed, std::chrono::seconds(3)) << c.what;
        ASSERT_TRUE(testing::eventually([&] { return report_lines().size() > before; })) << c.what;
        // A site that never answers is given up on once those 3 s are over, with room for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;
        const Texts lines = report_lines();
        EXPECT_EQ(lines.size(), before + 1) << c.what;
        EXPECT_TRUE(lines.back().starts_with(c.logged)) << c.what << ": " << lines.back();
    }
}

// Neither the nonce nor the report follows a redirect, not even one within the site: the body and the token
// go to the report's address or nowhere.
TEST_F(PlayReport, NoRedirectIsFollowed) {
    s_.sign_in();
    const std::string elsewhere = "/api/launcher/elsewhere";
    struct Case {
        std::string path;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"/challenge", "отчёт о целостности клиента не отправлен: номер запроса: HTTP 307"},
        {"/integrity", "отчёт о целостности клиента: HTTP 307"},
    };
    for (const Case& c : cases) {
        s_.site.script(c.path, Reply::redirect(307, s_.site.base() + elsewhere));
        s_.site.script_api("GET", "/api/launcher/limits", Reply::json(200, R"({"max_clients":10})"));
        const std::size_t asked = s_.site.requests(c.path).size();
        EXPECT_TRUE(play_and_report().starts_with(c.logged)) << c.path;
        EXPECT_EQ(s_.site.requests(c.path).size(), asked + 1) << c.path;
        EXPECT_EQ(s_.site.api_requests(elsewhere).size(), 0u) << c.path;
    }
}

TEST_F(Play, SecondPlayWhileOneRunsIsRefused) {
    ASSERT_TRUE(s_.state->launch_lock.try_acquire());
    const auto answer = play();
    s_.state->launch_lock.release();
    EXPECT_EQ(testing::rejection_text(answer), "Запуск уже выполняется / Launch already in progress");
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
    const auto all_open = [](int open) {
        const std::string n = std::to_string(open);
        return "Открыто максимум окон (" + n + " из " + n +
               "). Закройте лишнее окно игры, чтобы запустить ещё. / All game windows are open (" + n + " of " + n +
               "). Close one to launch another.";
    };
    const std::vector<Case> cases = {
        {Reply::text(404, "<h1>Not Found</h1>", "text/html"), 0, false, all_open(0)},
        {Reply::json(200, R"({"max_clients":"x"})"), 0, false, all_open(0)},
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
    EXPECT_EQ(window_limit_text(2, 3),
              "Открыто максимум окон (2 из 3). Закройте лишнее окно игры, чтобы запустить ещё. / All game windows "
              "are open (2 of 3). Close one to launch another.");

    // One game now runs from the folder: a limit of 1 refuses the next, a limit of 2 lets it start.
    s_.site.script_api("GET", "/api/launcher/limits", Reply::json(200, R"({"max_clients":1})"));
    EXPECT_EQ(testing::rejection_text(play()), all_open(1));
    s_.site.script_api("GET", "/api/launcher/limits", Reply::json(200, R"({"max_clients":2})"));
    ASSERT_TRUE(play().ok);
    EXPECT_TRUE(game_args());
}

// A patch-notes reply that declares 4 MiB and stalls after its headers holds the room of large replies until
// its own 8 s are up; the launch's own small replies are read beside it, the window limit within its 6 s.
// Only the site's limit lets this launch start: the configured one allows no window.
TEST_F(Play, AStalledLargeReplyBesideItHoldsNoLaunch) {
    s_.state->launcher_config.with([](LauncherConfig& cfg) { cfg.max_clients = 0; });
    s_.site.script_api(
        "GET", "/api/patch-notes",
        Reply::json(200, std::string(4 * 1024 * 1024, ' ')).with_fault(Reply::Fault::stall_after_headers));
    auto notes = std::async(std::launch::async, [this] { return s_.call("patch_notes"); });
    ASSERT_TRUE(testing::large_reply_room_held());

    const auto started = std::chrono::steady_clock::now();
    const auto answer = play();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(notes.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the launch waited for the stalled reply to end";
    std::cout << "[ timing   ] play beside a stalled 4 MiB reply: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms\n";
    EXPECT_LT(elapsed, std::chrono::seconds(6));
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_TRUE(game_args());
    s_.site.server().release_stalls();
    EXPECT_FALSE(notes.get().ok);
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

// The CDN goes away in the middle of an install of the client, after the program is placed; the install
// run again once the CDN is back fetches the rest, and the game starts.
TEST_F(Play, AnInstallCutOffByTheCdnGoingAwayAndFinishedLaterStartsTheGame) {
    fs::remove(install_ / "system" / "Vy.exe");
    const std::string program = read_text(stub);
    const std::string pack(600'000, 'p');
    const auto publish = [&](testing::TestCdn& cdn) {
        cdn.add_file("data/a.txt", "alpha").add_file("system/Vy.exe", program).add_file("data/pack.bin", pack);
        cdn.publish();
        s_.state->endpoints.default_manifest_url = cdn.manifest_url();
        s_.state->launcher_config.with([&](LauncherConfig& c) { c.manifest_url = cdn.manifest_url(); });
    };
    auto going = std::make_unique<testing::TestCdn>(key_, &s_.site.server());
    const int port = going->server().port();
    publish(*going);
    going->set_fault("data/pack.bin", testing::FileFault::stall(200'000));

    auto install = std::async(std::launch::async, [&] { return s_.call("start_update"); });
    const fs::path part = install_ / "data" / "pack.bin.part";
    ASSERT_TRUE(testing::eventually([&] {
        return fs::exists(install_ / "system" / "Vy.exe") && fs::exists(part) && fs::file_size(part) == 200'000;
    }));
    going.reset();
    EXPECT_FALSE(install.get().ok);

    testing::TestCdn back(key_, &s_.site.server(), port);
    publish(back);
    const auto finished = s_.call("start_update");
    ASSERT_TRUE(finished.ok) << finished.json;
    EXPECT_EQ(read_text(install_ / "data" / "pack.bin"), pack);

    const auto answer = play();
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_TRUE(Json::parse(answer.json).at("launched").get<bool>()) << answer.json;
    EXPECT_TRUE(game_args());
}

// However the manifest writes its launch program (either separator, empty and "." components, another letter
// case, a working folder named in another case), it names one file: the install places it runnable, a
// verification finds nothing to mend, and "play" starts it.
TEST_F(Play, TheLaunchProgramIsOneFileHoweverTheManifestWritesIt) {
    const struct {
        const char* exe;
        std::optional<std::string> cwd;
    } cases[] = {
        {"system/Vy.exe", std::nullopt},  {"system\\Vy.exe", std::nullopt},  {"./system/Vy.exe", std::nullopt},
        {"system//Vy.exe", std::nullopt}, {"system/./Vy.exe", std::nullopt}, {"SYSTEM\\vy.EXE", std::nullopt},
        {"System/VY.exe", "./SYSTEM/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        fs::remove(install_ / "system" / "Vy.exe");
        fs::remove(install_ / "system" / "launch-record");
        cdn_.manifest().launch.exe = c.exe;
        cdn_.manifest().launch.cwd = c.cwd;
        cdn_.publish();
        s_.site.know_manifest(cdn_.manifest());
        s_.state->manifest_cache.set(std::nullopt);

        const auto installed = s_.call("start_update");
        ASSERT_TRUE(installed.ok) << installed.json;
        EXPECT_NE(fs::status(install_ / "system" / "Vy.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
        const auto verified = s_.call("verify_files");
        ASSERT_TRUE(verified.ok) << verified.json;
        EXPECT_EQ(Json::parse(verified.json).at("mismatched"), 0) << verified.json;
        EXPECT_EQ(Json::parse(verified.json).at("missing"), 0) << verified.json;

        const auto answer = play();
        ASSERT_TRUE(answer.ok) << answer.json;
        EXPECT_TRUE(Json::parse(answer.json).at("launched").get<bool>()) << answer.json;
        ASSERT_TRUE(game_args());
        // Ended before the next start, so no window limit comes into it.
        ::kill(games_.back(), SIGTERM);
        EXPECT_TRUE(testing::eventually([&] { return ::kill(games_.back(), 0) != 0; }));
    }
}

// Before the start a program its owner may not run is a broken file: every manifest the launcher takes lists its
// program.
TEST_F(Play, AProgramThatCannotBeStartedIsNeverStarted) {
    fs::permissions(install_ / "system" / "Vy.exe",
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::remove);
    const auto listed = play();
    ASSERT_TRUE(listed.ok) << listed.json;
    EXPECT_EQ(listed.json, compact_json(PlayResult{false, {"system/Vy.exe"}, {}, {}, false, false, true}));
    EXPECT_FALSE(fs::exists(install_ / "system" / "launch-record"));
}

// Another program takes the checked one's name after the launch check read it, just before the start: the
// program that runs is the one whose bytes were checked.
TEST_F(Play, AProgramSwappedInAfterTheCheckIsNeverStarted) {
    const fs::path swapped_ran = install_ / "system" / "swapped-ran";
    platform::ScopedChildStartHook swap([&](const platform::ChildStart& start) {
        if (start.program.filename() == "Vy.exe") {
            const fs::path other = install_ / "system" / "other.exe";
            std::ofstream(other, std::ios::binary) << "#!/bin/sh\ntouch swapped-ran\n";
            fs::permissions(other, fs::perms::owner_all);
            fs::rename(other, install_ / "system" / "Vy.exe");
        }
        return std::optional<platform::StartFailure>{};
    });
    const auto answer = play();
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_TRUE(Json::parse(answer.json).at("launched").get<bool>()) << answer.json;
    EXPECT_TRUE(game_args()) << "the checked program did not run";
    EXPECT_FALSE(fs::exists(swapped_ran)) << "the program put there after the check ran";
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
    ASSERT_TRUE(s_.state->session_token());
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
    EXPECT_EQ(s_.call("saved_accounts_list").json, R"([{"login":"hero1","kept":"file"}])");

    const auto answer = play({{"account", "hero1"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    const auto tickets = s_.site.requests("/login-tickets");
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].body, R"({"saved":[{"login":"hero1","password":")" + password + R"("}]})");
    ASSERT_TRUE(game_args());

    // No keyring answers, so none can say it holds no older entry of the login: the removal says so, in
    // words (no status code, no service's English), and the password is gone from the launcher all the same.
    const std::string removed_while_away =
        "Хранилище паролей: служба паролей рабочего стола не отвечает — пароль убран из лаунчера и больше не "
        "используется; запись в связке ключей будет удалена, когда она ответит";
    EXPECT_EQ(testing::rejection_text(s_.call("saved_account_remove", {{"login", "HERO1"}})), removed_while_away);
    std::ifstream left(folder / "hero1");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}).find(password), std::string::npos);
    EXPECT_EQ(s_.call("saved_accounts_list").json, "[]");
    EXPECT_EQ(testing::rejection_text(s_.call("saved_account_remove", {{"login", "hero1"}})), removed_while_away);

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
