/*
 * Checks path keys, folder lists and window counting against fixed expectations, then runs the
 * window commands through the command layer. The command tests build an application state around a
 * local HTTPS site and a hand-moved clock. A test sets the site's reply, moves the clock and asks,
 * and the site's request count then tells a fetched limit from a cached one. The configured limit
 * of 4 differs from the numbers the site sends, so the answer also shows which source was used.
 */
#include "src/launch/game_clients.h"

#include "src/app/app_state.h"
#include "src/core/path_compare.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/https_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"
#include "tests/fixtures/manual_clock.h"

#include "tests/fixtures/memory_credential_store.h"

#include <gtest/gtest.h>

#include <map>

namespace vy {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using testing::TestHttpsServer;

}  // namespace

// Differently spelled paths must meet in one key: lower case, forward slashes, no trailing slash.
// The long-path prefix and the Z: drive are both dropped, also in combination, so
// "\\?\Z:\opt\Games///" becomes "/opt/games". A bare "/" loses its only slash and ends up empty.
TEST(ProcessPathKey, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"D:\\Games\\Client\\system\\VY.EXE", "d:/games/client/system/vy.exe"},
        {"\\\\?\\D:\\Games\\Client\\", "d:/games/client"},
        {"Z:\\home\\player\\Games", "/home/player/games"},
        {"\\\\?\\Z:\\opt\\Games///", "/opt/games"},
        {"D:/Games/Client/", "d:/games/client"},
        {"C:\\ИГРЫ\\Клиент", "c:/игры/клиент"},
        {"C:\\STRASSE\\İ", "c:/strasse/i\u0307"},  // full lower-casing, not the simple one
        {"/", ""},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(process_path_key(in), want) << in;
}

// A process counts when its name is the client's in any letter case and its image lies below one
// of the folders.
TEST(CountRunningClients, WindowsImagesAgainstFolderKeys) {
    const std::vector<platform::RunningProcess> processes = {
        {10, "VY.EXE"},  {11, "vy.exe"}, {12, "Vy.exe"}, {13, "vy.exe.bak"},
        {14, "avy.exe"}, {15, "vy.exe"}, {16, "vy.exe"}, {17, "Vy.Exe"},
    };
    const std::map<std::uint32_t, std::string> images = {
        {10, "D:\\Games\\Client\\system\\VY.EXE"},   // counted
        {11, "D:\\Games\\Client2\\system\\vy.exe"},  // another folder with the same start
        {12, "D:\\Games\\Client"},                   // the folder itself
        {13, "D:\\Games\\Client\\system\\vy.exe.bak"},
        {14, "D:\\Games\\Client\\system\\avy.exe"},
        // 15: its image cannot be read
        {16, "\\\\?\\E:\\Other\\Vy.exe"},  // second folder, long form
        {17, "D:\\Games\\Client\\system\\Vy.Exe"},
    };
    // Process 15 gets no path here and must stay out of the count instead of being an error.
    const ImageLookup image_of = [&](std::uint32_t pid) -> std::optional<std::string> {
        const auto it = images.find(pid);
        return it == images.end() ? std::nullopt : std::optional(it->second);
    };
    // Processes 10 and 17 match. Client2 fails because the folder key must be followed by a slash.
    EXPECT_EQ(count_running_clients(processes, {process_path_key("D:/Games/Client/")}, image_of), 2u);
    // The second folder adds process 16, whose long-form path reduces to "e:/other/vy.exe".
    EXPECT_EQ(count_running_clients(processes, {"d:/games/client", "e:/other"}, image_of), 3u);
    // 10 and 17 lie inside both folders and still count once each; 11 and 12 lie inside "d:/games".
    EXPECT_EQ(count_running_clients(processes, {"d:/games", "d:/games/client"}, image_of), 4u);
    EXPECT_EQ(count_running_clients(processes, {}, image_of), 0u);
}

// The result follows the input order and leaves out the empty entry. Link and Real resolve to the
// same key, and the repeat stays in the list.
TEST(ClientFolderKeys, ResolvedWhenPossibleElseAsGiven) {
    testing::TempDir dir("vy_keys");
    fs::create_directories(dir / "Real");
    fs::create_directory_symlink(dir / "Real", dir / "Link");
    // The expectation is resolved too, since the temporary folder may itself lie behind a link.
    const std::string real = process_path_key(fs::canonical(dir / "Real").string());
    EXPECT_EQ(client_folder_keys({dir / "Link", "", dir / "Missing/", dir / "Real"}),
              (std::vector<std::string>{real, process_path_key((dir / "Missing").string()), real}));
}

// The comparison works on the spelling: repeated slashes, an inner "." and the drive letter's case
// make no difference, while letter case elsewhere does. A ".." is not folded, so "/a/b/.." differs
// from "/a".
TEST(PathsEqual, Table) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"/home/p/Games", "/home/p/Games/", true},
        {"/home/p//Games", "/home/p/./Games", true},
        {"C:\\Games\\Client", "c:/Games/Client", true},
        {"\\\\srv\\share\\Games", "//srv/share/Games", true},
        {"/home/p/Games", "/home/p/games", false},
        {"/home/p/Games", "home/p/Games", false},
        {"./Games", "Games", false},
        {"C:Games", "C:\\Games", false},
        {"/a/b/..", "/a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " | " << c.b;
}

// The main folder and the other clients' folders merge into one list. Four entries become two,
// because "/g/Main/" and "/g//Another" are respellings of folders already named.
TEST(ClientDirs, SortedWithoutRepeats) {
    LauncherConfig config;
    config.install_dir = "/g/Main";
    config.other_clients["200"].install_dir = "/g/Main/";
    config.other_clients["300"].install_dir = "/g/Another";
    config.other_clients["400"].install_dir = "/g//Another";
    EXPECT_EQ(client_dirs(config), (std::vector<fs::path>{"/g/Another", "/g/Main"}));
}

namespace {

// The window commands against a local site, with a clock the test moves.
class GameWindowsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        HttpClientSettings settings;
        settings.ca_file = site_.ca_file();
        state_ =
            build_app_state(state_paths_in(dir_ / "state"), testing::test_endpoints(dir_.path()), HttpClient(settings), credentials_);
        state_->clock = clock_;
        state_->launcher_config.with([&](LauncherConfig& c) {
            // The doubled slash lets the first test check that the request path is joined without
            // extra slashes.
            c.api_base = site_.base_url() + "//";
            c.install_dir = (dir_ / "Client").string();
            c.max_clients = 4;
        });
    }

    // The command must succeed even when the site fails. The raw JSON is returned, so the tests
    // also pin its field order.
    std::string windows() {
        const auto a = testing::call_command(*state_, app_, "game_windows");
        EXPECT_TRUE(a.ok) << a.json;
        return a.json;
    }
    void limit_reply(Reply reply) { site_.on("GET", "/api/launcher/limits", std::move(reply)); }

    testing::TempDir dir_{"vy_windows"};
    TestHttpsServer site_;
    std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
    testing::RecordingApp app_;
    testing::MemoryCredentialStore credentials_;
    // Declared last and so destroyed first, while the credential store, the site and the folder
    // still exist.
    std::unique_ptr<AppState> state_;
};

}  // namespace

TEST_F(GameWindowsCommand, SiteLimitCachedForUnderAMinute) {
    limit_reply(Reply::json(200, R"({"max_clients":2,"note":"x"})"));
    EXPECT_EQ(windows(), R"({"running":0,"max":2})");
    ASSERT_EQ(site_.request_count(), 1u);
    const auto request = site_.requests().front();
    EXPECT_EQ(request.target, "/api/launcher/limits");  // trailing '/' of the base dropped
    EXPECT_FALSE(request.header("Authorization"));

    // The changed reply makes an early refetch visible as 5 instead of 2.
    limit_reply(Reply::json(200, R"({"max_clients":5})"));
    clock_->advance(std::chrono::milliseconds(59'999));  // 59 whole seconds
    EXPECT_EQ(windows(), R"({"running":0,"max":2})");
    EXPECT_EQ(site_.request_count(), 1u);

    clock_->advance(std::chrono::milliseconds(1));  // 60 s after the fetch
    EXPECT_EQ(windows(), R"({"running":0,"max":5})");
    EXPECT_EQ(site_.request_count(), 2u);
}

// A site limit of 0 is raised to 1, unlike a configured 0, which the next test keeps.
TEST_F(GameWindowsCommand, LimitZeroReadsAsOne) {
    limit_reply(Reply::json(200, R"({"max_clients":0})"));
    EXPECT_EQ(windows(), R"({"running":0,"max":1})");
}

TEST_F(GameWindowsCommand, EverySiteFailureFallsBackToTheConfiguredLimitAndIsCached) {
    const std::vector<Reply> failures = {
        Reply::json(503, R"({"max_clients":9})"),
        Reply::json(200, R"({"max_clients":-1})"),
        Reply::json(200, R"({"limit":9})"),
        Reply::text(200, "not json"),
        Reply::json(200, R"({"max_clients":9})").with_fault(Reply::Fault::drop_mid_body, 5),
        Reply::json(200, "").with_fault(Reply::Fault::drop_before_reply),
    };
    std::size_t requests = 0;
    for (const Reply& failure : failures) {
        limit_reply(failure);
        // Moves past the minute for which the previous round's fallback is kept, so this reply is
        // really requested.
        clock_->advance(std::chrono::minutes(1));
        EXPECT_EQ(windows(), R"({"running":0,"max":4})") << failure.body;
        // Exactly one more request per round: a failed fetch is not repeated within the same call.
        EXPECT_EQ(site_.request_count(), ++requests);
    }
    // The fallback is what the next minute uses, even once the site answers again.
    limit_reply(Reply::json(200, R"({"max_clients":2})"));
    EXPECT_EQ(windows(), R"({"running":0,"max":4})");
    EXPECT_EQ(site_.request_count(), requests);
    // A configured 0 stays 0.
    state_->launcher_config.with([](LauncherConfig& c) { c.max_clients = 0; });
    limit_reply(Reply::json(500, "{}"));
    // Without this step the cached 4 would still be answered and the new configured value would
    // not show.
    clock_->advance(std::chrono::minutes(1));
    EXPECT_EQ(windows(), R"({"running":0,"max":0})");
}

TEST_F(GameWindowsCommand, GameRunningIsFalseWithNothingStarted) {
    const auto a = testing::call_command(*state_, app_, "game_running");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "false");
    EXPECT_EQ(site_.request_count(), 0u);
}

}  // namespace vy
