// The launcher's own files, each put in place as something it never writes (a named pipe nobody writes to,
// one whose writer never writes, a 512 MiB sparse file): the launcher starts on them and answers the
// commands that read them, without taking memory by the file's size.

#include "src/app/app_state.h"
#include "src/identity/device.h"
#include "src/identity/session.h"
#include "src/updates/verify_cache.h"
#include "tests/fixtures/hostile_file.h"
#include "tests/fixtures/peak_memory.h"
#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;
using testing::Hostile;

struct StateFile {
    std::string name;  // in the launcher's configuration folder
    // Starts the launcher on the folder (or loads the one file where only its loader reads it) and calls
    // what reads the file; each answer a command gives is `answered`.
    std::function<void(testing::SiteState&, const fs::path& folder)> run;
};

void start(testing::SiteState& s, const fs::path& folder) { s.build(folder); }

void answers(testing::SiteState& s, const std::string& command) {
    const auto answer =
        testing::call_command(*s.state, s.app, command, nlohmann::json::object(), std::chrono::seconds(10));
    EXPECT_GT(answer.answers, 0) << command << " gave no answer";
}

const std::string saved_login = "hero1";

TEST(LauncherStateReads, ThePipeOrHugeFileInPlaceOfEachOwnFileLetsTheLauncherStartAndAnswer) {
    const std::vector<StateFile> files = {
        {"config.json",
         [](testing::SiteState& s, const fs::path& folder) {
             start(s, folder);
             answers(s, "get_config");
         }},
        {"session.json",
         [](testing::SiteState& s, const fs::path& folder) {
             start(s, folder);
             EXPECT_FALSE(s.state->session_token());
             answers(s, "auth_me");
         }},
        {std::string(device_key_name) + ".pem",
         [](testing::SiteState& s, const fs::path& folder) {
             start(s, folder);
             answers(s, "device_status");
         }},
        {"saved-passwords/" + saved_login,
         [](testing::SiteState& s, const fs::path& folder) {
             start(s, folder);
             answers(s, "saved_accounts_list");
             EXPECT_FALSE(saved_account_password(s.store, s.state->saved_password_folder, saved_login));
         }},
        // The cache is loaded once per process, so its loader is called on its own.
        {"verify-cache.json",
         [](testing::SiteState&, const fs::path& folder) {
             EXPECT_TRUE(read_verify_cache_file(folder / "verify-cache.json").empty());
         }},
    };
    for (const StateFile& file : files) {
        for (Hostile kind : testing::hostile_kinds) {
            const std::string row = file.name + " as " + testing::name_of(kind);
            testing::SiteState s;
            const fs::path folder = s.dir / "hostile";
            testing::Planted planted(folder / file.name, kind);
            const std::size_t growth = testing::peak_growth([&] {
                auto ran = std::async(std::launch::async, [&] {
                    SCOPED_TRACE(row);
                    file.run(s, folder);
                });
                if (ran.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
                ADD_FAILURE() << row << ": the launcher is held by the file";
                planted.release();
                ran.wait();
            });
            EXPECT_LT(growth, std::size_t{100} << 20) << row;
        }
    }
}

}  // namespace
}  // namespace vy
