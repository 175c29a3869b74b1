#include "src/launch/client_settings.h"

#include "platform/file_ops.h"
#include "platform/shell_ops.h"
#include "src/app/app_state.h"
#include "src/app/dispatch.h"
#include "src/launch/client_language.h"
#include "src/core/config_store.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/memory_credential_store.h"
#include "tests/fixtures/reshade_manifest.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"
#include "vyini/ini_container.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <cmath>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::call_command;
using ::testing::HasSubstr;
using testing::rejection_text;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::string localization_header(localization_header_size, 'H');
const std::string legacy_localization = "[LanguageSet]\r\n1=russia\r\n2=europe\r\n[Main]\r\nLanguage=1\r\n";
const std::string user_ini_text = "[Graphics]\r\nShadows=1\r\nBloom=0\r\n[Sound]\r\nVolume=80\r\n";
const std::string policy_text =
    "# values the client must run with\n[graphics]\nShadows = 0\nBloom=0\n[Net]\nFastLogin=1\n";
const std::string vy_ini_text = "[Auth]\r\nCmdLineLogin=false\r\n[Video]\r\nMode=1\r\n";
const std::string shipped_preset = "[rj_sharpen.fx]\nsharp_strength=1.000000\n";

using testing::put_file;
std::string read(const fs::path& p) { return testing::file_contents(p).value_or("<absent>"); }
std::string encrypted(const std::string& text) { return *ini::encode(ini::IniBlob{text, true}); }
ini::IniBlob decoded(const fs::path& p) { return *ini::decode(read(p)); }

// A launcher state whose configuration names a client folder with the files a distribution carries.
class ClientSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = build_app_state(state_paths_in(dir_.path() / "config"), testing::test_endpoints(dir_.path()),
                                 HttpClient(), credentials_);
        state_->launcher_config.with([&](LauncherConfig& c) { c.install_dir = game_.string(); });
        fill_client(game_);
    }

    void fill_client(const fs::path& game) {
        put_file(game / "_launcher/perf/vy.ini.perf", "PERF");
        put_file(game / "_launcher/perf/vy.ini.std", "STD");
        put_file(game / "_launcher/perf/d3d8.dll", "D3D8");
        put_file(game / "_launcher/perf/dgVoodoo.conf", "VOODOO");
        put_file(game / "_launcher/defaults/WindowsInfo.ini", "DEFAULT-WINDOWS");
        put_file(game / "_launcher/policy/user-ini.ini", policy_text);
        put_file(game / "system/User.ini", user_ini_text);
        put_file(game / "system/Localization.ini", scramble_localization(localization_header, legacy_localization));
        put_file(game / "system/d3d9.dll", "DLL");
        put_file(game / "system/ReShade.ini", "[GENERAL]\n");
        put_file(game / "system/ReShadePreset.ini", shipped_preset);
    }
    fs::path sys(const std::string& name) const { return game_ / "system" / name; }
    LauncherConfig config() { return state_->launcher_config.copy(); }
    testing::Answer call(const std::string& name, Json args = Json::object()) {
        return call_command(*state_, app_, name, std::move(args));
    }

    testing::TempDir dir_;
    testing::MemoryCredentialStore credentials_;
    fs::path game_ = dir_.path() / "Games" / "Client One";
    testing::RecordingApp app_;
    std::unique_ptr<AppState> state_;
};

}  // namespace

TEST_F(ClientSettingsTest, TheSettingsStepBringsEachFileInLine) {
    struct Case {
        bool performance, reshade;
        float sharpen;
        std::optional<bool> owned;  // the cached manifest, when there is one
        std::string vy_ini, dll, preset_strength;
    };
    const Case cases[] = {
        {false, true, 2.0f, true, "STD", "d3d9.dll", "2.000000"},
        {true, true, 7.5f, true, "PERF", "d3d9.dll", "4.000000"},
        {true, false, 3.0f, true, "PERF", "d3d9.dll.off", "1.000000"},
        {false, false, 3.0f, false, "STD", "d3d9.dll", "1.000000"},         // not the launcher's ReShade
        {false, false, 3.0f, std::nullopt, "STD", "d3d9.dll", "1.000000"},  // no manifest yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vy_ini + " " + c.dll + " " + c.preset_strength);
        fs::remove_all(game_);
        fill_client(game_);
        state_->manifest_cache.set(c.owned ? std::optional(testing::manifest_owning_reshade(*c.owned)) : std::nullopt);
        LauncherConfig settings = config();
        settings.performance = c.performance;
        settings.reshade = c.reshade;
        settings.sharpen = c.sharpen;
        settings.language = "en";

        CaptureStderr();
        ASSERT_TRUE(apply_client_settings(*state_, settings).ok());
        EXPECT_EQ(GetCapturedStderr(), "политика клиента: приведено ключей в User.ini: 2\n");

        EXPECT_EQ(read(sys("vy.ini")), c.vy_ini);
        EXPECT_EQ(read(sys("d3d8.dll")), "D3D8");
        EXPECT_EQ(read(sys("dgVoodoo.conf")), "VOODOO");
        EXPECT_EQ(read(sys("WindowsInfo.ini")), "DEFAULT-WINDOWS");
        EXPECT_EQ(read(sys(c.dll)), "DLL");
        EXPECT_EQ(read(sys("ReShadePreset.ini")).find("sharp_strength=" + c.preset_strength) != std::string::npos, true)
            << read(sys("ReShadePreset.ini"));
        EXPECT_EQ(unscramble_localization(read(sys("Localization.ini"))),
                  "[LanguageSet]\r\n1=russia\r\n2=europe\r\n[Main]\r\nLanguage=2\r\n");
        EXPECT_EQ(decoded(sys("User.ini")).data,
                  "[Graphics]\r\nShadows=0\r\nBloom=0\r\n[Sound]\r\nVolume=80\r\n[Net]\r\nFastLogin=1\r\n");
        // The player's own User.ini was backed up before the policy changed it.
        EXPECT_EQ(read(game_ / "_launcher/state-backup/User.ini"), user_ini_text);
    }
}

TEST_F(ClientSettingsTest, ASecondRunRewritesOnlyThePayloads) {
    state_->manifest_cache.set(testing::manifest_owning_reshade(true));
    // The first run changes User.ini after backing it up, the second backs up the changed file.
    ASSERT_TRUE(apply_client_settings(*state_, config()).ok());
    ASSERT_TRUE(apply_client_settings(*state_, config()).ok());
    put_file(sys("WindowsInfo.ini"), "PLAYER-WINDOWS");
    std::vector<fs::path> written;
    {
        platform::ScopedFileFault record([&](platform::FileOp op, const fs::path& p) {
            // The language step rewrites its file on every run; that is its own affair.
            const bool language_file = p.filename().string().starts_with("Localization.ini");
            if ((op == platform::FileOp::create || op == platform::FileOp::copy) && !language_file)
                written.push_back(p);
            return 0;
        });
        CaptureStderr();
        ASSERT_TRUE(apply_client_settings(*state_, config()).ok());
        EXPECT_EQ(GetCapturedStderr(), "");
    }
    EXPECT_THAT(written, ::testing::UnorderedElementsAre(sys("d3d8.dll"), sys("dgVoodoo.conf"), sys("vy.ini")));
    EXPECT_EQ(read(sys("WindowsInfo.ini")), "PLAYER-WINDOWS");  // the player's own is never replaced
}

TEST_F(ClientSettingsTest, ChoresThatFailAreReportedAndTheStepGoesOn) {
    fs::remove(game_ / "_launcher/perf/vy.ini.std");
    fs::remove(sys("Localization.ini"));
    const fs::path payload = game_ / "_launcher/perf/vy.ini.std";
    platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& p) {
        return op == platform::FileOp::copy && p == sys("dgVoodoo.conf") ? EACCES : 0;
    });
    CaptureStderr();
    SettingsReport report;
    apply_defaults(game_, false, "en", report);
    const std::string err = GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("не удалось скопировать " + sys("dgVoodoo.conf").string() +
                               ": Permission denied (os error 13)\n"));
    EXPECT_THAT(err, HasSubstr("apply perf: нет файла полезной нагрузки: " + payload.string() +
                               " — папка _launcher/perf отсутствует в клиенте\n"));
    EXPECT_THAT(err, HasSubstr("\napply lang: "));
    EXPECT_THAT(err, HasSubstr("политика клиента: приведено ключей в User.ini: 2\n"));
    EXPECT_EQ(read(sys("d3d8.dll")), "D3D8");
    EXPECT_EQ(read(sys("vy.ini")), "<absent>");

    // A failed payload copy names the target.
    platform::set_file_fault_hook([&](platform::FileOp op, const fs::path& p) {
        return op == platform::FileOp::copy && p == sys("vy.ini") ? EIO : 0;
    });
    auto perf = apply_performance_mode(game_, true, report);
    ASSERT_FALSE(perf.ok());
    EXPECT_EQ(perf.error().display(), "копирование " + sys("vy.ini").string());
}

TEST_F(ClientSettingsTest, ThePolicyKeepsTheFileFormAndWritesOnlyChanges) {
    for (const bool is_encrypted : {false, true}) {
        SCOPED_TRACE(is_encrypted);
        put_file(sys("User.ini"), is_encrypted ? encrypted(user_ini_text) : user_ini_text);
        auto changed = apply_user_ini_policy(game_);
        ASSERT_TRUE(changed.ok()) << changed.error().chain();
        EXPECT_EQ(*changed, 2u);
        EXPECT_EQ(decoded(sys("User.ini")).encrypted, is_encrypted);
        EXPECT_THAT(decoded(sys("User.ini")).data, HasSubstr("Shadows=0\r\n"));
        EXPECT_FALSE(fs::exists(sys("User.ini.tmp")));

        const std::string after = read(sys("User.ini"));
        EXPECT_EQ(*apply_user_ini_policy(game_), 0u);
        EXPECT_EQ(read(sys("User.ini")), after);
    }

    // Nothing to do: no policy entries, no User.ini, no policy.
    put_file(game_ / "_launcher/policy/user-ini.ini", "Shadows=0\n; [x]\n");
    EXPECT_EQ(*apply_user_ini_policy(game_), 0u);
    put_file(game_ / "_launcher/policy/user-ini.ini", policy_text);
    fs::remove(sys("User.ini"));
    EXPECT_EQ(*apply_user_ini_policy(game_), 0u);
    EXPECT_FALSE(fs::exists(sys("User.ini")));
    fs::remove(game_ / "_launcher/policy/user-ini.ini");
    EXPECT_EQ(*apply_user_ini_policy(game_), 0u);
}

TEST_F(ClientSettingsTest, PolicyFailuresNameTheirFile) {
    const fs::path user = sys("User.ini"), temp = sys("User.ini.tmp");
    put_file(user, ini::utf16le(ini::container_header_text));  // a container without blocks
    auto broken = apply_user_ini_policy(game_);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().display(), "разбор " + user.string());
    ASSERT_NE(broken.error().source(), nullptr);

    struct Case {
        platform::FileOp op;
        fs::path path;
        std::string text;
    };
    const Case cases[] = {
        {platform::FileOp::read, game_ / "_launcher/policy/user-ini.ini",
         "чтение " + (game_ / "_launcher/policy/user-ini.ini").string()},
        {platform::FileOp::read, user, "чтение " + user.string()},
        {platform::FileOp::write, temp, "запись " + temp.string()},
        {platform::FileOp::rename, user, "замена " + user.string()},
    };
    for (const Case& c : cases) {
        put_file(user, user_ini_text);
        {
            platform::ScopedFileFault fault(
                [&](platform::FileOp op, const fs::path& p) { return op == c.op && p == c.path ? EIO : 0; });
            auto failed = apply_user_ini_policy(game_);
            ASSERT_FALSE(failed.ok()) << c.text;
            EXPECT_EQ(failed.error().display(), c.text);
        }
        EXPECT_EQ(read(user), user_ini_text);
    }
}

TEST_F(ClientSettingsTest, AutologinSwitchesThroughATemporaryFile) {
    const fs::path vy = sys("vy.ini");
    auto temp_files = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(game_ / "system")) {
            if (e.path().extension() == ".tmp") names.push_back(e.path().filename().string());
        }
        return names;
    };
    put_file(vy, encrypted(vy_ini_text));
    {
        int creates = 0;
        platform::ScopedFileFault record([&](platform::FileOp op, const fs::path&) {
            creates += op == platform::FileOp::create;
            return 0;
        });
        ASSERT_TRUE(set_autologin(game_, false).ok());
        EXPECT_EQ(creates, 0);  // already in place
    }
    ASSERT_TRUE(set_autologin(game_, true).ok());
    EXPECT_TRUE(decoded(vy).encrypted);
    EXPECT_EQ(decoded(vy).data, "[Auth]\r\nCmdLineLogin=true\r\n[Video]\r\nMode=1\r\n");
    EXPECT_TRUE(temp_files().empty());

    // The temporary file lies beside vy.ini as "vy.autologin.<pid>.<ns>.tmp" and never outlives a failure.
    const std::string before = read(vy);
    std::vector<fs::path> temps;
    for (const platform::FileOp failing : {platform::FileOp::write, platform::FileOp::rename}) {
        platform::ScopedFileFault fault([&](platform::FileOp op, const fs::path& p) {
            if (op == platform::FileOp::create) temps.push_back(p);
            return op == failing ? EIO : 0;
        });
        auto failed = set_autologin(game_, false);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().display(), "Замена vy.ini / Replacing vy.ini");
        EXPECT_EQ(read(vy), before);
        EXPECT_TRUE(temp_files().empty());
    }
    ASSERT_EQ(temps.size(), 2u);
    EXPECT_EQ(temps[0].parent_path(), game_ / "system");
    EXPECT_THAT(temps[0].filename().string(),
                ::testing::MatchesRegex("vy\\.autologin\\." + std::to_string(::getpid()) + "\\.[0-9]+\\.tmp"));

    fs::remove(vy);
    auto missing = set_autologin(game_, true);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "Чтение vy.ini / Reading vy.ini");
}

TEST_F(ClientSettingsTest, SetSharpenStoresTheValueAndThePresetGetsItClamped) {
    state_->manifest_cache.set(testing::manifest_owning_reshade(true));
    auto set = call("set_sharpen", {{"value", 7.5}});
    ASSERT_TRUE(set.ok) << set.json;
    EXPECT_EQ(set.json, "null");
    EXPECT_EQ(load_config(state_->config_path, state_->endpoints).sharpen, 7.5f);
    EXPECT_EQ(read(sys("ReShadePreset.ini")),
              "Techniques=rj_sharpen@rj_sharpen.fx\n[rj_sharpen.fx]\nsharp_strength=4.000000\n");

    auto got = call("get_client_settings");
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.json, R"({"performance":false,"language":"en","reshade":true,"sharpen":4.0})");

    // Without a strength in the preset the setting answers; without the DLL ReShade reads as off.
    put_file(sys("ReShadePreset.ini"), "[rj_sharpen.fx]\n");
    fs::remove(sys("d3d9.dll"));
    EXPECT_EQ(call("get_client_settings").json,
              R"({"performance":false,"language":"en","reshade":false,"sharpen":7.5})");
}

TEST_F(ClientSettingsTest, SetCommandsChangeTheirFieldThenApply) {
    state_->manifest_cache.set(testing::manifest_owning_reshade(true));
    ASSERT_TRUE(call("set_performance_mode", {{"enabled", true}}).ok);
    EXPECT_TRUE(config().performance);
    EXPECT_EQ(read(sys("vy.ini")), "PERF");
    ASSERT_TRUE(call("set_reshade", {{"enabled", false}}).ok);
    EXPECT_FALSE(config().reshade);
    EXPECT_EQ(read(sys("d3d9.dll.off")), "DLL");
    EXPECT_TRUE(load_config(state_->config_path, state_->endpoints).performance);

    // Where the manifest does not hand ReShade to the launcher, the setting moves no file, and says so.
    state_->manifest_cache.set(testing::manifest_owning_reshade(false));
    EXPECT_EQ(rejection_text(call("set_reshade", {{"enabled", true}})),
              "ReShade в этом клиенте не управляется лаунчером / The launcher does not manage ReShade in this client");
    EXPECT_FALSE(config().reshade);
    EXPECT_EQ(read(sys("d3d9.dll.off")), "DLL");
    EXPECT_FALSE(fs::exists(sys("d3d9.dll")));
}

// Offline, or before the first check, no manifest says whose the layer is: the choice is kept, and the
// settings step switches the files once a manifest hands the layer to the launcher.
TEST_F(ClientSettingsTest, AReShadeChoiceWithNoManifestKnownIsKeptAndAppliedOnceOneIs) {
    ASSERT_FALSE(state_->manifest_cache.copy().has_value());
    const auto a = call("set_reshade", {{"enabled", false}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_FALSE(config().reshade);
    EXPECT_FALSE(load_config(state_->config_path, state_->endpoints).reshade);
    EXPECT_EQ(read(sys("d3d9.dll")), "DLL");

    state_->manifest_cache.set(testing::manifest_owning_reshade(true));
    ASSERT_TRUE(apply_client_settings(*state_, config()).ok());
    EXPECT_EQ(read(sys("d3d9.dll.off")), "DLL");
    EXPECT_FALSE(fs::exists(sys("d3d9.dll")));
}

// A switch the game files cannot take answers why and keeps its former value, in memory and in config.json,
// so that the page's switch shows the files as they are.
TEST_F(ClientSettingsTest, ASwitchTheFilesCannotTakeAnswersWhyAndKeepsItsFormerValue) {
    struct Case {
        const char* name;
        const char* command;
        bool owned;
        std::function<void(const fs::path& game)> spoil;
        bool rename_fails;
        std::string answer;  // the whole text, or its beginning when it ends in "*"
    };
    const Case cases[] = {
        {"no performance payload", "set_performance_mode", true,
         [](const fs::path& g) { fs::remove_all(g / "_launcher/perf"); }, false,
         "Режим производительности не применён / Performance mode not applied: нет файла полезной нагрузки: *"},
        {"no ReShade in the client", "set_reshade", true, [](const fs::path& g) { fs::remove(g / "system/d3d9.dll"); },
         false, "В клиенте нет ReShade (system/d3d9.dll) / The client has no ReShade (system/d3d9.dll)"},
        // Parked by the player: a layer the launcher does not own stays as it is.
        {"ReShade not the launcher's", "set_reshade", false,
         [](const fs::path& g) { fs::rename(g / "system/d3d9.dll", g / "system/d3d9.dll.off"); }, false,
         "ReShade в этом клиенте не управляется лаунчером / The launcher does not manage ReShade in this client"},
        {"the parked DLL cannot come back", "set_reshade", true,
         [](const fs::path& g) { fs::rename(g / "system/d3d9.dll", g / "system/d3d9.dll.off"); }, true,
         "ReShade не переключён / ReShade not switched: включение ReShade: *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game_);
        fill_client(game_);
        c.spoil(game_);
        state_->manifest_cache.set(testing::manifest_owning_reshade(c.owned));
        state_->launcher_config.with([](LauncherConfig& live) { live.performance = live.reshade = false; });
        std::optional<platform::ScopedFileFault> fault;
        if (c.rename_fails) {
            fault.emplace([](platform::FileOp op, const fs::path& p) {
                return op == platform::FileOp::rename && p.filename() == "d3d9.dll" ? EACCES : 0;
            });
        }
        const std::string text = rejection_text(call(c.command, {{"enabled", true}}));
        fault.reset();
        if (c.answer.ends_with('*')) {
            EXPECT_THAT(text, ::testing::StartsWith(c.answer.substr(0, c.answer.size() - 1)));
        } else {
            EXPECT_EQ(text, c.answer);
        }
        const LauncherConfig stored = load_config(state_->config_path, state_->endpoints);
        EXPECT_FALSE(config().performance || config().reshade);
        EXPECT_FALSE(stored.performance || stored.reshade);
        const Json shown = Json::parse(call("get_client_settings").json);
        EXPECT_EQ(shown["performance"], false);
        EXPECT_EQ(shown["reshade"], false);
    }
}

TEST_F(ClientSettingsTest, AFailedConfigWriteKeepsTheValueAndSkipsTheStep) {
    platform::ScopedFileFault fault(
        [](platform::FileOp op, const fs::path&) { return op == platform::FileOp::write ? EIO : 0; });
    const auto a = call("set_performance_mode", {{"enabled", true}});
    EXPECT_EQ(rejection_text(a), "запись " + state_->config_path.string());
    EXPECT_TRUE(config().performance);
    EXPECT_FALSE(fs::exists(sys("vy.ini")));
}

TEST_F(ClientSettingsTest, SetSharpenRefusesWhatConfigCannotHold) {
    for (const float bad : {NAN, INFINITY, -INFINITY}) {
        auto refused = set_sharpen(*state_, *state_, SharpenArgs{bad});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().display(), "Недопустимая резкость / Invalid sharpen value");
    }
    EXPECT_EQ(config().sharpen, 2.0f);
    EXPECT_FALSE(fs::exists(state_->config_path));
    // Through the page, a number beyond the float range never reaches the body.
    EXPECT_FALSE(call("set_sharpen", Json::parse(R"({"value":1e39})")).ok);
}

TEST_F(ClientSettingsTest, ResetDeletesOptionIniAndItsBackup) {
    EXPECT_EQ(call("reset_game_settings").json, "null");  // nothing to delete

    put_file(sys("Option.ini"), "[Video]\nGamma=3\n");
    ASSERT_TRUE(apply_client_settings(*state_, config()).ok());  // backs the file up
    ASSERT_TRUE(fs::exists(game_ / "_launcher/state-backup/Option.ini"));
    EXPECT_EQ(call("reset_game_settings").json, "null");
    EXPECT_FALSE(fs::exists(sys("Option.ini")));
    ASSERT_TRUE(apply_client_settings(*state_, config()).ok());
    EXPECT_FALSE(fs::exists(sys("Option.ini")));  // the next step does not bring it back

    put_file(sys("Option.ini"), "[Video]\n");
    platform::ScopedFileFault fault(
        [](platform::FileOp op, const fs::path&) { return op == platform::FileOp::remove ? EACCES : 0; });
    EXPECT_EQ(rejection_text(call("reset_game_settings")),
              "Не удалось удалить Option.ini: Permission denied (os error 13)");
}

namespace {

// A stand-in file manager: a script that writes its arguments, one a line, into a FIFO the test reads.
class RecordingOpener {
public:
    explicit RecordingOpener(const fs::path& dir) : fifo_(dir / "opened.fifo"), script_(dir / "opener.sh") {
        ::mkfifo(fifo_.c_str(), 0600);
        put_file(script_, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + fifo_.string() + "'\n");
        fs::permissions(script_, fs::perms::owner_all);
        platform::set_folder_opener(script_);
    }
    ~RecordingOpener() { platform::set_folder_opener({}); }

    // What the opener was started with; waits for it (with a limit that only a broken start reaches).
    std::string arguments() const {
        const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        std::string out;
        char buf[512];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 30'000) <= 0) break;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<std::size_t>(n));
            if (n == 0 && !out.empty()) break;
        }
        ::close(fd);
        return out;
    }

private:
    fs::path fifo_, script_;
};

}  // namespace

TEST_F(ClientSettingsTest, ScreenshotsOpenTheSystemFolderElseTheGameFolder) {
    const RecordingOpener opener(dir_.path());
    EXPECT_EQ(call("open_screenshots_folder").json, "null");
    EXPECT_EQ(opener.arguments(), "1\n" + (game_ / "system").string() + "\n");

    // A folder name a shell would act on is handed over as it stands.
    const fs::path odd = dir_.path() / "Games" / "a $(touch pwned); b";
    fs::create_directories(odd);
    state_->launcher_config.with([&](LauncherConfig& c) { c.install_dir = odd.string(); });
    EXPECT_EQ(call("open_screenshots_folder").json, "null");
    EXPECT_EQ(opener.arguments(), "1\n" + odd.string() + "\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ClientSettingsTest, AnOpenerThatCannotStartAnswersTheSystemsText) {
    platform::set_folder_opener(dir_.path() / "no-such-opener");
    EXPECT_EQ(rejection_text(call("open_screenshots_folder")), "No such file or directory (os error 2)");
    platform::set_folder_opener({});
}

namespace {

// The settings step of the command running on this thread; -1 between commands.
thread_local int settings_step = -1;

}  // namespace

TEST_F(ClientSettingsTest, ConcurrentSettingsCallsSerialise) {
    state_->manifest_cache.set(testing::manifest_owning_reshade(true));
    // Every file operation of a settings step must find the client-files lock held, and the operations of
    // two steps must not interleave.
    std::mutex record_mutex;
    std::vector<int> order;  // which step each operation belongs to
    std::atomic<int> next_step{0};
    std::atomic<int> unlocked_ops{0};
    const std::string game_prefix = game_.string();
    platform::ScopedFileFault watch([&](platform::FileOp, const fs::path& p) {
        if (!p.string().starts_with(game_prefix)) return 0;  // config.json is written under its own lock
        const bool held = std::async(std::launch::async, [] {
                              const bool got = client_files_mutex().try_lock();
                              if (got) client_files_mutex().unlock();
                              return !got;
                          }).get();
        if (!held) ++unlocked_ops;
        if (settings_step < 0) settings_step = next_step.fetch_add(1);
        std::lock_guard lock(record_mutex);
        order.push_back(settings_step);
        return 0;
    });
    // A command's step is told by the thread it runs on, until it answers from there: the pool gives a
    // later command a thread that an earlier one has left, and that is a step of its own.
    const auto answered = [&](const std::string& name, Json args) {
        auto promise = std::make_shared<std::promise<testing::Answer>>();
        auto answer = promise->get_future();
        const Responder responder([promise](bool ok, std::string json) {
            settings_step = -1;
            promise->set_value({ok, std::move(json), 1});
        });
        if (!invoke_handler(*state_, app_, name, std::move(args), responder)) return testing::Answer{};
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return testing::Answer{};
        return answer.get();
    };
    std::vector<std::future<testing::Answer>> calls;
    for (int i = 0; i < 6; ++i) {
        calls.push_back(std::async(std::launch::async, [&, i] {
            return i % 3 == 2 ? answered("set_performance_mode", {{"enabled", i % 2 == 0}})
                              : answered("set_reshade", {{"enabled", i % 2 == 0}});
        }));
    }
    for (auto& c : calls) {
        const testing::Answer a = c.get();
        EXPECT_TRUE(a.ok) << a.json;
    }

    EXPECT_EQ(unlocked_ops.load(), 0);
    std::vector<int> runs;
    for (const auto& id : order) {
        if (runs.empty() || runs.back() != id) runs.push_back(id);
    }
    std::set<int> distinct(runs.begin(), runs.end());
    EXPECT_EQ(runs.size(), distinct.size()) << "operations of two settings steps interleaved";
    // Whatever the order, the DLL is in exactly one of its two places and nothing temporary is left.
    EXPECT_EQ(fs::exists(sys("d3d9.dll")) + fs::exists(sys("d3d9.dll.off")), 1);
    EXPECT_EQ(read(fs::exists(sys("d3d9.dll")) ? sys("d3d9.dll") : sys("d3d9.dll.off")), "DLL");
    EXPECT_FALSE(fs::exists(sys("User.ini.tmp")));
}

}  // namespace vy
