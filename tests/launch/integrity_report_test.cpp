#include "src/launch/integrity_report.h"

#include "manifest/hashing.h"
#include "src/core/endpoints.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <array>

namespace vy {
namespace {

const std::string fingerprint(64, 'c');

TEST(HashedFilesDigest, OverTheSortedLinesOfWhatWasRead) {
    const std::string a = sha256_hex(std::string("alpha")), b = sha256_hex(std::string("bravo"));
    const std::vector<HashedFile> files{{"data/b.txt", 5, b}, {"data/a.txt", 5, a}};
    EXPECT_EQ(hashed_files_digest(files), sha256_hex("data/a.txt\t5\t" + a + "\ndata/b.txt\t5\t" + b + "\n"));
    EXPECT_EQ(hashed_files_digest({}), sha256_hex(std::string()));

    // Any change to what was read changes the digest, the path's letter case included.
    struct Case {
        const char* what;
        HashedFile changed;
    };
    const std::vector<Case> cases = {
        {"content", {"data/b.txt", 5, sha256_hex(std::string("brave"))}},
        {"length", {"data/b.txt", 6, b}},
        {"path", {"Data/b.txt", 5, b}},
    };
    for (const Case& c : cases) {
        EXPECT_NE(hashed_files_digest({c.changed, files[1]}), hashed_files_digest(files)) << c.what;
    }
}

TEST(IntegrityReport, TheBodyKeepsItsKeysInOrderAndSendsOnlyAFingerprint) {
    testing::TempDir dir;
    Manifest manifest;
    manifest.version = "2.4.0";
    LaunchCheck check;
    check.ok = true;
    check.hashed = {{"system/Vy.exe", 3, sha256_hex(std::string("exe"))}};
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
    const std::array<std::uint8_t, integrity_salt_bytes> salt{0x00, 0x01, 0xfe, 0xff};
    const std::string record = (dir / "_launcher" / "installed-manifest.txt").string();

    struct Case {
        std::optional<std::string> stored;  // the record's content; nothing: no record
        std::string fingerprint_json;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "null"},
        {"  " + fingerprint + "\r\n", "\"" + fingerprint + "\""},
        {std::string(64, 'C'), "null"},  // not our form
        {"secret=hunter2\n", "null"},    // whatever else lies there stays on the PC
    };
    for (const Case& c : cases) {
        std::filesystem::remove(record);
        if (c.stored) testing::put_file(record, *c.stored);
        const IntegrityReport report = make_integrity_report(manifest, dir.path(), check, now);
        EXPECT_EQ(integrity_report_body(report, salt),
                  R"({"manifest_version":"2.4.0","install_fingerprint":)" + c.fingerprint_json +
                      R"(,"files_hashed":1,"files_digest":")" + hashed_files_digest(check.hashed) +
                      R"(","launcher_version":")" + launcher_version +
                      R"(","launched_at":1700000000123,"salt":"0001feff000000000000000000000000"})")
            << c.fingerprint_json;
    }
}

}  // namespace
}  // namespace vy
