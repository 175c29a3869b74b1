/*
 * Checks the diagnostics report at two levels. The command tests publish a manifest on a test
 * server, spoil it or leave it out, put an executable in the install folder, make the state last,
 * and compare the whole JSON answer with a text built by hand. The record tests call
 * diagnostics_of directly with a config, a manifest or an error, and the Smart App Control number,
 * so file and number cases need no server.
 */
#include "src/app/diagnostics.h"

#include "src/app/app_state.h"
#include "tests/fixtures/cdn_state.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vy {
namespace {

class DiagnosticsCommand : public testing::CdnCommandTest {
protected:
    DiagnosticsCommand() : CdnCommandTest("vy_diag") {}

    void install_exe(const std::string& relative) {
        std::filesystem::create_directories((install_ / relative).parent_path());
        std::ofstream(install_ / relative) << "game executable";
    }
    std::string expected(const std::string& version, const std::string& signature, bool exe) {
        // The answer is compared as text, so the order of the fields counts. The signature goes in
        // bare, as true or null, while dump() quotes the folder and escapes its backslashes. The
        // launcher version is written out, so a new version means a change here.
        return R"({"launcher_version":"0.15.11","client_version":")" + version + R"(","manifest_signature_ok":)" +
               signature + R"(,"exe_present":)" + (exe ? "true" : "false") +
               R"(,"sac":"off","defender_excluded":true,"install_dir":)" + nlohmann::json(install_.string()).dump() +
               "}";
    }
    void make_excluded_state() {
        // The state has to exist before its config can be changed; the flag then matches the
        // defender_excluded value fixed in expected().
        make_state();
        state_->launcher_config.with([](LauncherConfig& c) { c.defender_excluded = true; });
    }
};

// The executable is the program's entry, however the manifest's launch writes it.
TEST_F(DiagnosticsCommand, SignedManifestAndThePresentExecutable) {
    cdn_.manifest().version = "2.4.1";
    cdn_.add_file("system/Vy.exe", "game executable");
    // Differs from the published entry in the leading "./", the slash and the letter case, so a
    // plain path lookup would miss the file on a case-sensitive file system.
    cdn_.manifest().launch.exe = "./SYSTEM\\vy.EXE";
    cdn_.publish();
    install_exe("system/Vy.exe");
    make_excluded_state();
    auto answer = call("diagnostics");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, expected("2.4.1", "true", true));

    // The second report comes from the cached manifest.
    const std::size_t requests = cdn_.server().request_count();
    answer = call("diagnostics");
    EXPECT_EQ(answer.json, expected("2.4.1", "true", true));
    EXPECT_EQ(cdn_.server().request_count(), requests);
}

TEST_F(DiagnosticsCommand, NoManifestGivesTheStandByValues) {
    install_exe("system/Vy.exe");
    make_excluded_state();
    const auto answer = call("diagnostics");
    EXPECT_TRUE(answer.ok);
    // The executable is on disk, yet it is reported absent: presence is judged only with a usable
    // manifest.
    EXPECT_EQ(answer.json, expected("\u2014", "null", false));
}

TEST_F(DiagnosticsCommand, ABadSignatureIsLikeNoManifest) {
    cdn_.publish();
    // The added space leaves the JSON valid but changes its bytes, and the signature is replaced
    // as well. The report then says null, not false.
    cdn_.serve_manifest(testing::TestCdn::manifest_path, testing::manifest_json(cdn_.manifest()) + " ", "AAAA");
    install_exe("system/Vy.exe");
    make_excluded_state();
    EXPECT_EQ(call("diagnostics").json, expected("\u2014", "null", false));
}

TEST(DiagnosticsRecord, ExecutableMustBeARegularFileInTheFolder) {
    const struct {
        std::string name;
        std::string exe;
        std::function<void(const std::filesystem::path&)> prepare;
        bool present;
    } cases[] = {
        {"missing", "system/Vy.exe", [](const std::filesystem::path&) {}, false},
        {"a folder", "system/Vy.exe",
         [](const std::filesystem::path& root) { std::filesystem::create_directories(root / "system/Vy.exe"); }, false},
        {"climbs out", "../Vy.exe",
         [](const std::filesystem::path& root) { std::ofstream(root.parent_path() / "Vy.exe") << "x"; }, false},
        {"a link to a file", "system/Vy.exe",
         [](const std::filesystem::path& root) {
             std::filesystem::create_directories(root / "system");
             std::ofstream(root / "real.exe") << "x";
             std::filesystem::create_symlink(root / "real.exe", root / "system/Vy.exe");
         },
         true},
        {"a dangling link", "system/Vy.exe",
         [](const std::filesystem::path& root) {
             std::filesystem::create_directories(root / "system");
             std::filesystem::create_symlink(root / "gone.exe", root / "system/Vy.exe");
         },
         false},
    };
    for (const auto& c : cases) {
        const testing::TempDir root("vy_diag_case");
        // The extra level keeps "../Vy.exe" inside this case's own temporary folder. That file
        // does exist, so its false comes from the path leaving the install folder.
        const std::filesystem::path folder = root / "Client";
        std::filesystem::create_directories(folder);
        c.prepare(folder);
        LauncherConfig config;
        config.install_dir = folder.string();
        Manifest manifest;
        manifest.version = "3.0";
        manifest.launch.exe = c.exe;
        const Diagnostics d = diagnostics_of(config, manifest, 0);
        EXPECT_EQ(d.exe_present, c.present) << c.name;
        EXPECT_EQ(d.client_version, "3.0") << c.name;
        EXPECT_EQ(d.manifest_signature_ok, true) << c.name;
    }
}

TEST(DiagnosticsRecord, SmartAppControlStates) {
    // Only 0, 1 and 2 have a state of their own; 3, the first number past them, and 7 both read as
    // unknown.
    const std::pair<std::uint32_t, SacState> cases[] = {{0, SacState::off},
                                                        {1, SacState::on},
                                                        {2, SacState::evaluation},
                                                        {3, SacState::unknown},
                                                        {7, SacState::unknown}};
    for (const auto& [number, state] : cases) {
        // An error takes the manifest's place here, which shows that the state is reported without
        // one.
        EXPECT_EQ(diagnostics_of(LauncherConfig{}, Error("unreachable"), number).sac, state) << number;
    }
}

}  // namespace
}  // namespace vy
