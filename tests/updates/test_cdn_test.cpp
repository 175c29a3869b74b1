// The test CDN serves what later download, verification and update tests rely on; a fault here would
// show up there as a fault of the code under test.
#include "tests/fixtures/test_cdn.h"

#include "manifest/hashing.h"
#include "manifest/signature.h"
#include "src/net/http_client.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <fstream>

namespace vy {
namespace {

using testing::FileFault;
using testing::TestCdn;

// Reads the size from the frame header to allocate once. Failures come back as marker texts
// instead of exceptions, so a comparison with the expected content fails and shows which step went
// wrong.
std::string zstd_decompress(const std::string& frame) {
    const auto size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) return "<not a frame>";
    std::string out(size, '\0');
    const std::size_t n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
    return ZSTD_isError(n) ? "<broken frame>" : out.substr(0, n);
}

class TestCdnServing : public ::testing::Test {
protected:
    HttpClient client() const {
        HttpClientSettings s;
        s.ca_file = cdn_.ca_file();
        return HttpClient(s);
    }
    // Adds a query to each path, so the tests also show that the CDN finds its routes without
    // regard to it. `from` turns the request into a range request from that byte to the end.
    Result<HttpResponse> get(const std::string& path, std::optional<std::uint64_t> from = std::nullopt) {
        HttpRequest r = HttpRequest::get(cdn_.url(path) + "?_=1767225600");
        if (from) r.from_offset(*from);
        return client_.send(r);
    }

    testing::SigningKey key_;
    TestCdn cdn_{key_};
    // client() reads the CA file from cdn_, and cdn_ takes key_, so these three have to stay in
    // this order.
    HttpClient client_ = client();
};

TEST_F(TestCdnServing, EveryLayoutServesPlainAndZstdFilesWithRanges) {
    const std::string plain(3000, 'a');
    const std::string packed = std::string(4000, 'b') + "tail";
    cdn_.set_bases({"/one/", "/two/"});
    cdn_.add_file("system/Vy.exe", plain).add_file("data/pack.bin", packed, testing::CdnFileOptions::zstd());
    // Refers into the manifest's file list, which a further add_file could reallocate; the hashes
    // are copied below before the layouts change.
    const FileEntry& zst = cdn_.manifest().files[1];
    EXPECT_EQ(zst.comp, FileCompression::zstd);
    EXPECT_EQ(zst.csize, cdn_.served_bytes("data/pack.bin").size());
    // The hash is that of the unpacked content, while csize above counts the compressed bytes as
    // served.
    EXPECT_EQ(zst.sha256, sha256_hex(std::string_view(packed)));
    EXPECT_EQ(cdn_.manifest().base_urls, cdn_.base_urls());

    const std::string a = cdn_.manifest().files[0].sha256;
    const std::string b = zst.sha256;
    // In each row the first two paths name the plain file under both bases and the third names the
    // zstd file. The sharded layout puts the hash's first character as a folder before the full
    // hash.
    const std::vector<std::pair<ManifestLayout, std::vector<std::string>>> forms = {
        {ManifestLayout::path, {"/one/system/Vy.exe", "/two/system/Vy.exe", "/one/data/pack.bin.zst"}},
        {ManifestLayout::cas, {"/one/" + a, "/two/" + a, "/one/" + b + ".zst"}},
        {ManifestLayout::cas_sharded,
         {"/one/" + a.substr(0, 1) + "/" + a, "/two/" + a.substr(0, 1) + "/" + a,
          "/one/" + b.substr(0, 1) + "/" + b + ".zst"}},
        {ManifestLayout::cas_multi, {"/one/" + a, "/two/" + a, "/two/" + b + ".zst"}},
    };
    for (const auto& [layout, paths] : forms) {
        cdn_.set_layout(layout);
        cdn_.publish();
        for (std::size_t i = 0; i < 2; ++i) {
            auto whole = get(paths[i]);
            ASSERT_TRUE(whole) << layout_text(layout) << " " << paths[i];
            EXPECT_EQ(whole->status, 200) << layout_text(layout) << " " << paths[i];
            EXPECT_EQ(whole->body, plain) << layout_text(layout);
        }
        auto rest = get(paths[0], 2990);
        ASSERT_TRUE(rest);
        EXPECT_EQ(rest->status, 206) << layout_text(layout);
        EXPECT_EQ(rest->body, plain.substr(2990)) << layout_text(layout);
        EXPECT_EQ(rest->header("Content-Range"), "bytes 2990-2999/3000") << layout_text(layout);
        // Offsets run from 0 to 2999, so 3000 is the first one past the end and gets 416 instead
        // of an empty 206.
        EXPECT_EQ(get(paths[0], 3000)->status, 416) << layout_text(layout);

        auto compressed = get(paths[2]);
        ASSERT_TRUE(compressed);
        EXPECT_EQ(zstd_decompress(compressed->body), packed) << layout_text(layout);
    }
}

TEST_F(TestCdnServing, FaultsAndCorruptionPerFileAndBase) {
    cdn_.set_bases({"/one/", "/two/"});
    cdn_.add_file("a.bin", std::string(2000, 'x'));
    cdn_.publish();
    cdn_.set_fault("a.bin", FileFault::ignore_range());
    auto ignored = get("/one/a.bin", 100);
    EXPECT_EQ(ignored->status, 200);
    EXPECT_EQ(ignored->body.size(), 2000u);

    cdn_.set_fault("a.bin", FileFault::not_found(), 0);
    cdn_.set_fault("a.bin", FileFault::server_error(502), 1);
    EXPECT_EQ(get("/one/a.bin")->status, 404);
    EXPECT_EQ(get("/two/a.bin")->status, 502);

    // Given without a base index, this replaces the 404 set for base 0 above.
    cdn_.set_fault("a.bin", FileFault::range_not_satisfiable());
    EXPECT_EQ(get("/one/a.bin")->status, 416);
    cdn_.set_fault("a.bin", FileFault::drop_mid_body(500));
    auto cut = get("/one/a.bin");
    // A body cut midway still gives a response, with the break noted in body_error; a drop before
    // the reply, tested next, gives an error and no response.
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->body_error.has_value());
    cdn_.set_fault("a.bin", FileFault::drop_before_reply());
    EXPECT_FALSE(get("/one/a.bin"));
    // The 2000 bytes arrive in pieces of 700, 700 and 600 and must join to the full content.
    cdn_.set_fault("a.bin", FileFault::drip(700, std::chrono::milliseconds(1)));
    EXPECT_EQ(get("/one/a.bin")->body, std::string(2000, 'x'));

    cdn_.set_fault("a.bin", FileFault{});
    cdn_.corrupt_file("a.bin");
    auto corrupt = get("/one/a.bin");
    EXPECT_EQ(corrupt->body.size(), 2000u);
    // The size is unchanged, so the hash is what exposes the damage; contents() still gives the
    // intact bytes.
    EXPECT_NE(sha256_hex(std::string_view(corrupt->body)), cdn_.manifest().files[0].sha256);
    EXPECT_EQ(cdn_.contents("a.bin"), std::string(2000, 'x'));
}

TEST_F(TestCdnServing, FolderTreeAndSignedDocuments) {
    testing::TempDir tree;
    std::filesystem::create_directories(tree.path() / "system" / "lang");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before add_tree reads them.
    std::ofstream(tree.path() / "system" / "Vy.exe") << "exe";
    std::ofstream(tree.path() / "system" / "lang" / "en.txt") << "hello";
    std::ofstream(tree.path() / "readme.txt") << "";
    cdn_.add_tree(tree.path());
    std::vector<std::string> paths;
    for (const FileEntry& e : cdn_.manifest().files) paths.push_back(e.path);
    // The manifest comes sorted by path in byte order, not in order of creation: 'V' sorts before
    // 'l'.
    EXPECT_EQ(paths, (std::vector<std::string>{"readme.txt", "system/Vy.exe", "system/lang/en.txt"}));

    Ed25519PublicKey key{};
    std::memcpy(key.data(), key_.public_key().data(), key.size());
    const std::string body = cdn_.publish();
    EXPECT_EQ(deserialize_manifest(body).value(), cdn_.manifest());
    // verify_signature gives a value that tests true on failure, so EXPECT_FALSE means the
    // signature holds.
    EXPECT_FALSE(verify_signature(key, get("/manifest.json")->body, get("/manifest.json.sig")->body));
    EXPECT_EQ(get("/system/lang/en.txt")->status, 404);  // files live under their base
    EXPECT_EQ(get("/files/system/lang/en.txt")->body, "hello");

    const LauncherRelease release = cdn_.publish_launcher_release("0.16.0", "new launcher");
    const std::string json = get("/launcher/launcher.json")->body;
    EXPECT_FALSE(verify_signature(key, json, get("/launcher/launcher.json.sig")->body));
    EXPECT_EQ(deserialize_launcher_release(json).value(), release);
    auto exe = client_.send(HttpRequest::get(release.exe_url));
    EXPECT_EQ(sha256_hex(std::string_view(exe->body)), release.sha256);
    // The served program is the text "new launcher", which is 12 bytes long.
    EXPECT_EQ(release.size, 12u);
}

}  // namespace
}  // namespace vy
