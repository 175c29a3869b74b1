// What a command answered survives a power cut a moment later: the disk of the configuration folder is cut off
// (nothing the file system's journal had not committed survives) a second after a sign-in, a first save of the
// configuration, the creation of the device key, a sign-out and a saved password's removal were answered, and
// mounted again.

#include "platform/credentials.h"
#include "platform/folder_access.h"
#include "platform/protect.h"
#include "src/identity/device.h"
#include "src/identity/session.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/private_mounts.h"
#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <thread>

#include <fcntl.h>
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
        // The command, answered; the file it wrote or removed.
        std::function<fs::path(testing::SiteState&)> run;
        // What the file holds when it is whole; none for a file the command removed.
        std::function<bool(const std::string&)> whole;
    };
    const auto refusing_keyring = [](testing::SiteState& s) {
        s.store.refuse_write = platform::credential_error(platform::CredentialStatus::unavailable, "no one");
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
        {"a sign-out of a session kept without the keyring",
         [&](testing::SiteState& s) {
             refusing_keyring(s);
             EXPECT_FALSE(s.sign_in().empty());
             EXPECT_TRUE(fs::exists(s.state->session_path));
             EXPECT_EQ(s.call("auth_logout").json, "null");
             return s.state->session_path;
         },
         nullptr},
        {"a sign-in into the keyring over a session kept without it",
         [&](testing::SiteState& s) {
             refusing_keyring(s);
             EXPECT_FALSE(s.sign_in().empty());
             EXPECT_TRUE(fs::exists(s.state->session_path));
             s.store.refuse_write.reset();
             EXPECT_FALSE(s.sign_in().empty());
             EXPECT_TRUE(s.stored_session());
             return s.state->session_path;
         },
         nullptr},
        {"a saved password's removal",
         [&](testing::SiteState& s) {
             refusing_keyring(s);
             EXPECT_TRUE(s.call("saved_account_save", {{"login", "hero"}, {"password", "p w"}}).ok);
             const auto file = saved_password_file(s.state->saved_password_folder, "hero");
             EXPECT_TRUE(file && fs::exists(*file));
             EXPECT_EQ(s.call("saved_account_remove", {{"login", "hero"}}).json, "null");
             return file.value_or(fs::path());
         },
         nullptr},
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
        if (road.whole) {
            EXPECT_TRUE(road.whole(testing::file_text(file))) << file << " is gone after the power cut";
        } else {
            EXPECT_FALSE(fs::exists(file)) << file << " is back after the power cut";
        }
    }
}

// Every way the launcher removes or moves a name, answered, survives the cut: one road a round, the last change
// before the cut, on names whose making was on the disk first.
TEST(PowerCut, EveryRemovalOrMoveAnsweredIsOnTheDiskASecondLater) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a loop-mounted disk";
    if (!testing::in_private_mounts()) return testing::rerun_in_private_mounts();
    const testing::TempDir dir("vy_power_cut_names");
    testing::LoopDisk disk(dir / "disk.img", dir / "disk", 64 * 1024 * 1024);
    if (disk.unavailable()) GTEST_SKIP() << "no loop-mounted ext4 here: " << *disk.unavailable();

    using platform::Folder;
    struct Road {
        std::string name;
        // Done on the folder once its names ("a", "a.tmp", "empty/", "sub/") are on the disk; answers ok.
        std::function<Result<void>(const Folder&, const fs::path&)> act;
        std::vector<std::string> gone;
        std::vector<std::string> there;
    };
    // The launcher's own temporary, written and still open, kept by the caller.
    auto held = std::make_shared<platform::StreamFile>();
    const std::vector<Road> roads = {
        {"a removal", [](const Folder& f, const fs::path&) { return f.remove("a"); }, {"a"}, {}},
        {"a removal in a folder below",
         [](const Folder& f, const fs::path&) { return f.remove("sub/b"); },
         {"sub/b"},
         {}},
        {"an empty folder's removal",
         [](const Folder& f, const fs::path&) { return f.remove_empty_folder("empty"); },
         {"empty"},
         {}},
        {"an unheld temporary's removal",
         [](const Folder& f, const fs::path&) -> Result<void> {
             auto gone = f.remove_unheld("a.tmp");
             if (!gone) return std::move(gone).error();
             EXPECT_TRUE(*gone);
             return ok();
         },
         {"a.tmp"},
         {}},
        {"a written temporary discarded",
         [held](const Folder& f, const fs::path&) { return f.discard(*held, "c.tmp"); },
         {"c.tmp"},
         {}},
        {"a rename in one folder", [](const Folder& f, const fs::path&) { return f.rename("a", "z"); }, {"a"}, {"z"}},
        {"a rename into a folder below",
         [](const Folder& f, const fs::path&) { return f.rename("a", "sub/z"); },
         {"a"},
         {"sub/z"}},
        {"a rename out of a folder below",
         [](const Folder& f, const fs::path&) { return f.rename("sub/b", "z"); },
         {"sub/b"},
         {"z"}},
        {"a file removed by its path",
         [](const Folder&, const fs::path& root) { return platform::remove_file(root / "a"); },
         {"a"},
         {}},
        {"a secret file removed with its temporary",
         [](const Folder&, const fs::path& root) { return platform::remove_secret_file(root / "a"); },
         {"a", "a.tmp"},
         {}},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const fs::path root = dir / "disk" / road.name;
        {
            fs::create_directories(root / "sub");
            fs::create_directories(root / "empty");
            auto folder = Folder::open(root);
            ASSERT_TRUE(folder);
            for (const char* name : {"a", "a.tmp", "sub/b"}) ASSERT_TRUE(platform::write_file(root / name, "whole"));
            auto temp = folder->open_temporary("c.tmp", false);
            ASSERT_TRUE(temp);
            ASSERT_TRUE(temp->write("part"));
            *held = std::move(*temp);
            // Everything so far on the disk: only the road's own change is at stake.
            const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::syncfs(fd), 0);
            ::close(fd);

            auto done = road.act(*folder, root);
            ASSERT_TRUE(done) << done.error().chain();
            *held = platform::StreamFile();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ASSERT_TRUE(disk.cut_power()) << *disk.unavailable();
        }
        ASSERT_TRUE(disk.remount()) << *disk.unavailable();
        for (const std::string& name : road.gone) EXPECT_FALSE(fs::exists(root / name)) << name << " is back";
        for (const std::string& name : road.there) EXPECT_TRUE(fs::exists(root / name)) << name << " is missing";
    }
}

}  // namespace
}  // namespace vy
