#include "src/launch/defender.h"

#include "platform/file_ops.h"
#include "src/app/app_state.h"
#include "src/launch/system_programs.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/game_stub.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"

#include "tests/fixtures/memory_credential_store.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using platform::PolicyValue;
using platform::PolicyValueType;

const std::string stub = VY_GAME_STUB;

}  // namespace

TEST(DefenderScript, FolderQuoteDoubledOnceInsideAndTwiceOutside) {
    EXPECT_EQ(defender_exclusion_script("D:\\Games\\O'Brien", "C:\\PS\\powershell.exe"),
              "$ErrorActionPreference='Stop'; $p = Start-Process -FilePath 'C:\\PS\\powershell.exe' -Verb RunAs "
              "-Wait -PassThru -WindowStyle Hidden -ArgumentList '-NoProfile','-WindowStyle','Hidden','-Command',"
              "'$ErrorActionPreference=''Stop''; Add-MpPreference -ExclusionPath ''D:\\Games\\O''''Brien'''; "
              "exit $p.ExitCode");
    // A typographic apostrophe is doubled the same way: PowerShell ends a literal on it too.
    EXPECT_NE(defender_exclusion_script("D:\\O\u2019Brien", "p").find("''D:\\O\u2019\u2019\u2019\u2019Brien''"),
              std::string::npos);
}

TEST(SmartAppControl, StateOfStoredValue) {
    struct Case {
        std::optional<PolicyValue> value;
        std::uint32_t state;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 0},
        {PolicyValue{PolicyValueType::dword, std::string("\x00\x00\x00\x00", 4)}, 0},
        {PolicyValue{PolicyValueType::dword, std::string("\x01\x00\x00\x00", 4)}, 1},
        {PolicyValue{PolicyValueType::dword, std::string("\x02\x00\x00\x00", 4)}, 2},
        {PolicyValue{PolicyValueType::dword, std::string("\x07\x00\x00\x00", 4)}, 3},
        {PolicyValue{PolicyValueType::dword, std::string("\x00\x00\x00\x01", 4)}, 3},  // 2^24
        {PolicyValue{PolicyValueType::dword_big_endian, std::string("\x00\x00\x00\x02", 4)}, 2},
        {PolicyValue{PolicyValueType::dword_big_endian, std::string("\x02\x00\x00\x00", 4)}, 3},
        {PolicyValue{PolicyValueType::dword, std::string("\x01\x00\x00", 3)}, 0},
        {PolicyValue{PolicyValueType::dword, std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8)}, 0},
        {PolicyValue{PolicyValueType::other, std::string("\x01\x00\x00\x00", 4)}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(sac_state_of(cases[i].value), cases[i].state) << i;
    // This system has no Smart App Control.
    EXPECT_EQ(read_sac_state(), 0u);
}

namespace {

class DefenderCommands : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = build_app_state(state_paths_in(dir_ / "state"), testing::test_endpoints(dir_.path()), HttpClient(), credentials_);
        state_->launcher_config.with([&](LauncherConfig& c) { c.install_dir = folder_; });
    }
    testing::Answer call(const std::string& name) { return testing::call_command(*state_, app_, name); }
    bool excluded() { return state_->launcher_config.copy().defender_excluded; }
    SystemPrograms absent() const { return {dir_ / "absent" / "powershell.exe", dir_ / "absent" / "cmd.exe"}; }

    testing::TempDir dir_{"vy_defender"};
    std::string folder_ = "/home/player/Games/O'Brien";
    testing::RecordingApp app_;
    testing::MemoryCredentialStore credentials_;
    std::unique_ptr<AppState> state_;
};

}  // namespace

TEST_F(DefenderCommands, OnlyExitCodeZeroRecordsTheExclusion) {
    struct Case {
        std::optional<int> exit_code;  // nothing: no PowerShell at its path
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "не удалось запустить powershell для исключения Defender"},
        {1, "добавление исключения Defender отклонено или не удалось"},
        {5, "добавление исключения Defender отклонено или не удалось"},
        {0, std::nullopt},
    };
    for (const Case& c : cases) {
        SystemPrograms programs = absent();
        std::optional<testing::FakeProgram> fake;
        if (c.exit_code) {
            fake.emplace(stub, dir_ / ("ps" + std::to_string(*c.exit_code)) / "powershell.exe", *c.exit_code);
            programs.powershell = fake->path();
        }
        ScopedSystemPrograms scoped(programs);
        const auto a = call("add_defender_exclusion");
        if (c.refusal) {
            EXPECT_EQ(testing::rejection_text(a), *c.refusal);
            EXPECT_FALSE(excluded());
            EXPECT_FALSE(fs::exists(state_->config_path));
        } else {
            EXPECT_TRUE(a.ok) << a.json;
            EXPECT_EQ(a.json, "null");
            EXPECT_TRUE(excluded());
            const auto stored = deserialize_launcher_config(*platform::read_file(state_->config_path));
            ASSERT_TRUE(stored);
            EXPECT_TRUE(stored->defender_excluded);
        }
        if (fake) {
            EXPECT_EQ(fake->args(), (Texts{"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                           defender_exclusion_script(folder_, fake->path())}));
        }
    }
}

TEST_F(DefenderCommands, BuildPathsOfTheWindowsProgramsAreAbsentHere) {
    EXPECT_EQ(testing::rejection_text(call("add_defender_exclusion")),
              "не удалось запустить powershell для исключения Defender");
    EXPECT_FALSE(excluded());
    EXPECT_EQ(testing::rejection_text(call("open_sac_settings")), "не удалось открыть Безопасность Windows");
}

TEST_F(DefenderCommands, FailedConfigWriteStillAnswersNullAndKeepsTheFlag) {
    testing::FakeProgram fake(stub, dir_ / "ps" / "powershell.exe", 0);
    ScopedSystemPrograms scoped({fake.path(), dir_ / "absent" / "cmd.exe"});
    platform::ScopedFileFault fault([](platform::FileOp, const fs::path&) { return EIO; });
    const auto a = call("add_defender_exclusion");
    EXPECT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "null");
    EXPECT_TRUE(excluded());
    EXPECT_FALSE(fs::exists(state_->config_path));
}

TEST_F(DefenderCommands, SmartAppControlAnswers) {
    const auto status = call("sac_status");
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.json, "\"off\"");

    {
        ScopedSystemPrograms scoped(absent());
        EXPECT_EQ(testing::rejection_text(call("open_sac_settings")), "не удалось открыть Безопасность Windows");
    }
    // The opener is started and not waited for; what it then does is its own affair.
    testing::FakeProgram cmd(stub, dir_ / "cmd" / "cmd.exe", 3);
    ScopedSystemPrograms scoped({dir_ / "absent" / "powershell.exe", cmd.path()});
    const auto opened = call("open_sac_settings");
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.json, "null");
    EXPECT_EQ(testing::await_stub_record(cmd.path().string() + ".args"),
              (Texts{"/c", "start", "", "windowsdefender://appbrowser"}));
}

}  // namespace vy
