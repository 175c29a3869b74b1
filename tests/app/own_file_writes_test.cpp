// Every file the launcher writes, in each folder it writes (its configuration folder, its own program folder, the
// desktop's entries, the game folder), with something it never writes put at the file's name or at its
// temporary's: a link to the player's document outside, a second (hard) link of that document, a named pipe, a
// folder. Nothing outside changes, every road answers in bounded time and names the file when it refuses, and a
// stranger at the temporary's name never keeps the road from its work. The game folder's rows come from the
// launcher's own list of the names it writes there, each driven by the command that writes it.

#include "manifest/game_folder.h"
#include "manifest/launcher_names.h"
#include "platform/credentials.h"
#include "platform/file_ops.h"
#include "platform/keystore.h"
#include "src/app/self_install.h"
#include "src/core/endpoints.h"
#include "src/core/log.h"
#include "src/core/own_temporaries.h"
#include "src/identity/device.h"
#include "src/identity/key_activation.h"
#include "src/launch/client_language.h"
#include "src/launch/integrity_report.h"
#include "src/launch/play.h"
#include "src/launch/player_backup.h"
#include "src/updates/download_record.h"
#include "src/updates/self_update.h"
#include "src/updates/verify_cache.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/hostile_file.h"
#include "tests/fixtures/reshade_manifest.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/signing_key.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/test_cdn.h"
#include "tests/fixtures/wipe_holding_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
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

// Whatever lies at a name when a road begins, held open so that no file written later can take its number: the
// name holds a file written since exactly when it holds another file than this.
class HeldFile {
public:
    explicit HeldFile(const fs::path& path) : fd_(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) {}
    ~HeldFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool replaced_at(const fs::path& path) const {
        struct stat now {};
        struct stat held {};
        if (::lstat(path.c_str(), &now) != 0) return false;
        return fd_ < 0 || ::fstat(fd_, &held) != 0 || now.st_ino != held.st_ino || now.st_dev != held.st_dev;
    }

private:
    int fd_;
};

struct Answer {
    bool ok = true;
    std::string text;  // what a refusal says
};

Answer of(const testing::Answer& a) { return a.ok ? Answer{} : Answer{false, testing::rejection_text(a)}; }
Answer of(const Result<void>& r) { return r ? Answer{} : Answer{false, r.error().display()}; }

const std::string new_program = "#!/bin/sh\necho new launcher\n";
const std::string game_file(64 * 1024, 'g');
const std::string packed_file(96 * 1024, 'z');
const std::string game_program = testing::file_text(VY_GAME_STUB);

struct OwnFile {
    std::string label;
    fs::path folder;
    std::string name;
    std::string temp;  // empty for a file written in place (the log)
    std::function<void()> prepare;
    std::function<Answer()> road;
    // The road leaves a file it found in its name's way as it is (a shortcut, a key are never replaced).
    bool keeps_what_it_finds = false;
    // What else a refusal may name: the folder, or the file in words.
    std::vector<std::string> refusals = {};
    // The words after which the refusal gives the system's own text, as it is told to (none: nowhere).
    std::string system_text_after = {};
    // A file of the launcher's own folders written whole: a link at its name (a dotfile manager's, into another
    // folder) is replaced by the file, and what the link named stays as it was.
    bool replaces_link_at_name = false;
};

// Which set-up a game-folder file's command needs: the update's commands against the CDN, the settings
// commands, or the start of the game.
enum class GameRoad { update, settings, play };

// What writes one file of the game folder.
struct GameWriter {
    GameRoad road;
    std::function<Answer()> run;
    // The file is written only where none lies (a record, a backup, a download): it is taken out of the fresh
    // client first.
    bool made_anew = false;
    // What else the command needs of the fresh client.
    std::function<void()> tweak = [] {};
    std::vector<std::string> refusals = {};
};

// What one run of a road left.
struct RoadRun {
    Answer answer;
    bool wrote = false;      // the name holds a new file of the launcher's own
    bool swapped = false;    // a link was swapped in before the placement
    bool linked = false;     // the name holds a link afterwards
    bool temp_left = false;  // something lies at the temporary's name afterwards
};

// Where a link to the document is swapped in while a road places its file: at the temporary's name once the road
// wrote it, or at the file's name between the check of the temporary and the exchange of the two names.
enum class Swap { none, temporary_before_placing, final_name_at_exchange };

class OwnFileWrites : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("HOME", (s_.dir / "home").string())
            .set("LOCALAPPDATA", (s_.dir / "local").string())
            .unset("XDG_DATA_HOME")
            .unset("XDG_CONFIG_HOME")
            .unset("XDG_DESKTOP_DIR");
        cdn_.add_file("system/Vy.exe", game_program);
        cdn_.add_file("data/a.txt", game_file);
        cdn_.add_file("data/b.bin", packed_file, testing::CdnFileOptions::zstd());
        cdn_.publish();
        cdn_.publish_launcher_release("0.16.0", new_program);
        testing::serve_client_from(*s_.state, cdn_, key_, install_);
        s_.state->endpoints.trusted_hosts.push_back("127.0.0.1");
        fs::create_directories(outside_.parent_path());
        testing::put_file(outside_, "the player's document\n");
        testing::put_file(downloaded_, "#!/bin/sh\necho downloaded\n");
        fs::permissions(downloaded_, fs::perms::owner_all);
    }
    void TearDown() override {
        wipes_->release();
        // A report of a game started here still on its way uses the site and the device key of this test.
        EXPECT_TRUE(testing::eventually([] { return integrity_reports_in_flight() == 0; }));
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

    // The client installed from the CDN, with the files its distribution brings beside the manifest's and the
    // player's own settings files, kept aside so that every run begins from the same folder.
    void make_client() {
        ASSERT_TRUE(s_.call("start_update").ok);
        const std::string localization = "[LanguageSet]\r\n1=russia\r\n2=europe\r\n[Main]\r\nLanguage=1\r\n";
        const std::vector<std::pair<std::string, std::string>> files = {
            {"_launcher/perf/vy.ini.perf", "[Auth]\r\nCmdLineLogin=false\r\n; perf\r\n"},
            {"_launcher/perf/vy.ini.std", "[Auth]\r\nCmdLineLogin=false\r\n; std\r\n"},
            {"_launcher/perf/d3d8.dll", "D3D8"},
            {"_launcher/perf/dgVoodoo.conf", "[General]\r\n"},
            {"_launcher/defaults/WindowsInfo.ini", "[Windows]\r\n"},
            {"_launcher/policy/user-ini.ini", "[Graphics]\nShadows=0\n"},
            {"system/vy.ini", "[Auth]\r\nCmdLineLogin=false\r\n"},
            {"system/Localization.ini",
             scramble_localization(std::string(localization_header_size, 'H'), localization)},
            {"system/SysString-eu.dat", "EU"},
            {"system/d3d9.dll", "DLL"},
            {"system/ReShade.ini", "[GENERAL]\n"},
            {"system/ReShadePreset.ini", "[rj_sharpen.fx]\nsharp_strength=1.000000\n"},
            // The game, started, ends at once.
            {"system/Vy.exe.exit", "0"},
        };
        for (const auto& [relative, bytes] : files) testing::put_file(install_ / relative, bytes);
        for (std::string_view relative : player_files) testing::put_file(install_ / relative, player_file(relative, 1));
        fs::copy(install_, client_, fs::copy_options::recursive);
    }
    // The client as `make_client` left it.
    void fresh_client() {
        fs::remove_all(install_);
        fs::copy(client_, install_, fs::copy_options::recursive);
    }
    // A player's settings file worth keeping, its content told by `version`.
    static std::string player_file(std::string_view relative, int version) {
        if (relative == launcher_names::account_manager)
            return "[EASYLOGIN]\r\nid1=hero1\r\npw1=\r\nserver1=\r\nchar1=\r\n; " + std::to_string(version) + "\r\n";
        return "[Player]\r\nKept=" + std::to_string(version) + "\r\n";
    }

    Answer command(const std::string& name, const Json& args = Json::object()) { return of(s_.call(name, args)); }
    // The game started; a game not started is a refusal that says what kept it.
    Answer play() {
        const testing::Answer answer = s_.call("play");
        // No wipe of this launch's tickets comes later: only the last launch's tickets are wiped.
        process_last_launch()->set(std::nullopt);
        if (!answer.ok) return of(answer);
        if (!Json::parse(answer.json).value("launched", false)) return Answer{false, answer.json};
        // The game has written what it was started with, and ends.
        EXPECT_TRUE(testing::eventually([&] { return fs::exists(install_ / "system/Vy.exe.args"); }));
        return Answer{};
    }

    // Every file the launcher writes in the game folder and the temporaries it writes them through, from the
    // launcher's list of those names, each with the command that writes it; the rows of `road`.
    std::vector<OwnFile> game_folder_files(GameRoad road) {
        const auto settings = [this] { return command("set_performance_mode", {{"enabled", true}}); };
        const auto play_road = [this] { return play(); };
        const std::map<std::string_view, GameWriter> writers = {
            // Left by a run that could not fetch every file.
            {launcher_names::download_record,
             {GameRoad::update,
              [this] {
                  cdn_.set_fault("data/b.bin", testing::FileFault::not_found());
                  const Answer answer = command("start_update");
                  cdn_.set_fault("data/b.bin", {});
                  return answer;
              },
              true,
              [this] { fs::remove(install_ / "data/b.bin"); },
              {"b.bin"}}},
            {launcher_names::installed_record, {GameRoad::update, [this] { return command("check_update"); }, true}},
            {launcher_names::account_sync_record, {GameRoad::play, play_road, true}},
            {launcher_names::launch_file, {GameRoad::play, play_road}},
            {launcher_names::account_manager, {GameRoad::play, play_road}},
            {launcher_names::game_settings, {GameRoad::settings, settings}},
            {launcher_names::user_settings, {GameRoad::settings, settings}},
            // Only a missing one gets the distribution's.
            {launcher_names::windows_info, {GameRoad::settings, settings, true}},
            {launcher_names::graphics_library, {GameRoad::settings, settings}},
            {launcher_names::graphics_settings, {GameRoad::settings, settings}},
            {launcher_names::localization,
             {GameRoad::settings,
              [this] {
                  return command("set_client_language", {{"lang", "en"}});
              }}},
            {launcher_names::reshade_settings,
             {GameRoad::settings,
              [this] {
                  return command("set_reshade", {{"enabled", true}});
              }}},
            // The preset is edited while the layer is on.
            {launcher_names::reshade_preset,
             {GameRoad::settings,
              [this] {
                  return command("set_sharpen", {{"value", 3.5}});
              },
              false, [this] { s_.state->launcher_config.with([](LauncherConfig& c) { c.reshade = true; }); }}},
        };
        std::vector<OwnFile> rows;
        const auto add = [&](const std::string& name, const std::string& temp, const GameWriter& writer) {
            if (writer.road != road) return;
            rows.push_back({temp.empty() ? name : name + " through " + temp, install_, name, temp,
                            [this, name, writer] {
                                fresh_client();
                                if (writer.made_anew) fs::remove_all(install_ / name);
                                writer.tweak();
                            },
                            writer.run, false, writer.refusals});
        };
        const auto written_whole = [&](std::string_view name) {
            const auto writer = writers.find(name);
            if (writer == writers.end()) {
                ADD_FAILURE() << "no command in this table writes " << name;
                return;
            }
            add(std::string(name), launcher_names::replacement_temp(name), writer->second);
        };
        for (std::string_view record : launcher_names::records) written_whole(record);
        for (std::string_view file : launcher_names::rewritten_files) written_whole(file);
        // The settings step backs each player file up, and brings it back from its backup when it is gone.
        for (std::string_view file : player_files) {
            const std::string backup = launcher_names::backup_of(file);
            add(backup, launcher_names::player_file_temp(backup), {GameRoad::settings, settings, true});
            add(std::string(file), launcher_names::player_file_temp(file),
                {GameRoad::settings, settings, true,
                 [this, backup, file] { testing::put_file(install_ / backup, player_file(file, 2)); }});
        }
        // The layer's library switched off is renamed to its parked name: no temporary of its own.
        add("system/d3d9.dll.off", "",
            {GameRoad::settings,
             [this] {
                 return command("set_reshade", {{"enabled", false}});
             },
             true});
        // A backup of the account manager's file loses its saved passwords when the game starts.
        const std::string accounts_backup = launcher_names::backup_of(launcher_names::account_manager);
        add(accounts_backup, launcher_names::replacement_temp(accounts_backup),
            {GameRoad::play, play_road, false, [this, accounts_backup] {
                 fs::remove(install_ / launcher_names::account_manager);
                 testing::put_file(install_ / accounts_backup, "[EASYLOGIN]\r\nid1=hero1\r\npw1=secret\r\n");
             }});
        // Every file of the manifest, through the temporaries of its download; an earlier run noted them, so a
        // partial of the launcher's own would be resumed.
        const Manifest manifest = cdn_.manifest();
        const GameWriter download{GameRoad::update, [this] { return command("start_update"); }, true,
                                  [this, manifest] { note_downloads(*GameFolder::open(install_), manifest.files); }};
        for (const FileEntry& entry : manifest.files) {
            const bool zstd = entry.comp == FileCompression::zstd;
            add(entry.path, launcher_names::download_temp(entry.path, zstd), download);
            if (zstd) add(entry.path, launcher_names::unpack_temp(entry.path), download);
        }
        return rows;
    }

    // One run of `file`'s road, with `kind` at the file's name or its temporary's when given, and a link swapped
    // in as `swap` says.
    RoadRun run(const OwnFile& file, std::optional<std::pair<Stranger, bool>> stranger, Swap swap_in = Swap::none) {
        RoadRun done;
        fs::remove_all(file.folder / file.name);
        if (!file.temp.empty()) fs::remove_all(file.folder / file.temp);
        file.prepare();
        testing::put_file(outside_, "the player's document\n");
        std::optional<Planted> planted;
        if (stranger)
            planted.emplace(file.folder / (stranger->second ? file.temp : file.name), stranger->first, outside_);
        const std::string before = outside_state(outside_.parent_path());
        const HeldFile found(file.folder / file.name);

        std::optional<platform::ScopedFileFault> swap;
        if (swap_in != Swap::none)
            swap.emplace([&](platform::FileOp op, const fs::path& path) {
                const bool at_temp = swap_in == Swap::temporary_before_placing;
                const platform::FileOp moment = at_temp ? platform::FileOp::rename : platform::FileOp::take_name;
                if (op != moment || path != file.folder / file.name || done.swapped) return 0;
                const fs::path swapped = file.folder / (at_temp ? file.temp : file.name);
                // Where nothing lies at the file's name yet, another file takes it first, so that the names are
                // exchanged: the link comes once that file was judged.
                if (!at_temp && !fs::exists(fs::symlink_status(swapped))) {
                    testing::put_file(swapped, "another writer's\n");
                    return 0;
                }
                fs::remove(swapped);
                fs::create_symlink(outside_, swapped);
                done.swapped = true;
                return 0;
            });
        auto ran = std::async(std::launch::async, file.road);
        if (ran.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer while the stranger stays";
            if (planted) planted->release();
        }
        done.answer = ran.get();
        swap.reset();
        done.linked = fs::is_symlink(file.folder / file.name);
        done.temp_left = !file.temp.empty() && fs::exists(fs::symlink_status(file.folder / file.temp));
        EXPECT_EQ(outside_state(outside_.parent_path()), before);
        done.wrote = written_file(file.folder / file.name) && found.replaced_at(file.folder / file.name);
        planted.reset();
        fs::remove_all(file.folder / file.name);
        if (!file.temp.empty()) fs::remove_all(file.folder / file.temp);
        return done;
    }

    // The launcher's list of its temporaries names the temporary a row's road writes through, in its folder: a
    // writer killed before its placing leaves nothing the next start does not remove. The downloads' are resumed
    // instead, and the key activation's lie in an exchange folder that goes whole.
    bool listed_temporary(const OwnFile& file) const {
        const std::map<fs::path, OwnFolder> roles = {{config(), OwnFolder::configuration},
                                                     {config() / "saved-passwords", OwnFolder::saved_passwords},
                                                     {program_folder_, OwnFolder::program},
                                                     {local_, OwnFolder::installed_copy},
                                                     {s_.dir / "home" / "Desktop", OwnFolder::desktop},
                                                     {applications_, OwnFolder::menu},
                                                     {install_, OwnFolder::game}};
        const auto role = roles.find(file.folder);
        if (role == roles.end()) return file.folder == s_.dir / "exchange";
        if (role->second == OwnFolder::game && (file.temp.ends_with(launcher_names::download_suffix) ||
                                                file.temp.ends_with(launcher_names::unpack_suffix)))
            return true;
        for (const OwnTemporary& listed : own_temporaries("VyLauncher"))
            if (listed.folder == role->second && matches_own_temporary(listed.pattern, file.temp)) return true;
        return false;
    }

    // Each file's road run with each stranger at its name and at its temporary's, against the road run with none.
    void expect_no_stranger_matters(const std::vector<OwnFile>& files) {
        for (const OwnFile& file : files) {
            SCOPED_TRACE(file.label);
            if (!file.temp.empty()) {
                EXPECT_TRUE(listed_temporary(file)) << file.label << ": no list of the launcher's names " << file.temp;
            }
            const RoadRun plain = run(file, std::nullopt);
            if (!plain.wrote) {
                ADD_FAILURE() << file.label << ": the road writes no " << file.name << ": " << plain.answer.text;
                continue;
            }
            for (const bool at_temp : {false, true}) {
                if (at_temp && file.temp.empty()) continue;
                for (const Stranger kind : strangers) {
                    const std::string& where = at_temp ? file.temp : file.name;
                    const std::string row = file.label + ": " + name_of(kind) + " at " + where;
                    SCOPED_TRACE(row);
                    const RoadRun seen = run(file, std::pair{kind, at_temp});
                    if (!seen.answer.ok) {
                        const auto names = [&](const std::string& text) {
                            return !text.empty() && seen.answer.text.find(text) != std::string::npos;
                        };
                        EXPECT_TRUE(names(fs::path(where).filename().string()) ||
                                    names(fs::path(file.name).filename().string()) ||
                                    std::any_of(file.refusals.begin(), file.refusals.end(), names))
                            << row << ": " << seen.answer.text;
                        // The system's own message is in English and names no remedy: the player gets words.
                        const std::size_t system_text = seen.answer.text.find("(os error");
                        const std::size_t allowed_from = file.system_text_after.empty()
                                                             ? std::string::npos
                                                             : seen.answer.text.find(file.system_text_after);
                        EXPECT_TRUE(system_text == std::string::npos || system_text > allowed_from)
                            << row << ": " << seen.answer.text;
                    }
                    // Whatever lies at the temporary's name but a folder is the launcher's to clear, a link out
                    // included (removed, never followed): the road does what it does without it.
                    if (at_temp && kind != Stranger::folder) {
                        EXPECT_EQ(seen.answer.ok, plain.answer.ok) << row << ": " << seen.answer.text;
                        EXPECT_TRUE(seen.wrote) << row;
                    }
                    if (!at_temp && kind == Stranger::link_out && file.replaces_link_at_name) {
                        EXPECT_TRUE(seen.answer.ok) << row << ": " << seen.answer.text;
                        EXPECT_TRUE(seen.wrote && !seen.linked) << row;
                    }
                    if (!at_temp && kind != Stranger::folder && file.keeps_what_it_finds) {
                        EXPECT_FALSE(seen.wrote) << row;
                    }
                }
            }
            // The temporary's name taken by a link once the road wrote it: only the file the road wrote ever
            // takes the file's name, never what lies at the temporary's by then.
            if (!file.temp.empty()) {
                const std::string row = file.label + ": a link to a file outside swapped in at " + file.temp;
                SCOPED_TRACE(row);
                const RoadRun seen = run(file, std::nullopt, Swap::temporary_before_placing);
                EXPECT_TRUE(seen.swapped) << row;
                EXPECT_FALSE(seen.linked) << row << ": " << seen.answer.text;
            }
            // The file's name taken by a link as the two names are exchanged: the link goes with the temporary's
            // name, and no later write meets it there.
            if (!file.temp.empty()) {
                const std::string row = file.label + ": a link to a file outside swapped in at " + file.name;
                SCOPED_TRACE(row);
                const RoadRun seen = run(file, std::nullopt, Swap::final_name_at_exchange);
                // A road that never replaces what it finds (a key) stops at the other file instead.
                EXPECT_TRUE(seen.swapped || file.keeps_what_it_finds) << row;
                EXPECT_FALSE(seen.temp_left) << row << ": " << seen.answer.text;
            }
        }
    }

    testing::SiteState s_;
    testing::SigningKey key_;
    testing::TestCdn cdn_{key_, &s_.site.server()};
    testing::ScopedEnv env_;
    // The launcher's clock where the game is started: no wipe of the launch file's tickets runs behind a row.
    std::shared_ptr<testing::WipeHoldingClock> wipes_ = std::make_shared<testing::WipeHoldingClock>(s_.clock);
    fs::path install_ = s_.dir / "Client";
    fs::path client_ = s_.dir / "client as installed";
    fs::path outside_ = s_.dir / "outside" / "document";
    fs::path downloaded_ = s_.dir / "downloads" / "Vy Cindrel";
    fs::path program_folder_ = s_.dir / "program";
    fs::path local_ = s_.dir / "local" / "Vy Cindrel";
    fs::path applications_ = s_.dir / "home" / ".local" / "share" / "applications";
};

TEST_F(OwnFileWrites, AStrangerAtAnOwnFileOrItsTemporaryChangesNothingOutsideAndStopsNoRoad) {
    const std::string key_file = std::string(device_key_name) + ".pem";
    const auto no_prepare = [] {};
    const std::vector<OwnFile> files = {
        {"configuration",
         config(),
         "config.json",
         "config.json.tmp",
         no_prepare,
         [&] {
             Json c = Json::parse(*serialize_launcher_config(s_.state->launcher_config.copy()));
             c["concurrency"] = 5;
             return of(s_.call("save_config", {{"config", c}, {"changed", Json::array({"concurrency"})}}));
         },
         false,
         {},
         {},
         true},
        {"session without a keyring",
         config(),
         "session.json",
         "session.json.tmp",
         no_prepare,
         [&] { return sign_in_without_keyring(); },
         false,
         {},
         {},
         true},
        {"saved password without a keyring",
         config() / "saved-passwords",
         "hero1",
         "hero1.tmp",
         no_prepare,
         [&] { return save_password_without_keyring(); },
         false,
         {"файл пароля"},
         {},
         true},
        // The process keeps one cache, loaded by the first state: the cache of this folder is saved by itself.
        {"verification cache",
         config(),
         "verify-cache.json",
         "verify-cache.tmp",
         no_prepare,
         [&] {
             VerifyCache cache(config() / "verify-cache.json");
             platform::FileInfo seen;
             seen.size = 1;
             cache.insert("data/a.txt", seen, std::string(64, 'a'));
             cache.save();
             return Answer{};
         },
         false,
         {},
         {},
         true},
        {"device key",
         config(),
         key_file,
         key_file + "." + std::to_string(::getpid()) + ".tmp",
         no_prepare,
         [&] { return of(s_.call("device_status")); },
         true,
         {"хранилище ключей", "сохранение ключа"}},
        {"key activation answer",
         s_.dir / "exchange",
         "out.txt",
         "out.txt.tmp",
         [&] { testing::put_file(s_.dir / "exchange" / "in.bin", "blob"); },
         [&] {
             const fs::path exchange = s_.dir / "exchange";
             const auto code = attest_activate_main({"launcher", std::string(attest_activate_switch),
                                                     (exchange / "in.bin").string(), (exchange / "out.txt").string()},
                                                    platform::KeyStoreLocation{config()});
             return code ? Answer{} : Answer{false, "no exit code"};
         },
         false,
         {},
         {},
         true},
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
         {program_folder_.string(), "замена исполняемого файла"},
         "Причина: "},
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
        {"notification identity",
         applications_,
         "uk.tarnwick.vylauncher.desktop",
         "uk.tarnwick.vylauncher.desktop.tmp",
         no_prepare,
         [&] {
             register_app_user_model_id(downloaded_);
             return Answer{};
         },
         false,
         {},
         {},
         true},
    };
    expect_no_stranger_matters(files);
}

// Every file that holds a secret can be read by its owner alone: the session and a saved password kept without
// the keyring, the device key, and the key activation's answer.
TEST_F(OwnFileWrites, EveryFileHoldingASecretIsOwnerOnly) {
    const fs::path exchange = s_.dir / "exchange";
    testing::put_file(exchange / "in.bin", "blob");
    ASSERT_TRUE(sign_in_without_keyring().ok);
    ASSERT_TRUE(save_password_without_keyring().ok);
    ASSERT_TRUE(attest_activate_main({"launcher", std::string(attest_activate_switch), (exchange / "in.bin").string(),
                                      (exchange / "out.txt").string()},
                                     platform::KeyStoreLocation{config()}));
    for (const fs::path& secret : {s_.state->session_path, config() / "saved-passwords" / "hero1",
                                   config() / (std::string(device_key_name) + ".pem"), exchange / "out.txt"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(secret.c_str(), &st), 0) << secret;
        EXPECT_EQ(st.st_mode & 077, 0u) << secret << " is open to others: " << std::oct << (st.st_mode & 0777);
    }
}

// The records of the folder and the downloads, by the update's commands.
TEST_F(OwnFileWrites, AStrangerAtAGameFileTheUpdateWritesChangesNothingOutsideAndStopsNoRoad) {
    make_client();
    expect_no_stranger_matters(game_folder_files(GameRoad::update));
}

// The client's settings files and the player's files and their backups, by the settings commands.
TEST_F(OwnFileWrites, AStrangerAtAGameFileTheSettingsWriteChangesNothingOutsideAndStopsNoRoad) {
    make_client();
    s_.state->manifest_cache.set(testing::manifest_owning_reshade());
    expect_no_stranger_matters(game_folder_files(GameRoad::settings));
}

// The launch file, the account manager's file and its record, by the start of the game of a player signed in
// with a game account the client does not list yet.
TEST_F(OwnFileWrites, AStrangerAtAGameFileTheGameStartWritesChangesNothingOutsideAndStopsNoRoad) {
    s_.state->clock = wipes_;
    cdn_.publish_launcher_release(launcher_version, new_program);
    s_.site.know_manifest(cdn_.manifest());
    s_.sign_in();
    s_.site.add_game_account("hero2", "pw2", true);
    make_client();
    expect_no_stranger_matters(game_folder_files(GameRoad::play));
}

}  // namespace
}  // namespace vy
