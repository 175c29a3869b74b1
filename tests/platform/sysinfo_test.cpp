/*
 * Checks how identity strings are read from small files: each test file goes into a scratch folder
 * whose path is passed to the reader, so this machine's own values play no part.
 */
#include "platform/sysinfo.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"

#include <gtest/gtest.h>

namespace vy::platform {
namespace {

namespace fs = std::filesystem;

class SysinfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vy_sysinfo_" + std::to_string(::getpid()));
        // The process id keeps test runs side by side apart; a folder left under a reused id would
        // bring in old files.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

}  // namespace

TEST_F(SysinfoTest, ValuesAsTheSystemKeepsThem) {
    // Only the file's line end goes; blanks and case are part of the value.
    ASSERT_TRUE(write_file(dir_ / "machine-id", " 4c4C4544-0042\n").ok());
    EXPECT_EQ(machine_guid(dir_ / "machine-id"), " 4c4C4544-0042");
    ASSERT_TRUE(write_file(dir_ / "machine-id", "id\n\n").ok());
    EXPECT_EQ(machine_guid(dir_ / "machine-id"), "id\n");
    // These bytes never occur in UTF-8: a file that exists but holds no valid text gives nullopt,
    // just as a missing one does.
    ASSERT_TRUE(write_file(dir_ / "machine-id", "\xff\xfe").ok());
    EXPECT_EQ(machine_guid(dir_ / "machine-id"), std::nullopt);
    EXPECT_EQ(machine_guid(dir_ / "missing"), std::nullopt);

    ASSERT_TRUE(write_file(dir_ / "sys_vendor", "Maker Inc.\n").ok());
    EXPECT_EQ(bios_system_manufacturer(dir_), "Maker Inc.");
    EXPECT_EQ(bios_system_product(dir_), std::nullopt);
}

}  // namespace vy::platform
