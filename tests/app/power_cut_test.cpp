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
#include <functional>
#include <string>
#include <vector>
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

    struct Road {
        std::string name;
        // The command, answered; the file it wrote.
        std::function<fs::path(testing::SiteState&)> run;
        // What the file holds when it is whole.
        std::function<bool(const std::string&)> whole;
    };
    const std::vector<Road> roads = {
        {"a sign-in kept without the keyring",
         [](testing::SiteState& s) {
             s.store.refuse_write = platform::credential_error(platform::CredentialStatus::unavailable, "no one");
             EXPECT_FALSE(s.sign_in().empty());
             return s.state->session_path;
         },
         [](const std::string& text) {
             const auto session = platform::unprotect(text);
             return session && !session->empty();
         }},
        {"a first save of the configuration",
         [](testing::SiteState& s) {
             EXPECT_FALSE(fs::exists(s.state->config_path));
             Json c = Json::parse(*serialize_launcher_config(s.state->launcher_config.copy()));
             c["concurrency"] = 5;
             EXPECT_TRUE(s.call("save_config", {{"config", c}, {"changed", Json::array({"concurrency"})}}).ok);
             return s.state->config_path;
         },
         [](const std::string& text) {
             const Json saved = Json::parse(text, nullptr, false);
             return saved.is_object() && saved.value("concurrency", 0) == 5;
         }},
        {"a device key's creation",
         [](testing::SiteState& s) {
             EXPECT_TRUE(s.call("device_status").ok);
             return s.state->config_path.parent_path() / (std::string(device_key_name) + ".pem");
         },
         [](const std::string& text) { return text.find("PRIVATE KEY") != std::string::npos; }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        fs::path file;
        {
            testing::SiteState s;
            s.build(dir / "disk" / road.name);
            // The command is the last write before the cut: nothing later flushes it by the way.
            file = road.run(s);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ASSERT_TRUE(disk.cut_power()) << *disk.unavailable();
        }
        ASSERT_TRUE(disk.remount()) << *disk.unavailable();
        EXPECT_TRUE(road.whole(testing::file_text(file))) << file << " is gone after the power cut";
    }
}

}  // namespace
}  // namespace vy
