// The client's files a command reads whole, each put in place as something no settings file is: a named pipe
// nobody writes to, one whose writer never writes, and a 512 MiB sparse file. Every command that reads the
// file answers at once, with a text naming the file when it answers a refusal, takes no memory by the
// file's size, copies nothing of it anywhere, and leaves the launch free for the next play. Each kind of
// failure is said in the player's words, for the client's files as for the device key's, and a settings
// command whose change a file kept from itself answers that file and why.

#include "src/launch/play.h"

#include "src/app/app_state.h"
#include "src/core/endpoints.h"
#include "platform/file_ops.h"
#include "src/launch/integrity_report.h"
#include "src/launch/launch_sign_in.h"
#include "src/identity/signed_text.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/hostile_file.h"
#include "tests/fixtures/peak_memory.h"
#include "tests/fixtures/reshade_manifest.h"
#include "tests/fixtures/signing_key.h"
#include "tests/fixtures/site_state.h"
#include "tests/fixtures/test_cdn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string stub = VY_GAME_STUB;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Larger than any file the client keeps: a file above it is a copy of the hostile one.
constexpr std::uint64_t copied_size = std::uint64_t{4} << 20;

using testing::Hostile;
using testing::hostile_kinds;
using testing::Planted;

// A signed-in launcher whose player has a game account on the site, whose site and CDN share one authority; the client
// folder holds one game file, the stub as system/Vy.exe, a plain vy.ini and ReShade's parked layer.
class ClientFileReads : public ::testing::Test {
protected:
    void SetUp() override {
        process_last_launch()->set(std::nullopt);
        s_.site.count_as_attested();
        cdn_.add_file("data/a.txt", "alpha").add_file("system/Vy.exe", read_text(stub));
        cdn_.publish();
        s_.site.know_manifest(cdn_.manifest());
        // A policy for User.ini, so that the settings step reads the player's file, and the performance
        // payloads it copies.
        fs::create_directories(install_ / "_launcher" / "policy");
        std::ofstream(install_ / "_launcher" / "policy" / "user-ini.ini", std::ios::binary) << "[Game]\r\nFps=60\r\n";
        fs::create_directories(install_ / "_launcher" / "perf");
        for (const char* mode : {"vy.ini.perf", "vy.ini.std"})
            std::ofstream(install_ / "_launcher" / "perf" / mode, std::ios::binary)
                << "[Auth]\r\nCmdLineLogin=false\r\n";
        std::ofstream(install_ / "_launcher" / "perf" / "dgVoodoo.conf", std::ios::binary) << "[General]\r\n";
        fs::create_directories(install_ / "data");
        std::ofstream(install_ / "data" / "a.txt", std::ios::binary) << "alpha";
        testing::place_stub(stub, install_ / "system" / "Vy.exe");
        std::ofstream(install_ / "system" / "vy.ini", std::ios::binary) << "[Auth]\r\nCmdLineLogin=false\r\n";
        std::ofstream(install_ / "system" / "d3d9.dll.off", std::ios::binary) << "layer";
        testing::serve_client_from(*s_.state, cdn_, key_, install_);
        s_.sign_in();
        s_.site.add_game_account("hero1", "pw1", true);
    }
    void TearDown() override {
        EXPECT_TRUE(testing::eventually([] { return integrity_reports_in_flight() == 0; }));
    }

    // The game a launch started, ended and gone, so that it takes no window of the next launch.
    void end_game() {
        const fs::path record = install_ / "system" / "launch-record";
        const auto fields = testing::await_stub_record(record);
        fs::remove(record);
        if (!fields || fields->empty()) return;
        const int pid = std::stoi((*fields)[0]);
        ::kill(pid, SIGTERM);
        EXPECT_TRUE(testing::eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
    }

    // What the folder holds that is as large as the hostile file, or was filled from it.
    std::vector<std::string> copies_of(const fs::path& planted) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(install_)) {
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const bool filled = static_cast<std::uint64_t>(st.st_blocks) * 512 >= copied_size;
            const bool large = static_cast<std::uint64_t>(st.st_size) >= copied_size;
            if (filled || (large && entry.path() != planted)) found.push_back(entry.path().string());
        }
        return found;
    }

    testing::SiteState s_;
    testing::SigningKey key_;
    testing::TestCdn cdn_{key_, &s_.site.server()};
    fs::path install_ = s_.dir / "Client";
};

struct Road {
    std::string command;
    Json args;
    // ReShade's switch acts only where the manifest hands the layer to the launcher; play fetches its own.
    bool reshade_manifest = false;
};

const Road play_road{"play", Json::object()};
const Road game_languages_road{"game_languages", Json::object()};
const Road set_language_road{"set_client_language", {{"lang", "ru"}}};
const Road set_reshade_road{"set_reshade", {{"enabled", true}}, true};
const Road set_sharpen_road{"set_sharpen", {{"value", 2.5}}, true};
const Road settings_road{"get_client_settings", Json::object()};
const Road performance_road{"set_performance_mode", {{"enabled", true}}};
const Road performance_off_road{"set_performance_mode", {{"enabled", false}}};
const Road check_road{"check_update", Json::object()};
const Road update_road{"start_update", Json::object()};
const Road verify_road{"verify_files", Json::object()};

struct ClientFile {
    std::string relative;
    std::vector<Road> roads;
};

TEST_F(ClientFileReads, EveryCommandAnswersAtOnceTakesNoMemoryByTheFileAndCopiesNothingOfIt) {
    const std::vector<ClientFile> files = {
        {"system/AccountManager.ini", {play_road}},
        {"_launcher/state-backup/AccountManager.ini", {play_road}},
        {"_launcher/account-sync.json", {play_road}},
        {"system/Localization.ini", {play_road, game_languages_road, set_language_road}},
        {"system/ReShade.ini", {set_reshade_road, play_road}},
        {"system/ReShadePreset.ini", {set_reshade_road, set_sharpen_road, settings_road, play_road}},
        {"system/User.ini", {play_road, performance_road}},
        {"_launcher/state-backup/User.ini", {play_road}},
        {"_launcher/policy/user-ini.ini", {performance_road, play_road}},
        {"system/Option.ini", {play_road}},
        {"system/vy.ini", {play_road}},
        {"_launcher/perf/vy.ini.std", {play_road, performance_off_road}},
        {"_launcher/perf/dgVoodoo.conf", {performance_road, play_road}},
        {"_launcher/perf/d3d8.dll", {performance_road}},
        {"_launcher/defaults/WindowsInfo.ini", {play_road}},
        {"system/vellmora.ini", {play_road}},
        {"_launcher/installed-manifest.txt", {check_road, play_road}},
        {"_launcher/download-paths.txt", {update_road, verify_road}},
    };
    for (const ClientFile& file : files) {
        const fs::path path = install_ / file.relative;
        const std::string name = path.filename().string();
        // A file of the fixture is put back afterwards.
        const std::optional<std::string> kept =
            fs::is_regular_file(path) ? std::optional(read_text(path)) : std::nullopt;
        for (Hostile kind : hostile_kinds) {
            {
                Planted planted(path, kind);
                for (const Road& road : file.roads) {
                    const std::string row = file.relative + " as " + testing::name_of(kind) + ", " + road.command;
                    s_.state->manifest_cache.set(
                        road.reshade_manifest ? std::optional(testing::manifest_owning_reshade()) : std::nullopt);
                    testing::Answer answer;
                    const std::size_t growth = testing::peak_growth([&] {
                        answer =
                            testing::call_command(*s_.state, s_.app, road.command, road.args, std::chrono::seconds(20));
                    });
                    if (answer.answers == 0) {
                        ADD_FAILURE() << row << ": no answer while the file stays as it is";
                        planted.release();
                        EXPECT_TRUE(testing::eventually([&] {
                            if (!s_.state->launch_lock.try_acquire()) return false;
                            s_.state->launch_lock.release();
                            return true;
                        })) << row;
                    } else if (!answer.ok) {
                        EXPECT_NE(testing::rejection_text(answer).find(name), std::string::npos)
                            << row << ": " << answer.json;
                    }
                    EXPECT_LT(growth, std::size_t{100} << 20) << row;
                    EXPECT_EQ(copies_of(path), std::vector<std::string>()) << row;
                    if (answer.json.find("\"launched\":true") != std::string::npos) end_game();
                }
            }
            if (kept) std::ofstream(path, std::ios::binary) << *kept;
            // The launch is free again: a play with the file gone (or back as it was) starts the game.
            s_.state->manifest_cache.set(std::nullopt);
            const auto after = s_.call("play");
            EXPECT_TRUE(after.ok) << file.relative << " as " << testing::name_of(kind) << ": " << after.json;
            EXPECT_NE(after.json.find("\"launched\":true"), std::string::npos)
                << file.relative << " as " << testing::name_of(kind) << ": " << after.json;
            end_game();
        }
    }
}

const std::string not_regular = ": не обычный файл / not a regular file";
const std::string too_large = ": файл слишком большой / the file is too large";
const std::string link_out = ": ссылка ведёт за пределы папки игры / a link leads out of the game folder";

// Each kind of failure, met by a real command, in the words the player reads for it.
TEST_F(ClientFileReads, EachKindOfFailureIsSaidInThePlayersWords) {
    const fs::path payload = install_ / "_launcher" / "perf" / "vy.ini.perf";
    const fs::path key = device_key_location(*s_.state).soft_key_folder / "Vellmora Launcher Device v1.pem";
    const std::string key_bytes = read_text(key);
    ASSERT_FALSE(key_bytes.empty()) << key;
    const std::string not_applied = "Режим производительности не применён / Performance mode not applied: ";
    const std::string key_store = "хранилище ключей Soft: " + key.string();
    struct Case {
        std::string name;
        fs::path place;
        std::function<void()> plant;
        Road road;
        std::string answer;
    };
    std::optional<Planted> planted;
    const auto plant = [&](const fs::path& path, Hostile kind) {
        return [&, path, kind] { planted.emplace(path, kind); };
    };
    const Case cases[] = {
        {"a folder at the performance payload", payload,
         [&] {
             fs::remove(payload);
             fs::create_directories(payload);
         },
         performance_road, not_applied + "чтение " + payload.string() + not_regular},
        {"a pipe at the performance payload", payload, plant(payload, Hostile::idle_pipe), performance_road,
         not_applied + "чтение " + payload.string() + not_regular},
        {"an oversized performance payload", payload, plant(payload, Hostile::huge_file), performance_road,
         not_applied + "чтение " + payload.string() + too_large},
        {"a pipe at the device key, on the launch", key, plant(key, Hostile::held_pipe), play_road,
         key_store + not_regular + " (0xA0C20002)"},
        {"an oversized device key, on the launch", key, plant(key, Hostile::huge_file), play_road,
         key_store + too_large + " (0xA0C20002)"},
        {"a pipe at the device key, on the profile",
         key,
         plant(key, Hostile::idle_pipe),
         {"auth_me", Json::object()},
         key_store + not_regular + " (0xA0C20002)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> kept =
            fs::is_regular_file(c.place) ? std::optional(read_text(c.place)) : std::nullopt;
        c.plant();
        s_.state->access_cache.set(std::nullopt);
        s_.state->manifest_cache.set(c.road.reshade_manifest ? std::optional(testing::manifest_owning_reshade())
                                                             : std::nullopt);
        const auto answer = testing::call_command(*s_.state, s_.app, c.road.command, c.road.args);
        EXPECT_FALSE(answer.ok) << answer.json;
        EXPECT_EQ(testing::rejection_text(answer), c.answer);
        planted.reset();
        fs::remove_all(c.place);
        if (kept) std::ofstream(c.place, std::ios::binary) << *kept;
    }
    // The device key was never replaced: the session it signs for is still the site's.
    EXPECT_EQ(read_text(key), key_bytes);
    s_.state->access_cache.set(std::nullopt);
    const auto after = s_.call("play");
    EXPECT_NE(after.json.find("\"launched\":true"), std::string::npos) << after.json;
    end_game();
}

// The system's refusal of a settings file is said too, with the file it refused.
TEST_F(ClientFileReads, ASettingRefusedByTheSystemIsAnsweredWithItsCause) {
    const fs::path preset = install_ / "system" / "ReShadePreset.ini";
    std::ofstream(preset, std::ios::binary) << "[rj_sharpen.fx]\nsharp_strength=1.000000\n";
    platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& p) {
        return op == platform::FileOp::read && p == preset ? EACCES : 0;
    });
    s_.state->manifest_cache.set(testing::manifest_owning_reshade());
    const auto answer = s_.call("set_sharpen", set_sharpen_road.args);
    EXPECT_EQ(testing::rejection_text(answer), "чтение " + preset.string() + ": нет прав доступа / no permission");
}

// A settings command whose change a file kept from itself answers that file and why, whatever kept it.
TEST_F(ClientFileReads, ASettingsCommandAnswersTheFileThatKeptItsChange) {
    const fs::path outside = s_.dir / "outside.ini";
    std::ofstream(outside, std::ios::binary) << "[Outside]\r\n";
    struct Command {
        Road road;
        std::string relative;
    };
    const Command commands[] = {
        {set_language_road, "system/Localization.ini"},
        {set_sharpen_road, "system/ReShadePreset.ini"},
        {set_reshade_road, "system/ReShade.ini"},
        {performance_road, "_launcher/perf/d3d8.dll"},
    };
    enum Kind { a_pipe, oversized, linked_out };
    const char* const kind_names[] = {"a pipe", "an oversized file", "a link out of the game folder"};
    for (const Command& command : commands) {
        const fs::path path = install_ / command.relative;
        for (Kind kind : {a_pipe, oversized, linked_out}) {
            std::optional<Planted> planted;
            std::string answer;
            if (kind == linked_out) {
                fs::remove(path);
                fs::create_symlink(outside, path);
                answer = command.relative + link_out;
            } else {
                planted.emplace(path, kind == a_pipe ? Hostile::idle_pipe : Hostile::huge_file);
                answer = "чтение " + path.string() + (kind == a_pipe ? not_regular : too_large);
            }
            SCOPED_TRACE(command.road.command + " with " + command.relative + " as " + kind_names[kind]);
            s_.state->manifest_cache.set(
                command.road.reshade_manifest ? std::optional(testing::manifest_owning_reshade()) : std::nullopt);
            const auto reply = testing::call_command(*s_.state, s_.app, command.road.command, command.road.args);
            EXPECT_FALSE(reply.ok) << reply.json;
            EXPECT_EQ(testing::rejection_text(reply), answer);
            planted.reset();
            fs::remove(path);
        }
    }
    EXPECT_EQ(read_text(outside), "[Outside]\r\n");
}

}  // namespace
}  // namespace vy
