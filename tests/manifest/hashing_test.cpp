/*
 * Checks that hashing text and hashing a file give the same lower-case SHA-256 digest, and that
 * file failures come back as plain system errors. The fixture gives each test its own folder, into
 * which the test writes bytes before hashing them back. Fixed digests pin down sha256_hex first;
 * the boundary test then uses it as the reference for sha256_file.
 */
#include "manifest/hashing.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace vy {
namespace {

constexpr std::string_view empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class Sha256FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running at the same time out of each
        // other's folders.
        dir_ =
            std::filesystem::temp_directory_path() / ("vy_sha256_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a killed run may have left this folder behind; removing a
        // missing one is no error.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        // ASSERT_TRUE would not compile here, because it returns void from a function that returns
        // a path.
        EXPECT_TRUE(platform::write_file(path, bytes).ok());
        return path;
    }
    std::filesystem::path dir_;
};

}  // namespace

TEST(Sha256Hex, KnownDigestsInLowerCase) {
    EXPECT_EQ(sha256_hex(std::string_view()), empty_digest);
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::array<std::uint8_t, 3> abc{'a', 'b', 'c'};
    EXPECT_EQ(sha256_hex(abc), sha256_hex("abc"));
    // The explicit length keeps the NUL byte; built from the literal alone, the view would be
    // empty.
    EXPECT_EQ(sha256_hex(std::string_view("\0", 1)),
              "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

TEST_F(Sha256FileTest, EmptyFileAndAMillionBytesAcrossManyBuffers) {
    EXPECT_EQ(*sha256_file(write("empty", "")), empty_digest);
    EXPECT_EQ(*sha256_file(write("million", std::string(1000000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_F(Sha256FileTest, SizesAroundTheBufferBoundaryHashTheWholeContent) {
    // The fixed seed gives the same bytes on every run, so a failing size can be reproduced.
    std::mt19937 rng(7);
    const std::size_t b = sha256_file_buffer_size;
    // A lost or repeated tail shows up just around a multiple of b: 3 * b + 17 leaves 17 bytes
    // after three full buffers.
    for (std::size_t size : {std::size_t{1}, b - 1, b, b + 1, 2 * b, 3 * b + 17}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        auto digest = sha256_file(write("f" + std::to_string(size), bytes));
        ASSERT_TRUE(digest.ok()) << size;
        EXPECT_EQ(*digest, sha256_hex(bytes)) << size;
    }
}

TEST_F(Sha256FileTest, OpenAndReadFailuresAreTheSystemErrorUnchanged) {
    auto missing = sha256_file(dir_ / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
    EXPECT_EQ(missing.error().source(), nullptr);

    // A folder opens but cannot be read: the failure of the first read ends the hash.
    auto folder = sha256_file(dir_);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().display(), "Is a directory (os error 21)");

    const auto file = write("f", "data");
    // Only reads get EIO, so the open still succeeds and the error has to come from reading.
    platform::ScopedFileFault fault(
        [](platform::FileOp op, const std::filesystem::path&) { return op == platform::FileOp::read ? EIO : 0; });
    auto failed = sha256_file(file);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), "Input/output error (os error 5)");
}

}  // namespace vy
