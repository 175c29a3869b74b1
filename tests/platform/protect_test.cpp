/*
 * Checks that writing a protected file over an older one readable by others leaves it owner-only,
 * removes the stale temporary beside it and stores text that unprotect() turns back into the
 * original.
 */
#include "platform/protect.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vy::platform {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits, so the result compares directly with a mode such as 0600.
    return st.st_mode & 07777;
}

}  // namespace

TEST(ProtectedFile, OwnerOnlyWhateverWasThereBefore) {
    const fs::path dir = fs::temp_directory_path() / ("vy_protect_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    const fs::path file = dir / "session.json";
    // A leftover temporary file and an older plain file, both readable by others.
    ASSERT_TRUE(write_file(file.native() + ".tmp", "stale").ok());
    ASSERT_TRUE(write_file(file, "plain-token").ok());
    ::chmod((file.native() + ".tmp").c_str(), 0644);
    ::chmod(file.c_str(), 0644);

    ASSERT_TRUE(write_protected_file(file, "tok\nen").ok());
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(dir), 0755u);  // a folder that exists is not changed
    EXPECT_FALSE(fs::exists(file.native() + ".tmp"));
    const std::string content = *read_file(file);
    EXPECT_EQ(unprotect(content), "tok\nen");
    // Text without the header gives nullopt, while the bare header stands for an empty text, so
    // the two stay distinct.
    EXPECT_EQ(unprotect("plain-token"), std::nullopt);
    EXPECT_EQ(unprotect(std::string(protected_header)), "");
    fs::remove_all(dir);
}

}  // namespace vy::platform
