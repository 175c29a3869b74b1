// Every folder and file the launcher makes (its configuration folder and what it keeps there, its program folder,
// the desktop's entries and their folders, the game folder with the folders above it and the client inside),
// each made by the road that makes it while the process's mask is one a player's session may leave (000, 002):
// none can be written by anyone but its owner, and those that hold a secret are their owner's alone. A folder
// that was there before stays as the player left it.

#include "platform/file_ops.h"
#include "src/app/self_install.h"
#include "src/core/log.h"
#include "src/identity/device.h"
#include "src/updates/verify_cache.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/file_modes.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/signing_key.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/test_cdn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The process's mask for the object's life.
class ProcessMask {
public:
    explicit ProcessMask(mode_t mask) : former_(::umask(mask)) {}
    ~ProcessMask() { ::umask(former_); }
    ProcessMask(const ProcessMask&) = delete;
    ProcessMask& operator=(const ProcessMask&) = delete;

private:
    mode_t former_;
};

using testing::mode_of;
using testing::octal;

class MadeFolderModes : public ::testing::Test {
protected:
    void SetUp() override {
        cdn_.add_file("system/Vy.exe", "the game");
        cdn_.add_file("data/deep/a.txt", std::string(4096, 'a'));
        cdn_.publish();
    }

    SelfInstallHost install_host(const fs::path& downloaded) {
        SelfInstallHost host;
        host.process_snapshot = [] { return std::vector<platform::ProcessInfo>(); };
        host.end_process = [](int) {};
        host.sleep = [](std::chrono::seconds) {};
        host.current_program = [downloaded] { return std::optional<fs::path>(downloaded); };
        host.start_program = [](const fs::path&, const fs::path&) { return true; };
        host.current_pid = 500;
        host.parent_pid = 400;
        host.user_id = ::getuid();
        return host;
    }

    // The secrets go to their files when no keyring takes them.
    void keyring_away(bool away) {
        if (away) {
            s_.store.refuse_write = platform::credential_error(platform::CredentialStatus::unavailable, "no one");
        } else {
            s_.store.refuse_write.reset();
        }
    }

    testing::SiteState s_;
    testing::SigningKey key_;
    testing::TestCdn cdn_{key_, &s_.site.server()};
    testing::ScopedEnv env_;
};

TEST_F(MadeFolderModes, NothingTheLauncherMakesCanBeWrittenByOthersWhateverTheMask) {
    for (const mode_t mask : {mode_t{0000}, mode_t{0002}}) {
        SCOPED_TRACE("umask " + octal(mask));
        const fs::path root = s_.dir / ("umask " + octal(mask));
        const fs::path home = root / "home", local = root / "local", roaming = root / "roaming";
        const fs::path config = roaming / "uk.tarnwick.vylauncher";
        const fs::path game = root / "Games" / "deep" / "Client";
        const fs::path downloaded = root / "downloads" / "Vy Cindrel";
        const fs::path program_folder = local / "Vy Cindrel";
        const fs::path applications = home / ".local" / "share" / "applications";
        // The player's own folders, there before the launcher: a home the player left open to the group.
        fs::create_directories(home);
        ::chmod(home.c_str(), 0775);
        testing::put_file(downloaded, "#!/bin/sh\necho downloaded\n");
        fs::permissions(downloaded, fs::perms::owner_all);
        env_.set("HOME", home.string())
            .set("LOCALAPPDATA", local.string())
            .unset("XDG_DATA_HOME")
            .unset("XDG_CONFIG_HOME")
            .unset("XDG_DESKTOP_DIR");
        s_.build(config);
        testing::serve_client_from(*s_.state, cdn_, key_, game);
        s_.state->endpoints.trusted_hosts.push_back("127.0.0.1");

        {
            const ProcessMask under(mask);
            // Its own program folder and copy, the log, the desktop's entries and the notification identity.
            EXPECT_EQ(ensure_installed(install_host(downloaded)), InstallOutcome::relaunched);
            log_line("a line of the log");
            // The configuration, the session and a saved password without a keyring, the device key, the cache.
            Json c = Json::parse(*serialize_launcher_config(s_.state->launcher_config.copy()));
            c["concurrency"] = 5;
            EXPECT_TRUE(s_.call("save_config", {{"config", c}, {"fields", Json::array({"concurrency"})}}).ok);
            keyring_away(true);
            const auto begun = Json::parse(s_.call("auth_begin").json);
            s_.site.approve(begun.at("code").get<std::string>());
            EXPECT_TRUE(s_.call("auth_poll", {{"secret", begun.at("secret")}}).ok);
            EXPECT_TRUE(s_.call("saved_account_save", {{"login", "hero1"}, {"password", "pw1"}}).ok);
            keyring_away(false);
            EXPECT_TRUE(s_.call("device_status").ok);
            VerifyCache cache(config / "verify-cache.json");
            platform::FileInfo seen;
            seen.size = 1;
            cache.insert("data/a.txt", seen, std::string(64, 'a'));
            cache.save();
            // The game folder and the folders above it, and the client's folders inside.
            const testing::Answer installed = s_.call("start_update");
            EXPECT_TRUE(installed.ok) << installed.json;
        }

        const std::string key_file = std::string(device_key_name) + ".pem";
        // What the roads above make, each that holds a secret marked.
        const std::vector<std::pair<fs::path, bool>> made = {
            {roaming, false},
            {config, true},
            {config / "config.json", false},
            {config / "session.json", true},
            {config / "saved-passwords", true},
            {config / "saved-passwords" / "hero1", true},
            {config / key_file, true},
            {config / "verify-cache.json", false},
            {local, false},
            {program_folder, false},
            {program_folder / "Vy Cindrel", false},
            {program_folder / "launcher.log", false},
            {home / "Desktop", false},
            {home / "Desktop" / "Vy Cindrel.desktop", false},
            {home / ".local", false},
            {home / ".local" / "share", false},
            {applications, false},
            {applications / "Vy Cindrel.desktop", false},
            {applications / "uk.tarnwick.vylauncher.desktop", false},
            {root / "Games", false},
            {root / "Games" / "deep", false},
            {game, false},
            {game / "system", false},
            {game / "system" / "Vy.exe", false},
            {game / "data", false},
            {game / "data" / "deep", false},
            {game / "data" / "deep" / "a.txt", false},
        };
        std::set<fs::path> secrets;
        for (const auto& [path, secret] : made) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path << " was not made";
            if (secret) secrets.insert(path);
        }
        // Everything the launcher left in its folders, whether listed or not.
        std::set<fs::path> seen;
        for (const auto& [path, secret] : made) seen.insert(path);
        for (const fs::path& top : {roaming, local, home, root / "Games"}) seen.merge(testing::everything_below(top));
        for (const fs::path& path : seen) {
            const unsigned mode = mode_of(path);
            EXPECT_EQ(mode & 0022u, 0u) << path << " is " << octal(mode) << ": others may write it";
            if (secrets.count(path) != 0) {
                EXPECT_EQ(mode & 0077u, 0u) << path << " is " << octal(mode) << ": it holds a secret";
            }
        }
        // The player's home, there before, is left as the player made it.
        EXPECT_EQ(mode_of(home), 0775u);
    }
}

// The one way folders are made: exactly the mode asked for, whatever the mask; one that is there is left alone.
TEST(FolderMaking, FoldersGetTheirModeWhateverTheMaskAndFoldersThereStayAsTheyAre) {
    const testing::TempDir dir("vy_folder_modes");
    fs::create_directories(dir / "there");
    ::chmod((dir / "there").c_str(), 0777);
    for (const mode_t mask : {mode_t{0000}, mode_t{0002}, mode_t{0077}}) {
        SCOPED_TRACE("umask " + octal(mask));
        const fs::path top = dir / ("umask " + octal(mask));
        const ProcessMask under(mask);
        ASSERT_TRUE(platform::create_folder_tree(top / "shared" / "a" / "b"));
        ASSERT_TRUE(platform::create_folder_tree(top / "private" / "a", platform::FolderAccess::owner_only));
        ASSERT_TRUE(platform::create_folder_tree(dir / "there" / "below"));
        ASSERT_TRUE(platform::create_new_folder(top / "new", platform::FolderAccess::owner_only));
        const auto again = platform::create_new_folder(top / "new", platform::FolderAccess::owner_only);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().os_code(), EEXIST);
        for (const fs::path& f : {top, top / "shared", top / "shared" / "a", top / "shared" / "a" / "b"})
            EXPECT_EQ(mode_of(f), 0755u) << f;
        for (const fs::path& f : {top / "private", top / "private" / "a", top / "new"})
            EXPECT_EQ(mode_of(f), 0700u) << f;
        EXPECT_EQ(mode_of(dir / "there"), 0777u);
        EXPECT_EQ(mode_of(dir / "there" / "below"), 0755u);
        fs::remove(dir / "there" / "below");
    }
}

}  // namespace
}  // namespace vy
