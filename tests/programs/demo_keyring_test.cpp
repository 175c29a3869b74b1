// The demo launcher's secrets in a real keyring on a private bus, beside a real launcher's of the same user.
// This program is linked, as the demo executables are, with the demo's endpoints in place of the built-in
// record, and builds its state as the launcher does: a sign-in, a saved password, a sign-out and a removal in
// the demo leave the real launcher's session and saved passwords as they were.

#include "src/app/app_state.h"
#include "src/core/endpoints.h"
#include "src/identity/saved_accounts.h"
#include "src/identity/session.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/secret_service_session.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_site.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;

// The secret of `target`, or why there is none.
std::string secret_of(platform::CredentialStore& store, const std::string& target) {
    auto secret = store.read(target);
    return secret.ok() ? *secret : "<" + secret.error().display() + ">";
}

std::vector<std::string> listed(platform::CredentialStore& store, const std::string& filter) {
    auto names = store.enumerate(filter);
    if (!names.ok()) return {"<" + names.error().display() + ">"};
    std::sort(names->begin(), names->end());
    return *names;
}

TEST(DemoKeyring, ADemoSignInAndSaveLeaveARealLaunchersEntriesAsTheyWere) {
    if (!testing::alone_in_process()) GTEST_SKIP() << "ran in a process of its own";
    if (auto missing = testing::SecretServiceSession::missing_programs(); !missing.empty()) {
        GTEST_SKIP() << "no Secret Service on this machine (missing " << missing << ")";
    }
    testing::SecretServiceSession keyring;
    ASSERT_EQ(keyring.start(), "");
    testing::TempDir dir("vy_demo_keyring");
    testing::TestSite site;

    // A real launcher's session and saved passwords, kept by its own roads in the keyring.
    platform::CredentialStore& launchers = platform::system_credential_store();
    const fs::path real = dir / "real" / "uk.tarnwick.vylauncher";
    const auto kept = save_session(launchers, real / "session.json", "real-token");
    ASSERT_TRUE(kept.ok()) << kept.error().display();
    ASSERT_EQ(*kept, SecretPlace::keyring);
    for (const char* login : {"Hero", "elder"}) {
        const auto saved = saved_account_save(launchers, real / "saved-passwords", login, std::string("real-pw-") + login);
        ASSERT_TRUE(saved.ok()) << saved.error().display();
        ASSERT_EQ(saved->kept, "keyring");
    }

    // The demo: its endpoints read from the services' file, its configuration folder of the same name.
    const fs::path services = dir / "services";
    fs::create_directories(services);
    std::ofstream(services / "services.json") << nlohmann::json{{"site", site.base()},
                                                               {"manifest_url", site.base() + "/manifest.json"},
                                                               {"launcher_release_url", site.base() + "/launcher.json"},
                                                               {"manifest_public_key", ""},
                                                               {"ca_file", site.ca_file().string()}}
                                                     .dump();
    testing::ScopedEnv env;
    env.set("VY_DEMO_SERVICES", services.string());
    const Endpoints& demo = builtin_endpoints();
    ASSERT_EQ(demo.default_site_base, site.base()) << "not the demo's endpoints";
    const fs::path demo_folder = dir / "demo" / "roaming" / "uk.tarnwick.vylauncher";
    HttpClientSettings http;
    http.extra_ca_file = demo.extra_ca_file;
    auto state = build_app_state(state_paths_in(demo_folder), demo, HttpClient(http), system_credentials_of(demo));
    testing::RecordingApp app;
    const auto call = [&](const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return testing::call_command(*state, app, name, std::move(args));
    };
    EXPECT_FALSE(state->session_token()) << "the demo started with the real launcher's session";
    EXPECT_EQ(call("saved_accounts_list").json, "[]");

    const auto begun = nlohmann::json::parse(call("auth_begin").json);
    site.approve(begun.at("code").get<std::string>());
    ASSERT_EQ(call("auth_poll", {{"secret", begun.at("secret")}}).json, R"({"status":"approved","token":null})");
    const std::string demo_token = state->session_token().value_or("");
    ASSERT_FALSE(demo_token.empty());
    const auto saved = call("saved_account_save", {{"login", "hero"}, {"password", "demo-pw"}});
    ASSERT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(call("saved_accounts_list").json, R"([{"login":"hero","kept":"keyring"}])");

    // The demo keeps its own in the keyring too, and finds them at its next start.
    const auto demo_session = load_session(system_credentials_of(demo), demo_folder / "session.json");
    ASSERT_TRUE(demo_session);
    EXPECT_EQ(demo_session->token, demo_token);
    EXPECT_EQ(demo_session->place, SecretPlace::keyring);
    EXPECT_FALSE(fs::exists(demo_folder / "session.json"));

    const auto real_entries_as_they_were = [&] {
        EXPECT_EQ(secret_of(launchers, "Vellmora/session/uk.tarnwick.vylauncher"), "real-token");
        EXPECT_EQ(secret_of(launchers, "Vellmora/account/hero"), "real-pw-Hero");
        EXPECT_EQ(secret_of(launchers, "Vellmora/account/elder"), "real-pw-elder");
        EXPECT_EQ(listed(launchers, "Vellmora/*"), (std::vector<std::string>{"Vellmora/account/elder", "Vellmora/account/hero",
                                            "Vellmora/session/uk.tarnwick.vylauncher"}));
        EXPECT_EQ(load_session(launchers, real / "session.json").value_or(StoredSession{}).token, "real-token");
    };
    real_entries_as_they_were();

    EXPECT_EQ(call("auth_logout").json, "null");
    EXPECT_EQ(call("saved_account_remove", {{"login", "hero"}}).json, "null");
    EXPECT_EQ(call("saved_accounts_list").json, "[]");
    real_entries_as_they_were();
}

}  // namespace
}  // namespace vy
