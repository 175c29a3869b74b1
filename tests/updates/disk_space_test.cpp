/*
 * Covers the disk space lookup from its parts up to the command. Choosing a mount point and
 * reading the mount table are checked on fixed lists and text, the folder to ask about on a
 * temporary folder. The last test sends get_disk_space through call_command with an app state
 * built for it and compares the reply with what statvfs says about the same disk.
 */
#include "src/updates/disk_space.h"

#include "platform/disks.h"
#include "src/app/app_state.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/memory_credential_store.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <optional>
#include <string>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;

TEST(MatchingDisk, LongestMountPointWinsFirstAmongEquals) {
    struct Case {
        std::vector<std::string> mounts;
        std::string target;
        // Index into mounts, or none when no mount point covers the target.
        std::optional<std::size_t> taken;
    };
    const std::vector<Case> cases = {
        {{"/", "/mnt/data"}, "/mnt/data/Games/Client", 1},
        {{"/mnt/data", "/"}, "/mnt/data/Games/Client", 0},  // whichever comes first
        {{"/", "/mnt/data/"}, "/mnt/data", 1},             // a trailing separator does not count
        {{"/", "/mnt/dat"}, "/mnt/data/x", 0},             // components, not text
        {{"/", "/mnt/data", "/mnt/data"}, "/mnt/data/x", 1},
        {{"/home", "/srv"}, "/mnt/x", std::nullopt},
        {{}, "/mnt/x", std::nullopt},
        {{"", "/"}, "/x", 1},  // an empty mount point never matches
        {{""}, "x", std::nullopt},
        {{"/"}, "relative/folder", std::nullopt},  // not made absolute
        {{"/", "/mnt/data"}, "/mnt/data/../x", 1},  // not resolved either
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matching_disk(c.mounts, c.target), c.taken) << c.target;
    }
}

TEST(MountTable, SecondFieldWithEscapesDecoded) {
    // Escapes are a backslash and three octal digits: \040 is 4*8 = 32, a space, and \134 is 64 +
    // 3*8 + 4 = 92, a backslash. The line with one word has no second field and adds nothing.
    const std::string table =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sdb1 /mnt/My\\040Games ext4 rw 0 0\n"
        "/dev/sdc1 /mnt/back\\134slash ext4 rw 0 0\n"
        "broken\n";
    EXPECT_EQ(platform::parse_mount_points(table),
              (std::vector<std::string>{"/", "/proc", "/mnt/My Games", "/mnt/back\\slash"}));
}

TEST(DiskSpaceTarget, PathElseParentElseRoot) {
    testing::TempDir dir("vy_disk");
    fs::create_directories(dir / "Games");
    EXPECT_EQ(disk_space_target(dir / "Games"), dir / "Games");
    EXPECT_EQ(disk_space_target(dir / "Games" / "Client"), dir / "Games");
    EXPECT_EQ(disk_space_target(dir / "Absent" / "Client"), dir / "Absent");  // one level only
    // A bare relative name has an empty parent, which leaves the root.
    EXPECT_EQ(disk_space_target("absent-relative"), fs::path("/"));
}

TEST(GetDiskSpace, ReportsTheDiskOfTheInstallFolderThroughTheDispatcher) {
    testing::TempDir dir("vy_disk");
    testing::MemoryCredentialStore credentials;
    auto state = build_app_state(state_paths_in(dir / "state"), testing::test_endpoints(dir.path()), HttpClient(),
                                 credentials);
    // The folder does not exist yet: its parent's disk is reported.
    state->launcher_config.with([&](LauncherConfig& c) { c.install_dir = (dir / "Client").string(); });
    testing::RecordingApp app;
    const testing::Answer answer = testing::call_command(*state, app, "get_disk_space");
    ASSERT_TRUE(answer.ok) << answer.json;

    struct statvfs info {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &info), 0);
    const auto reply = nlohmann::json::parse(answer.json);
    ASSERT_EQ(reply.size(), 2u);
    // Parsing loses the order of members, so the raw text is checked for it.
    EXPECT_TRUE(answer.json.starts_with("{\"free_bytes\":")) << answer.json;
    // f_blocks counts units of f_frsize bytes; widening it first makes the product 64 bits wide.
    EXPECT_EQ(reply["total_bytes"].get<std::uint64_t>(), std::uint64_t{info.f_blocks} * info.f_frsize);
    // Free space can change between the two calls, so no exact value is compared.
    EXPECT_GT(reply["free_bytes"].get<std::uint64_t>(), 0u);
}

}  // namespace
}  // namespace vy
