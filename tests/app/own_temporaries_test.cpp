// The temporaries a writer killed between its write and its placing leaves, in every folder the launcher writes:
// the next start removes each one no writer holds, and a temporary that holds a secret goes with the secret.

#include "src/app/own_folders.h"
#include "src/core/own_temporaries.h"
#include "src/core/state_paths.h"
#include "src/updates/temp_sweep.h"
#include "manifest/launcher_names.h"
#include "tests/fixtures/private_mounts.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A writer in a process of its own: it creates each file, writes it and holds its claim (as the launcher's
// writers do) until it is killed, or for as long as the object lives.
class Writer {
public:
    explicit Writer(const std::vector<fs::path>& files) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            for (const fs::path& file : files) {
                const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0 || ::write(fd, "secret", 6) != 6 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            }
            (void)::write(ready[1], "!", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char seen = 0;
        written_ = ::read(ready[0], &seen, 1) == 1;
        ::close(ready[0]);
    }
    ~Writer() { kill(); }
    bool written() const { return written_; }
    int pid() const { return pid_; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int pid_ = -1;
    bool written_ = false;
};

// What stands for a pattern's "*": a login, a process id, a stamp.
std::string instance_of(std::string pattern) {
    for (auto star = pattern.find('*'); star != std::string::npos; star = pattern.find('*'))
        pattern.replace(star, 1, "4242");
    return pattern;
}

class LeftTemporaries : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("HOME", (dir_ / "home").string())
            .set("LOCALAPPDATA", (dir_ / "local").string())
            .set("TMPDIR", (dir_ / "tmp").string())
            .unset("XDG_DATA_HOME")
            .unset("XDG_CONFIG_HOME")
            .unset("XDG_DESKTOP_DIR");
        fs::create_directories(dir_ / "tmp");
        LauncherConfig config;
        config.install_dir = (dir_ / "Game").string();
        folders_ = own_folders(state_paths_in(dir_ / "config"), config);
        // The running program here is the test's: its folder stands in for the launcher's own.
        folders_.where[OwnFolder::program] = dir_ / "program";
        folders_.program_stem = "VyLauncher";
        ASSERT_EQ(folders_.where.count(OwnFolder::system_temp), 1u);
        for (const auto& [kind, folder] : folders_.where) fs::create_directories(folder);
    }

    // Every temporary of the list as one file in its folder.
    std::vector<fs::path> every_temporary() const {
        std::vector<fs::path> files;
        for (const OwnTemporary& temporary : own_temporaries(folders_.program_stem)) {
            if (temporary.folder == OwnFolder::system_temp) continue;
            const fs::path file = folders_.where.at(temporary.folder) / instance_of(temporary.pattern);
            fs::create_directories(file.parent_path());
            files.push_back(file);
        }
        return files;
    }

    testing::TempDir dir_{"vy_left_temporaries"};
    testing::ScopedEnv env_;
    OwnFolders folders_;
};

TEST_F(LeftTemporaries, TheNextStartRemovesEveryTemporaryAKilledWriterLeft) {
    const std::vector<fs::path> temporaries = every_temporary();
    // The launcher's own files beside them, and others' files named like temporaries, stay.
    const std::vector<fs::path> kept = {
        folders_.where[OwnFolder::configuration] / "config.json", folders_.where[OwnFolder::saved_passwords] / "hero1",
        folders_.where[OwnFolder::program] / "notes.tmp", folders_.where[OwnFolder::game] / "system" / "other.tmp",
        folders_.where[OwnFolder::game] / "data" / "a.bin.part"};
    for (const fs::path& file : kept) testing::put_file(file, "kept");
    {
        Writer killed(temporaries);
        ASSERT_TRUE(killed.written());
        // The key activation's exchange folder, its answer holding the secret.
        const fs::path exchange = folders_.where[OwnFolder::system_temp] /
                                  (std::string(exchange_folder_prefix) + std::to_string(killed.pid()) + "-1");
        testing::put_file(exchange / "out.txt", "OK 00ff");
        killed.kill();
        for (const fs::path& file : temporaries) ASSERT_TRUE(fs::exists(file)) << file;
        ASSERT_TRUE(fs::exists(exchange));
    }
    // A live activation's folder, and a temporary a writer of another process still holds, stay.
    const fs::path live_exchange = folders_.where[OwnFolder::system_temp] /
                                   (std::string(exchange_folder_prefix) + std::to_string(::getpid()) + "-1");
    testing::put_file(live_exchange / "in.bin", "blob");
    const fs::path held = folders_.where[OwnFolder::configuration] / "config.json.tmp";
    fs::remove(held);
    Writer alive({held});
    ASSERT_TRUE(alive.written());

    remove_left_temporaries(folders_);

    for (const fs::path& file : temporaries) {
        if (file != held) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
        }
    }
    EXPECT_TRUE(fs::exists(held)) << "a writer's held temporary was removed";
    for (const fs::path& file : kept) EXPECT_EQ(testing::file_text(file), "kept") << file;
    EXPECT_TRUE(fs::exists(live_exchange));
    std::vector<fs::path> exchanges;
    for (const auto& entry : fs::directory_iterator(folders_.where[OwnFolder::system_temp]))
        exchanges.push_back(entry.path());
    EXPECT_EQ(exchanges, std::vector<fs::path>{live_exchange});
}

// A link at a temporary's name, wherever it leads, is removed as a link; what it names stays.
TEST_F(LeftTemporaries, ALinkAtATemporaryGoesAsALink) {
    const fs::path outside = dir_ / "outside" / "document";
    testing::put_file(outside, "the player's");
    const fs::path temp = folders_.where[OwnFolder::configuration] / "session.json.tmp";
    fs::create_symlink(outside, temp);
    remove_left_temporaries(folders_);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    EXPECT_EQ(testing::file_text(outside), "the player's");
}

// A game folder that someone besides the player can change is no sweep's to look into, whichever sweep it is: the
// player's files there named like the launcher's temporaries stay, at the start and after an update alike.
TEST_F(LeftTemporaries, NoSweepTouchesAGameFolderSomeoneElseCanChange) {
    const fs::path game = folders_.where[OwnFolder::game];
    Manifest manifest;
    manifest.files.push_back(FileEntry{});
    manifest.files.back().path = "data/a.bin";
    const std::vector<std::string> named_like_temporaries = {
        instance_of(launcher_names::written_whole_temporaries().front()), "data/a.bin.part"};
    ASSERT_TRUE(
        matches_own_temporary(launcher_names::written_whole_temporaries().front(), named_like_temporaries.front()));

    using Sweep = std::function<void(const fs::path&)>;
    const std::vector<std::pair<std::string, Sweep>> sweeps = {
        {"the start's sweep",
         [&](const fs::path& install_dir) {
             OwnFolders only_game;
             only_game.where[OwnFolder::game] = install_dir;
             (void)remove_left_temporaries(only_game);
         }},
        {"the update's sweep",
         [&](const fs::path& install_dir) { (void)remove_abandoned_temp_files(install_dir.string(), manifest, {}); }},
    };
    struct Row {
        std::string label;
        fs::path install_dir;  // the stored folder
        fs::path players;      // the player's folder whose files must stay
        std::optional<std::string> unavailable = std::nullopt;
    };
    std::vector<Row> rows;
    const fs::path mine = dir_ / "mine";
    fs::create_directories(mine);
    if (const auto nobody = testing::nobody_uid(); ::geteuid() == 0 && nobody) {
        fs::create_directory_symlink(mine, dir_ / "their link");
        ASSERT_EQ(::lchown((dir_ / "their link").c_str(), *nobody, -1), 0);
        rows.push_back(
            {"a stored folder that is another user's link to a folder of the player's", dir_ / "their link", mine});
    } else {
        rows.push_back({"a stored folder that is another user's link to a folder of the player's",
                        {},
                        {},
                        "needs root and the user \"nobody\""});
    }
    const fs::path open = dir_ / "open";
    fs::create_directories(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    rows.push_back({"a stored folder others can write", open, open});

    for (const Row& row : rows) {
        if (row.unavailable) {
            std::cout << "[ SKIPPED ROW ] " << row.label << ": " << *row.unavailable << "\n";
            continue;
        }
        for (const auto& [sweep, run] : sweeps) {
            SCOPED_TRACE(row.label + ", " + sweep);
            for (const std::string& name : named_like_temporaries)
                testing::put_file(row.players / name, "the player's");
            run(row.install_dir);
            for (const std::string& name : named_like_temporaries)
                EXPECT_EQ(testing::file_text(row.players / name), "the player's") << name;
        }
    }
    // The player's own game folder is swept by both.
    for (const auto& [sweep, run] : sweeps) {
        SCOPED_TRACE(sweep);
        for (const std::string& name : named_like_temporaries) testing::put_file(game / name, "left");
        run(game);
        EXPECT_FALSE(fs::exists(game / (sweep == "the start's sweep" ? named_like_temporaries[0] : "data/a.bin.part")));
    }
}

// A secret's temporary left by a killed writer goes when the secret goes: at the sign-out, when the session moves
// into the keyring, and when a saved password is removed.
TEST(SecretTemporaries, GoWithTheSecret) {
    struct Road {
        std::string name;
        std::function<fs::path(testing::SiteState&)> keep;           // the secret kept in its file; its file's path
        std::function<testing::Answer(testing::SiteState&)> remove;  // the road that removes it from there
    };
    const auto keyring_away = [](testing::SiteState& s, bool away) {
        if (away) {
            s.store.refuse_write = platform::credential_error(platform::CredentialStatus::unavailable, "no one");
        } else {
            s.store.refuse_write.reset();
        }
    };
    const std::vector<Road> roads = {
        {"a sign-out",
         [&](testing::SiteState& s) {
             keyring_away(s, true);
             s.sign_in();
             keyring_away(s, false);
             return s.state->session_path;
         },
         [](testing::SiteState& s) { return s.call("auth_logout"); }},
        {"a sign-in kept in the keyring",
         [&](testing::SiteState& s) {
             keyring_away(s, true);
             s.sign_in();
             keyring_away(s, false);
             return s.state->session_path;
         },
         [](testing::SiteState& s) {
             const auto begun = Json::parse(s.call("auth_begin").json);
             s.site.approve(begun.at("code").get<std::string>());
             return s.call("auth_poll", {{"secret", begun.at("secret")}});
         }},
        {"a saved password removed",
         [&](testing::SiteState& s) {
             keyring_away(s, true);
             EXPECT_TRUE(s.call("saved_account_save", {{"login", "hero1"}, {"password", "pw1"}}).ok);
             keyring_away(s, false);
             return s.state->saved_password_folder / "hero1";
         },
         [](testing::SiteState& s) {
             return s.call("saved_account_remove", {{"login", "hero1"}});
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        testing::SiteState s;
        const fs::path file = road.keep(s);
        ASSERT_TRUE(fs::exists(file));
        fs::path temp = file;
        temp += ".tmp";
        {
            Writer killed({temp});
            ASSERT_TRUE(killed.written());
        }
        const testing::Answer answer = road.remove(s);
        EXPECT_TRUE(answer.ok) << answer.json;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::exists(temp)) << "the secret outlives its removal in " << temp;
    }
}

}  // namespace
}  // namespace vy
