// What a command answered survives a power cut a moment later: the disk of the configuration folder is cut off
// (nothing the file system's journal had not committed survives) a second after a sign-in, a first save of the
// configuration and the creation of the device key were answered, and mounted again.

#include "platform/credentials.h"
#include "platform/protect.h"
#include "src/identity/device.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/private_mounts.h"
#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

TEST(PowerCut, WhatACommandAnsweredIsOnTheDiskASecondLater) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a loop-mounted disk";
    if (!testing::in_private_mounts()) return testing::rerun_in_private_mounts();
    const testing::TempDir dir("vy_power_cut");
    testing::LoopDisk disk(dir / "disk.img", dir / "disk", 64 * 1024 * 1024);
    if (disk.unavailable()) GTEST_SKIP() << "no loop-mounted ext4 here: " << *disk.unavailable();
    const fs::path config = dir / "disk" / "Vy Cindrel";

    fs::path session_file;
    fs::path config_file;
    {
        testing::SiteState s;
        s.build(config);
        // The keyring away: the session is kept in its file.
        s.store.refuse_write = platform::credential_error(platform::CredentialStatus::unavailable, "no one");
        session_file = s.state->session_path;
        config_file = s.state->config_path;
        ASSERT_FALSE(fs::exists(config_file));
        // The sign-in creates the device key to register the PC, and keeps the session.
        ASSERT_FALSE(s.sign_in().empty());
        Json c = Json::parse(*serialize_launcher_config(s.state->launcher_config.copy()));
        c["concurrency"] = 5;
        ASSERT_TRUE(s.call("save_config", {{"config", c}, {"changed", Json::array({"concurrency"})}}).ok);
        ASSERT_TRUE(s.call("device_status").ok);

        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(disk.cut_power()) << *disk.unavailable();
    }
    ASSERT_TRUE(disk.remount()) << *disk.unavailable();

    const auto session = platform::unprotect(testing::file_text(session_file));
    EXPECT_TRUE(session && !session->empty()) << "the session is gone";
    const Json saved = Json::parse(testing::file_text(config_file), nullptr, false);
    EXPECT_TRUE(saved.is_object() && saved.value("concurrency", 0) == 5) << "the configuration is gone";
    EXPECT_NE(testing::file_text(config / (std::string(device_key_name) + ".pem")).find("PRIVATE KEY"),
              std::string::npos)
        << "the device key is gone";
}

}  // namespace
}  // namespace vy
