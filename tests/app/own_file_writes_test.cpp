// Every file the launcher writes, in each folder it writes (its configuration folder, its own program folder, the
// desktop's entries, the game folder), with something it never writes put at the file's name or at its
// temporary's: a link to the player's document outside, a second (hard) link of that document, a named pipe, a
// folder. Nothing outside changes, every road answers in bounded time and names the file when it refuses, and a
// stranger at the temporary's name never keeps the road from its work.

#include "platform/credentials.h"
#include "platform/keystore.h"
#include "src/app/self_install.h"
#include "src/core/log.h"
#include "src/identity/device.h"
#include "src/identity/key_activation.h"
#include "src/launch/client_language.h"
#include "src/updates/download_record.h"
#include "src/updates/self_update.h"
#include "src/updates/verify_cache.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/hostile_file.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/signing_key.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/test_cdn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

enum class Stranger { link_out, hard_link_out, pipe, folder };
constexpr Stranger strangers[] = {Stranger::link_out, Stranger::hard_link_out, Stranger::pipe, Stranger::folder};

const char* name_of(Stranger kind) {
    switch (kind) {
        case Stranger::link_out: return "a link to a file outside";
        case Stranger::hard_link_out: return "a hard link of a file outside";
        case Stranger::pipe: return "a named pipe";
        case Stranger::folder: return "a folder";
    }
    return "";
}

// One stranger at a path for as long as it lives (folders above it made); a pipe is the fixture's, so a road
// stuck on it can be let go.
class Planted {
public:
    Planted(const fs::path& at, Stranger kind, const fs::path& outside) {
        fs::create_directories(at.parent_path());
        fs::remove_all(at);
        switch (kind) {
            case Stranger::link_out: fs::create_symlink(outside, at); break;
            case Stranger::hard_link_out: fs::create_hard_link(outside, at); break;
            case Stranger::pipe: pipe_.emplace(at, testing::Hostile::idle_pipe); break;
            case Stranger::folder: fs::create_directories(at / "kept"); break;
        }
    }
    void release() {
        if (pipe_) pipe_->release();
    }

private:
    std::optional<testing::Planted> pipe_;
};

// What can be seen of the outside folder: each file's bytes, mode, length and last write (its count of names
// changes only when a name inside is removed).
std::string outside_state(const fs::path& folder) {
    std::string seen;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        seen += entry.path().filename().string() + " mode " + std::to_string(st.st_mode) + " size " +
                std::to_string(st.st_size) + " written " + std::to_string(st.st_mtim.tv_sec) + "." +
                std::to_string(st.st_mtim.tv_nsec) + ": " + testing::file_text(entry.path()) + "\n";
    }
    return seen;
}

// A regular file with one name: what a writer leaves at the name it wrote.
bool written_file(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

struct Answer {
    bool ok = true;
    std::string text;  // what a refusal says
};

Answer of(const testing::Answer& a) { return a.ok ? Answer{} : Answer{false, testing::rejection_text(a)}; }
Answer of(const Result<void>& r) { return r ? Answer{} : Answer{false, r.error().display()}; }

const std::string new_program = "#!/bin/sh\necho new launcher\n";
const std::string game_file(64 * 1024, 'g');

class OwnFileWrites : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("HOME", (s_.dir / "home").string())
            .set("LOCALAPPDATA", (s_.dir / "local").string())
            .unset("XDG_DATA_HOME")
            .unset("XDG_CONFIG_HOME")
            .unset("XDG_DESKTOP_DIR");
        cdn_.add_file("system/Vy.exe", "game executable");
        cdn_.add_file("data/a.txt", game_file);
        cdn_.publish();
        cdn_.publish_launcher_release("0.16.0", new_program);
        testing::serve_client_from(*s_.state, cdn_, key_, install_);
        s_.state->endpoints.trusted_hosts.push_back("127.0.0.1");
        fs::create_directories(outside_.parent_path());
        testing::put_file(outside_, "the player's document\n");
        testing::put_file(downloaded_, "#!/bin/sh\necho downloaded\n");
        fs::permissions(downloaded_, fs::perms::owner_all);
    }

    // The launcher's configuration folder.
    fs::path config() const { return s_.state->config_path.parent_path(); }

    void keyring_away(bool away) {
        if (away) {
            s_.store.refuse_write = platform::credential_error(platform::CredentialStatus::unavailable, "no one");
        } else {
            s_.store.refuse_write.reset();
        }
    }

    Answer sign_in_without_keyring() {
        keyring_away(true);
        const auto begun = Json::parse(s_.call("auth_begin").json);
        s_.site.approve(begun.at("code").get<std::string>());
        const Answer answer = of(s_.call("auth_poll", {{"secret", begun.at("secret")}}));
        keyring_away(false);
        return answer;
    }

    Answer save_password_without_keyring() {
        keyring_away(true);
        const Answer answer = of(s_.call("saved_account_save", {{"login", "hero1"}, {"password", "pw1"}}));
        keyring_away(false);
        return answer;
    }

    SelfInstallHost install_host() {
        SelfInstallHost host;
        host.process_snapshot = [] { return std::vector<platform::ProcessInfo>(); };
        host.end_process = [](int) {};
        host.sleep = [](std::chrono::seconds) {};
        host.current_program = [this] { return std::optional<fs::path>(downloaded_); };
        host.start_program = [](const fs::path&, const fs::path&) { return true; };
        host.current_pid = 500;
        host.parent_pid = 400;
        host.user_id = ::getuid();
        return host;
    }

    testing::SiteState s_;
    testing::SigningKey key_;
    testing::TestCdn cdn_{key_, &s_.site.server()};
    testing::ScopedEnv env_;
    fs::path install_ = s_.dir / "Client";
    fs::path outside_ = s_.dir / "outside" / "document";
    fs::path downloaded_ = s_.dir / "downloads" / "Vy Cindrel";
    fs::path program_folder_ = s_.dir / "program";
    fs::path local_ = s_.dir / "local" / "Vy Cindrel";
    fs::path applications_ = s_.dir / "home" / ".local" / "share" / "applications";
};

struct OwnFile {
    std::string label;
    fs::path folder;
    std::string name;
    std::string temp;  // empty for a file written in place (the log)
    std::function<void()> prepare;
    std::function<Answer()> road;
    // The road leaves a file it found in its name's way as it is (a shortcut is never replaced).
    bool keeps_what_it_finds = false;
    // What else a refusal may name: the folder, the file in words, or the system's cause alone.
    std::vector<std::string> refusals = {};
};

TEST_F(OwnFileWrites, AStrangerAtAnOwnFileOrItsTemporaryChangesNothingOutsideAndStopsNoRoad) {
    const std::string key_file = std::string(device_key_name) + ".pem";
    const std::string localization_body = "[LanguageSet]\r\n1=russia\r\n2=europe\r\n[Main]\r\nLanguage=1\r\n";
    const auto no_prepare = [] {};
    const std::vector<OwnFile> files = {
        {"configuration", config(), "config.json", "config.json.tmp", no_prepare,
         [&] {
             Json c = Json::parse(*serialize_launcher_config(s_.state->launcher_config.copy()));
             c["concurrency"] = 5;
             return of(s_.call("save_config", {{"config", c}, {"changed", Json::array({"concurrency"})}}));
         }},
        {"session without a keyring",
         config(),
         "session.json",
         "session.json.tmp",
         no_prepare,
         [&] { return sign_in_without_keyring(); },
         false,
         {"(os error"}},
        {"saved password without a keyring",
         config() / "saved-passwords",
         "hero1",
         "hero1.tmp",
         no_prepare,
         [&] { return save_password_without_keyring(); },
         false,
         {"файл пароля"}},
        // The process keeps one cache, loaded by the first state: the cache of this folder is saved by itself.
        {"verification cache", config(), "verify-cache.json", "verify-cache.tmp", no_prepare,
         [&] {
             VerifyCache cache(config() / "verify-cache.json");
             platform::FileInfo seen;
             seen.size = 1;
             cache.insert("data/a.txt", seen, std::string(64, 'a'));
             cache.save();
             return Answer{};
         }},
        {"device key",
         config(),
         key_file,
         key_file + "." + std::to_string(::getpid()) + ".tmp",
         no_prepare,
         [&] { return of(s_.call("device_status")); },
         false,
         {"хранилище ключей", "сохранение ключа"}},
        {"key activation answer", s_.dir / "exchange", "out.txt", "out.txt.tmp",
         [&] { testing::put_file(s_.dir / "exchange" / "in.bin", "blob"); },
         [&] {
             const fs::path exchange = s_.dir / "exchange";
             const auto code = attest_activate_main({"launcher", std::string(attest_activate_switch),
                                                     (exchange / "in.bin").string(), (exchange / "out.txt").string()},
                                                    platform::KeyStoreLocation{config()});
             return code ? Answer{} : Answer{false, "no exit code"};
         }},
        {"self-update",
         program_folder_,
         "VyLauncher",
         "VyLauncher.update.tmp",
         [&] {
             testing::put_file(program_folder_ / "VyLauncher", "#!/bin/sh\necho old launcher\n");
             fs::permissions(program_folder_ / "VyLauncher", fs::perms::owner_all);
         },
         [&] {
             return of(apply_launcher_update(*s_.state, s_.app,
                                             [&]() -> Result<fs::path> { return program_folder_ / "VyLauncher"; }));
         },
         false,
         {program_folder_.string(), "замена исполняемого файла"}},
        {"self-installed copy", local_, "Vy Cindrel", "Vy Cindrel.500.tmp", no_prepare,
         [&] {
             (void)ensure_installed(install_host());
             return Answer{};
         }},
        {"log", local_, "launcher.log", "", [&] { fs::create_directories(local_); },
         [&] {
             log_line("a line of the log");
             return Answer{};
         }},
        {"desktop shortcut", s_.dir / "home" / "Desktop", "Vy Cindrel.desktop", "Vy Cindrel.desktop.tmp", no_prepare,
         [&] {
             create_shortcuts(downloaded_);
             return Answer{};
         },
         true},
        {"menu shortcut", applications_, "Vy Cindrel.desktop", "Vy Cindrel.desktop.tmp", no_prepare,
         [&] {
             create_shortcuts(downloaded_);
             return Answer{};
         },
         true},
        {"notification identity", applications_, "uk.tarnwick.vylauncher.desktop", "uk.tarnwick.vylauncher.desktop.tmp",
         no_prepare,
         [&] {
             register_app_user_model_id(downloaded_);
             return Answer{};
         }},
        {"partial download", install_, "data/a.txt", "data/a.txt.part",
         [&] {
             fs::create_directories(install_ / "data");
             // An earlier run noted the file: its partial is resumed when it is the launcher's.
             note_downloads(*GameFolder::open(install_), s_.state->manifest_cache.copy()->files);
         },
         [&] { return of(s_.call("start_update")); }},
        {"client language", install_, "system/Localization.ini", "system/Localization.ini.tmp",
         [&] {
             testing::put_file(install_ / "system/Localization.ini",
                               scramble_localization(std::string(localization_header_size, 'H'), localization_body));
         },
         [&] {
             return of(s_.call("set_client_language", {{"lang", "en"}}));
         }},
    };
    // The manifest the download road notes is the CDN's.
    ASSERT_TRUE(s_.call("check_update").ok);
    ASSERT_TRUE(s_.state->manifest_cache.copy());

    for (const OwnFile& file : files) {
        for (const bool at_temp : {false, true}) {
            if (at_temp && file.temp.empty()) continue;
            for (const Stranger kind : strangers) {
                const std::string& where = at_temp ? file.temp : file.name;
                const std::string row = file.label + ": " + name_of(kind) + " at " + where;
                SCOPED_TRACE(row);
                fs::remove_all(file.folder / file.name);
                if (!file.temp.empty()) fs::remove_all(file.folder / file.temp);
                file.prepare();
                testing::put_file(outside_, "the player's document\n");
                std::optional<Planted> planted;
                planted.emplace(file.folder / where, kind, outside_);
                const std::string before = outside_state(outside_.parent_path());

                auto ran = std::async(std::launch::async, file.road);
                if (ran.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                    ADD_FAILURE() << row << ": no answer while the stranger stays";
                    planted->release();
                }
                const Answer answer = ran.get();

                EXPECT_EQ(outside_state(outside_.parent_path()), before) << row;
                if (!answer.ok) {
                    const auto names = [&](const std::string& text) {
                        return !text.empty() && answer.text.find(text) != std::string::npos;
                    };
                    EXPECT_TRUE(names(fs::path(where).filename().string()) ||
                                names(fs::path(file.name).filename().string()) ||
                                std::any_of(file.refusals.begin(), file.refusals.end(), names))
                        << row << ": " << answer.text;
                }
                // A second name of another file, or a pipe, at the temporary's name is the launcher's to clear: the
                // file is written. (A link out is the player's, and may be refused and left.)
                if (at_temp && (kind == Stranger::hard_link_out || kind == Stranger::pipe)) {
                    EXPECT_TRUE(answer.ok) << row << ": " << answer.text;
                    EXPECT_TRUE(written_file(file.folder / file.name)) << row;
                }
                if (!at_temp && kind != Stranger::folder && file.keeps_what_it_finds) {
                    EXPECT_FALSE(written_file(file.folder / file.name)) << row;
                }
                planted.reset();
                fs::remove_all(file.folder / file.name);
                if (!file.temp.empty()) fs::remove_all(file.folder / file.temp);
            }
        }
    }
}

}  // namespace
}  // namespace vy
