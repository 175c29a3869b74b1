/*
 * Pins down when the record kept in a client folder counts as describing the same manifest. A
 * fingerprint is the SHA-256 of a text with one line per file, and the first test writes that text
 * out by hand to fix its format. The second stores a fingerprint, then overwrites the record with
 * edited texts to see which ones still match.
 */
#include "src/updates/installed_manifest.h"

#include "manifest/hashing.h"
#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

namespace vy {
namespace {

// Both manifests of a comparison get the same version here, so a test that wants it to differ must
// set it itself.
Manifest with_files(std::vector<FileEntry> files) {
    Manifest m;
    m.version = "1";
    m.files = std::move(files);
    return m;
}

// The mixed-case paths and the upper-case hash let the expected text show that all of them are
// folded to lower case.
const FileEntry a{"system/Vy.exe", 10, "ABCDEF", {}, {}, {}, {}, {}, false};
const FileEntry b{"data/Map.dat", 20, "0123ab", {}, {}, {}, {}, {}, false};

}  // namespace

TEST(InstalledManifest, FingerprintIgnoresOrderCaseAndSeparators) {
    const std::string base = manifest_fingerprint(with_files({a, b}));
    // The lines are sorted by path, so b's comes first although a was passed first.
    EXPECT_EQ(base, sha256_hex(std::string("data/map.dat\t20\t0123ab\nsystem/vy.exe\t10\tabcdef\n")));

    FileEntry a_windows = a;
    a_windows.path = "SYSTEM\\VY.EXE";
    a_windows.sha256 = "abcdef";
    Manifest other = with_files({b, a_windows});
    // Neither the version nor the compression enters the fingerprint, only path, size and hash.
    other.version = "2";
    other.files[0].comp = FileCompression::zstd;
    EXPECT_EQ(manifest_fingerprint(other), base);

    FileEntry resized = a;
    resized.size = 11;
    EXPECT_NE(manifest_fingerprint(with_files({resized, b})), base);
    FileEntry rehashed = a;
    rehashed.sha256 = "ABCDEE";
    EXPECT_NE(manifest_fingerprint(with_files({rehashed, b})), base);
    EXPECT_EQ(manifest_fingerprint(with_files({})), sha256_hex(std::string()));
}

TEST(InstalledManifest, StoredRecordComparison) {
    testing::TempDir dir;
    const Manifest m = with_files({a, b});
    // A folder without a record counts as differing.
    EXPECT_TRUE(installed_manifest_differs(dir.path(), m));
    write_installed_manifest(dir.path(), m);
    EXPECT_FALSE(installed_manifest_differs(dir.path(), m));
    EXPECT_TRUE(installed_manifest_differs(dir.path(), with_files({a})));

    const auto record = dir / "_launcher" / "installed-manifest.txt";
    std::string upper = manifest_fingerprint(m);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Whitespace around the fingerprint is ignored, but its case is not, and a byte order mark or
    // stray byte in front makes it another text.
    const std::pair<std::string, bool> stored[] = {
        {" \t" + manifest_fingerprint(m) + "\r\n", false},
        {upper, true},
        {"\xEF\xBB\xBF" + manifest_fingerprint(m), true},
        {"\xFF" + manifest_fingerprint(m), true},
        {"", true},
    };
    for (const auto& [text, differs] : stored) {
        ASSERT_TRUE(platform::write_file(record, text).ok());
        EXPECT_EQ(installed_manifest_differs(dir.path(), m), differs) << text;
    }
    // A folder that cannot be written keeps no record and reports nothing.
    platform::ScopedFileFault fault([](platform::FileOp, const std::filesystem::path&) { return 30; });
    // This folder never held a record, so a file found in it could only come from the write below.
    testing::TempDir other;
    write_installed_manifest(other.path(), m);
    EXPECT_FALSE(std::filesystem::exists(other / "_launcher" / "installed-manifest.txt"));
}

}  // namespace vy
