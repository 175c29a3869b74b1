/*
 * Runs the manifest fetch against a local test CDN and checks its requests, its error texts and
 * what it leaves in the cache. A test edits the CDN's in-memory manifest, publishes it as signed
 * JSON, fetches it and compares the answer. Some tests go through `fetch_manifest` or
 * `current_manifest`, which work on the `AppState` with its configuration, cache and mirror;
 * others call `fetch_signed_manifest` directly to see one location's error alone. An edit to the
 * manifest reaches the server only with the next publish or serve call, so edits come first. Route
 * overrides come after publishing, which puts the good replies back.
 */
#include "src/updates/manifest_fetch.h"

#include "src/app/app_state.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/manual_clock.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_cdn.h"
#include "tests/fixtures/test_endpoints.h"

#include "tests/fixtures/memory_credential_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vy {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using testing::TestCdn;

// The outer text is the same for each refused signature; the particular reason sits one level
// down, in `source()`.
constexpr const char* signature_invalid = "подпись манифеста недействительна — файл повреждён или подменён";
// A fixed time, so that the cache-busting part of each address can be written out in the tests as
// `_=1767225600`.
const auto fetch_time = std::chrono::system_clock::time_point{1'767'225'600s};

// Member order matters: `cdn_` is built from `key_`, so the key is declared before it. `state_`
// comes last and is therefore destroyed first, while the CDN, the clock and the credential store
// it was built with still exist.
class ManifestFetch : public ::testing::Test {
protected:
    // Builds the state and names two files, but publishes nothing. A test that skips `publish()`
    // gets a 404 from the primary location, which the mirror test relies on.
    void SetUp() override {
        Endpoints e = testing::test_endpoints(dir_.path());
        e.default_manifest_url = cdn_.manifest_url();
        e.manifest_mirror_urls = {cdn_.mirror_manifest_url()};
        // The endpoints carry the key as base64 text, so the raw key bytes are viewed as chars and
        // encoded. It is the public half of `key_`, hence whatever `key_` signs is accepted.
        e.manifest_public_key = testing::base64_encode(
            std::string(reinterpret_cast<const char*>(key_.public_key().data()), key_.public_key().size()));
        HttpClientSettings settings;
        settings.ca_file = cdn_.ca_file();
        state_ = build_app_state(state_paths_in(dir_.path() / "state"), e, HttpClient(settings), credentials_);
        // The state and `fetch_from` share this clock, so both stamp the same second into their
        // addresses. A test that later puts the system clock into the state leaves `clock_`
        // itself, and thus `fetch_from`, on the manual one.
        state_->clock = clock_;
        // Tests address these by index: `files[0]` is `system/Vy.exe` and `files[1]` is
        // `data/pack.bin`. The second is compressed, so its `csize` holds a value that the size
        // cases can dereference.
        cdn_.add_file("system/Vy.exe", "game executable")
            .add_file("data/pack.bin", std::string(5000, 'p'), testing::CdnFileOptions::zstd());
    }

    // Receives the client, key and clock but not the state, so no mirror is tried and the cache is
    // not touched. The error that comes back is that of the given address itself.
    Result<Manifest> fetch_from(const std::string& url) {
        return fetch_signed_manifest(state_->http_client, url, signature_url_of(url),
                                     state_->endpoints.manifest_public_key, *clock_);
    }
    // Changes only the configured address; a manifest already in the cache stays there and
    // `current_manifest` goes on answering with it.
    void set_manifest_url(const std::string& url) {
        state_->launcher_config.with([&](LauncherConfig& c) { c.manifest_url = url; });
    }
    // The manifest's first bytes, then nothing until the server goes.
    void stall_manifest() {
        // Replaces the manifest route that `publish()` sets, so it has to be called after
        // publishing. The signature route is left as it was.
        cdn_.server().on(
            "GET", "/manifest.json",
            Reply::text(200, testing::manifest_json(cdn_.manifest())).with_fault(Reply::Fault::stall_after_headers, 4));
    }
    // Collects paths without the query, unlike `target`, so the lists can be compared even when
    // the system clock makes the cache-busting part unpredictable.
    std::vector<std::string> requested_paths() {
        std::vector<std::string> paths;
        for (const auto& r : cdn_.server().requests()) paths.push_back(r.path);
        return paths;
    }

    testing::TempDir dir_;
    testing::SigningKey key_;
    TestCdn cdn_{key_};
    std::shared_ptr<testing::ManualClock> clock_ =
        std::make_shared<testing::ManualClock>(testing::ManualClock::Sleep::advances, fetch_time);
    testing::MemoryCredentialStore credentials_;
    std::unique_ptr<AppState> state_;
};

TEST(CacheBustUrl, AddsTheSecondsWithTheRightSeparator) {
    EXPECT_EQ(cache_bust_url("https://cdn.test/manifest.json", fetch_time),
              "https://cdn.test/manifest.json?_=1767225600");
    // The address already has a query, so the part is joined with `&`. The extra 999 ms are cut
    // off, not rounded up to 1767225601.
    EXPECT_EQ(cache_bust_url("https://cdn.test/m.json?ch=beta", fetch_time + 999ms),
              "https://cdn.test/m.json?ch=beta&_=1767225600");
    // Five seconds before the epoch gives 0 and not -5: a clock set before 1970 is clamped.
    EXPECT_EQ(cache_bust_url("https://cdn.test/m.json", std::chrono::system_clock::time_point{-5s}),
              "https://cdn.test/m.json?_=0");
    // The signature's address keeps the query and takes its own cache-busting part after ".sig".
    EXPECT_EQ(cache_bust_url(signature_url_of("https://cdn.test/m.json?ch=beta"), fetch_time),
              "https://cdn.test/m.json?ch=beta.sig&_=1767225600");
}

// `base_urls` counts only under `cas_multi`. The other three layouts answer with the single
// `base_url` even though the list is filled.
TEST(DownloadBases, AllBasesOnlyForCasMulti) {
    Manifest m;
    m.base_url = "https://a.test/";
    m.base_urls = {"https://b.test/", "https://c.test/"};
    m.layout = ManifestLayout::cas_multi;
    EXPECT_EQ(download_bases(m), m.base_urls);
    for (const ManifestLayout layout : {ManifestLayout::cas, ManifestLayout::cas_sharded, ManifestLayout::path}) {
        m.layout = layout;
        EXPECT_EQ(download_bases(m), std::vector<std::string>{"https://a.test/"}) << layout_text(layout);
    }
    // The loop left the layout at `path`, so it is set back. With `cas_multi` and an empty list
    // the answer is `base_url`, so there is still one base to download from.
    m.layout = ManifestLayout::cas_multi;
    m.base_urls.clear();
    EXPECT_EQ(download_bases(m), std::vector<std::string>{"https://a.test/"});
}

TEST_F(ManifestFetch, GoodManifestIsFetchedBodyThenSignatureAndCached) {
    cdn_.publish();
    auto m = fetch_manifest(*state_);
    ASSERT_TRUE(m) << m.error().chain();
    // The fetched manifest was written to JSON and read back, so this equality also shows that no
    // field of the published manifest is lost or changed on the way.
    EXPECT_EQ(*m, cdn_.manifest());
    EXPECT_EQ(m->files.at(1).comp, FileCompression::zstd);
    EXPECT_EQ(state_->manifest_cache.copy(), cdn_.manifest());

    // `target` includes the query. The signature's address gets `.sig` before the cache-busting
    // part, and both requests carry the same second.
    const auto requests = cdn_.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/manifest.json?_=1767225600");
    EXPECT_EQ(requests[1].target, "/manifest.json.sig?_=1767225600");
}

// The signature check itself is the signed fetch's; here the manifest's own wording of a refusal, and that a
// body is not read before its signature holds.
TEST_F(ManifestFetch, ASignatureThatDoesNotHoldIsRefusedBeforeTheBodyIsRead) {
    const std::string body = cdn_.publish();
    testing::SigningKey other;
    struct Case {
        const char* name;
        std::string body;
        std::string signature;
        std::string key;
        const char* cause;  // how the cause begins
    };
    const std::string build_key = state_->endpoints.manifest_public_key;
    // In the second case the body is not JSON and the signature belongs to another text. The
    // signature error, instead of the JSON one, shows which check comes first. In the third case
    // body and signature match, so only the key can be the reason.
    const std::vector<Case> cases = {
        {"signed by another key", body, other.sign_base64(body), build_key, "неверная подпись манифеста"},
        {"not JSON and not signed", "<html>", key_.sign_base64(body), build_key, "неверная подпись манифеста"},
        {"the build's key is no key", body, key_.sign_base64(body), "AAAA", "неверный формат ключа/подписи: "},
    };
    for (const Case& c : cases) {
        cdn_.serve_manifest(TestCdn::manifest_path, c.body, c.signature);
        // The key is passed in for each case instead of being taken from the endpoints, which is
        // why this call is written out and does not use `fetch_from`.
        auto m = fetch_signed_manifest(state_->http_client, cdn_.manifest_url(), signature_url_of(cdn_.manifest_url()),
                                       c.key, *clock_);
        ASSERT_FALSE(m) << c.name;
        EXPECT_EQ(m.error().display(), signature_invalid) << c.name;
        ASSERT_NE(m.error().source(), nullptr) << c.name;
        // Only the beginning is compared, because the key format cause goes on after its colon
        // with a detail that is not pinned here.
        EXPECT_TRUE(m.error().source()->display().starts_with(c.cause)) << c.name;
    }
}

TEST_F(ManifestFetch, FailuresOfEachStepHaveTheirOwnText) {
    const std::string body = cdn_.publish();
    const std::string signature = key_.sign_base64(body);
    const std::string path = TestCdn::manifest_path;
    const std::string sig_path = path + ".sig";
    struct Case {
        const char* name;
        std::string route;
        Reply reply;
        std::string text;
    };
    // Three kinds of failure are told apart for both the body and the signature: no reply at all,
    // an HTTP error status, and a body that breaks off. The last names the full address with its
    // cache-busting part, which can be predicted only because the clock stands at `fetch_time`.
    const std::vector<Case> cases = {
        {"manifest: no reply", path, Reply::json(200, body).with_fault(Reply::Fault::drop_before_reply),
         "не удалось скачать манифест"},
        {"manifest: 404", path, Reply::text(404, "gone"), "манифест: HTTP-ошибка 404 Not Found"},
        {"manifest: 400", path, Reply::text(400, ""), "манифест: HTTP-ошибка 400 Bad Request"},
        {"manifest: body broken off", path, Reply::json(200, body).with_fault(Reply::Fault::drop_mid_body, 10),
         "error reading response body for url (" + cache_bust_url(cdn_.manifest_url(), fetch_time) + ")"},
        {"signature: no reply", sig_path, Reply::text(200, signature).with_fault(Reply::Fault::drop_before_reply),
         "не удалось скачать подпись манифеста"},
        {"signature: 503", sig_path, Reply::text(503, ""), "подпись: HTTP-ошибка 503 Service Unavailable"},
        {"signature: body broken off", sig_path,
         Reply::text(200, signature).with_fault(Reply::Fault::drop_mid_body, 10),
         "error reading response body for url (" + cache_bust_url(signature_url_of(cdn_.manifest_url()), fetch_time) +
             ")"},
    };
    for (const Case& c : cases) {
        // Puts both good replies back before the next one is overridden. Otherwise a failing
        // manifest route from an earlier case would end the fetch before the signature cases
        // reached their own step.
        cdn_.publish();
        cdn_.server().on("GET", c.route, c.reply);
        auto m = fetch_from(cdn_.manifest_url());
        ASSERT_FALSE(m) << c.name;
        EXPECT_EQ(m.error().display(), c.text) << c.name;
        // Only the two texts for a missing reply wrap a network error that is checked here; the
        // status cases have their whole meaning in the text itself.
        if (c.text.starts_with("не удалось")) {
            ASSERT_NE(m.error().source(), nullptr) << c.name;  // the network's error stays as the cause
            EXPECT_TRUE(m.error().source()->display().starts_with("error sending request")) << c.name;
        }
    }
}

TEST_F(ManifestFetch, SignedBodyThatIsNotAManifestIsNotJson) {
    // Each body is correctly signed, so the fetch gets as far as reading it. `{` is broken JSON,
    // while `[]` and the objects are valid JSON of the wrong shape; both kinds get the same text.
    for (const std::string_view body : {R"({"version":"1"})", "[]", "{", R"({"version":1,"base_url":"x"})"}) {
        cdn_.serve_manifest(TestCdn::manifest_path, std::string(body), key_.sign_base64(body));
        auto m = fetch_from(cdn_.manifest_url());
        ASSERT_FALSE(m) << body;
        EXPECT_EQ(m.error().display(), "манифест: неверный JSON") << body;
        ASSERT_NE(m.error().source(), nullptr) << body;  // the reader's text is the cause
        EXPECT_FALSE(m.error().source()->display().empty()) << body;
    }
}

TEST_F(ManifestFetch, ManifestWithUnsafePathsIsRefusedWhole) {
    // The message gathers paths from all parts of the manifest, in the order files, `launch.exe`,
    // `launch.cwd`, `delete_paths`. The harmless `maps/ok.dat` and `maps/` are not in it. Quotes
    // and backslashes are escaped, so `sys"tem/../..` appears as `sys\"tem/../..`.
    cdn_.add_file("../a", "x").add_file("C:\\win\\x.dll", "x").add_file("maps/ok.dat", "x");
    cdn_.manifest().launch.exe = "\\\\server\\share\\Vy.exe";
    cdn_.manifest().launch.cwd = "sys\"tem/../..";
    cdn_.manifest().delete_paths = {"maps/", "/", "a/../../b/"};
    cdn_.publish();
    auto m = fetch_manifest(*state_);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().display(),
              "манифест содержит небезопасные пути (path traversal): "
              R"(["../a", "C:\\win\\x.dll", "\\\\server\\share\\Vy.exe", "sys\"tem/../..", "/"])");
    EXPECT_FALSE(state_->manifest_cache.copy().has_value());

    // One unsafe path is enough, and the list shows it alone.
    cdn_.manifest().files.resize(3);  // the two set-up files and "../a"
    cdn_.manifest().launch = LaunchSpec{"system/Vy.exe", {}, std::nullopt};
    // A backslash between components is no reason for refusal in itself: `system\x.dat` stays
    // inside the game folder and is not listed.
    cdn_.manifest().delete_paths = {"maps/", "system\\x.dat"};
    cdn_.publish();
    m = fetch_manifest(*state_);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().display(), R"(манифест содержит небезопасные пути (path traversal): ["../a"])");
}

TEST_F(ManifestFetch, AnEntryWhoseHashIsNotADigestMakesTheManifestInvalid) {
    const std::string good(64, 'a');
    // The accepted form is exactly 64 lowercase hex digits. The bad values break it in turn by
    // being a path, being empty, having capitals, having 63 digits, having 65 digits, and
    // beginning with a letter that is not hex. The error names the file and not the hash.
    const char* const bad[] = {"../../x",
                               "",
                               "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef",
                               "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde",
                               "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0",
                               "g/../../etc/passwd"};
    for (const char* hash : bad) {
        cdn_.manifest().files[1].sha256 = hash;
        cdn_.publish();
        auto m = fetch_manifest(*state_);
        ASSERT_FALSE(m) << hash;
        EXPECT_EQ(m.error().display(), R"(манифест содержит неверные хеши sha256 у файлов: ["data/pack.bin"])") << hash;
        EXPECT_FALSE(state_->manifest_cache.copy().has_value()) << hash;
    }
    // Sixty-four times `a` has the right form without being the digest of the file, and the
    // manifest is still taken.
    cdn_.manifest().files[1].sha256 = good;
    cdn_.publish();
    EXPECT_TRUE(fetch_manifest(*state_)) << "a digest of the right form is taken; the download checks it";
}

// Entries that no update could ever complete are refused at the fetch with a text that says why, and nothing
// is cached: sizes no disk holds (which would also wrap the sums of sizes), two entries for one file (two
// downloads would race on one temporary), names that collide on the disk, names the launcher writes itself
// (it would replace or remove them after every update), and a launch program no entry places.
TEST_F(ManifestFetch, ManifestsNoUpdateCouldCompleteAreRefused) {
    constexpr std::uint64_t pebibyte = std::uint64_t{1} << 50;
    const char* const too_large = "манифест: файлы вместе больше 1 ПиБ — столько не вместит ни один диск";
    const std::string colliding =
        "манифест называет файлы, чьи имена заняты временным файлом или папкой другого файла: ";
    const std::string launcher_written = "манифест называет файлы, которые пишет сам лаунчер: ";
    // Makes an edit that adds one entry for each name. The entries are copies of `files[0]`, so
    // size and hash stay valid and only the path can cause the refusal. `names` is captured by
    // value because the returned function outlives the parameter.
    const auto with_files = [](std::vector<const char*> names) {
        return [names](Manifest& m) {
            for (const char* name : names) {
                FileEntry entry = m.files[0];
                entry.path = name;
                m.files.push_back(entry);
            }
        };
    };
    // Each case starts from the published two-file manifest, changes one thing and gives the full
    // error text. The cases expected to be taken mark the border of a rule: `system/vy.ini.tmp` is
    // refused, but `system/vy.ini` and `system/vy.ini.tmp2` are not.
    struct Case {
        const char* name;
        std::function<void(Manifest&)> edit;
        std::string expected;  // empty: taken
    };
    const std::vector<Case> cases = {
        {"a file near 2^63", [](Manifest& m) { m.files[0].size = std::uint64_t{1} << 63; }, too_large},
        {"two files whose sizes wrap to nothing",
         [](Manifest& m) {
             // 2^63 + 2^63 is 2^64, which wraps to 0 in 64 bits, so a plain sum compared with the
             // limit would let this manifest pass.
             m.files[0].size = std::uint64_t{1} << 63;
             m.files[1].size = std::uint64_t{1} << 63;
         },
         too_large},
        {"a compressed size near 2^63", [](Manifest& m) { m.files[1].csize = std::uint64_t{1} << 63; }, too_large},
        {"files and downloads together just over 1 PiB",
         [&](Manifest& m) {
             // The limit covers both sizes plus the compressed size. Here that is half + (half -
             // csize + 1) + csize, one byte over 2^50. The next case comes to exactly 2^50 and is
             // taken, so the limit itself is allowed.
             m.files[0].size = pebibyte / 2;
             m.files[1].size = pebibyte / 2 - *m.files[1].csize + 1;
         },
         too_large},
        {"1 PiB in all", [&](Manifest& m) { m.files[0].size = pebibyte - m.files[1].size - *m.files[1].csize; }, ""},
        {"one path twice", [](Manifest& m) { m.files.push_back(m.files[0]); },
         R"(манифест называет один файл несколько раз: ["system/Vy.exe", "system/Vy.exe"])"},
        {"the other separator, letter case, empty and \".\" components",
         [](Manifest& m) {
             // Paths are compared with `\` read as `/`, `.` components dropped and letter case
             // ignored, so `./System\vy.EXE` is the same file as `system/Vy.exe`. The message
             // quotes both as written, and `data/other.bin`, which is unique, is not named.
             FileEntry again = m.files[0];
             again.path = "./System\\vy.EXE";
             m.files.push_back(again);
             again.path = "data/other.bin";
             m.files.push_back(again);
         },
         R"(манифест называет один файл несколько раз: ["system/Vy.exe", "./System\\vy.EXE"])"},
        {"files named like another's download and unpack temporaries",
         [](Manifest& m) {
             // A collision needs the other file in the same manifest. `data/readme.txt.part`
             // clashes with the added `data/readme.txt`, and the other two with the compressed
             // `data/pack.bin`. By contrast `data/other.bin.unpack` is taken in a later case,
             // where no `data/other.bin` is listed.
             for (const char* name :
                  {"data/readme.txt", "data/readme.txt.part", "data/pack.bin.unpack", "Data\\Pack.bin.ZST.part"}) {
                 FileEntry entry = m.files[0];
                 entry.path = name;
                 m.files.push_back(entry);
             }
         },
         colliding + R"(["data/readme.txt.part", "data/pack.bin.unpack", "Data\\Pack.bin.ZST.part"])"},
        {"a file where another needs its folder",
         [](Manifest& m) {
             // `system/Vy.exe` would have to be a file and a folder at once. The error names the
             // file that stands in the way, not the one inside it.
             FileEntry entry = m.files[0];
             entry.path = "system/Vy.exe/inner.bin";
             m.files.push_back(entry);
         },
         colliding + R"(["system/Vy.exe"])"},
        {"the launcher's records and backups, however written",
         with_files({"_launcher/download-paths.txt", "_Launcher\\Installed-Manifest.TXT",
                     "./_launcher/account-sync.json", "_launcher/state-backup/AccountManager.ini",
                     "_launcher//state-backup/Option.ini"}),
         launcher_written +
             R"(["_launcher/download-paths.txt", "_Launcher\\Installed-Manifest.TXT", "./_launcher/account-sync.json", )"
             R"("_launcher/state-backup/AccountManager.ini", "_launcher//state-backup/Option.ini"])"},
        {"the temporaries the launcher rewrites its files and records through",
         with_files({"system/vy.ini.tmp", "system/vellmora.ini.tmp", "System/ReShade.ini.TMP",
                     "system/vy.autologin.4242.1767225600000000000.tmp", "_launcher/installed-manifest.txt.tmp"}),
         launcher_written +
             R"(["system/vy.ini.tmp", "system/vellmora.ini.tmp", "System/ReShade.ini.TMP", )"
             R"("system/vy.autologin.4242.1767225600000000000.tmp", "_launcher/installed-manifest.txt.tmp"])"},
        {"a file where the launcher needs its own folder", with_files({"_launcher/state-backup"}),
         launcher_written + R"(["_launcher/state-backup"])"},
        {"names that only look alike",
         with_files({"system/Vy.exe.parts", "data/other.bin.unpack", "data/pack.bin2/inner.bin", "system/vy.ini",
                     "system/vy.ini.tmp2", "_launcher/state-backups/Option.ini", "_launcher/perf/vy.ini.std",
                     "_launcher/download-paths.txt.old", "system/vy.autologin.ini"}),
         ""},
        {"a launch program no entry places", [](Manifest& m) { m.launch.exe = "system/Vy2.exe"; },
         R"(манифест не называет среди своих файлов программу запуска: "system/Vy2.exe")"},
        {"the launch program written another way", [](Manifest& m) { m.launch.exe = ".\\SYSTEM//vy.EXE"; }, ""},
    };
    // A copy, because each case edits the CDN's manifest in place. Assigning it back keeps one
    // case's entries from leaking into the next.
    const Manifest published = cdn_.manifest();
    for (const Case& c : cases) {
        cdn_.manifest() = published;
        c.edit(cdn_.manifest());
        cdn_.publish();
        // A case that is taken leaves its manifest in the cache. Without emptying it, the check
        // below would find that one after a correct refusal.
        state_->manifest_cache.set(std::nullopt);
        auto m = fetch_manifest(*state_);
        if (c.expected.empty()) {
            EXPECT_TRUE(m) << c.name << ": " << (m ? "" : m.error().display());
            continue;
        }
        ASSERT_FALSE(m) << c.name;
        EXPECT_EQ(m.error().display(), c.expected) << c.name;
        EXPECT_FALSE(state_->manifest_cache.copy().has_value()) << c.name;
    }
}

TEST_F(ManifestFetch, DefaultLocationFallsBackToTheMirror) {
    cdn_.manifest().version = "2.0-mirror";
    cdn_.publish_mirror();  // nothing at the primary location: 404
    auto m = fetch_manifest(*state_);
    ASSERT_TRUE(m) << m.error().chain();
    EXPECT_EQ(m->version, "2.0-mirror");
    EXPECT_EQ(state_->manifest_cache.copy()->version, "2.0-mirror");
    // The primary's signature is not requested once its body has failed, so the mirror's body
    // comes second, followed by the mirror's own signature.
    EXPECT_EQ(requested_paths(),
              (std::vector<std::string>{"/manifest.json", "/cdn/manifest.json", "/cdn/manifest.json.sig"}));

    // When the mirror fails too, the primary's error is the one reported.
    cdn_.serve_manifest(TestCdn::mirror_manifest_path, "{}", "not a signature");
    m = fetch_manifest(*state_);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().display(), "манифест: HTTP-ошибка 404 Not Found");
    EXPECT_EQ(state_->manifest_cache.copy()->version, "2.0-mirror");  // a failed fetch keeps the cache
}

TEST_F(ManifestFetch, OnlyTheExactDefaultLocationHasAFallback) {
    cdn_.publish_mirror();
    const std::string base = cdn_.url("");
    // A trailing slash, a capital letter and another folder each make the address different from
    // the default. The mirror is published, so a fallback here would have succeeded and failed the
    // test.
    for (const std::string& url : {base + "/manifest.json/", base + "/Manifest.json", base + "/other/manifest.json"}) {
        set_manifest_url(url);
        const std::size_t before = cdn_.server().request_count();
        auto m = fetch_manifest(*state_);
        ASSERT_FALSE(m) << url;
        EXPECT_EQ(m.error().display(), "манифест: HTTP-ошибка 404 Not Found") << url;
        EXPECT_EQ(cdn_.server().request_count(), before + 1) << url;  // no mirror asked
    }
}

TEST_F(ManifestFetch, CurrentManifestAnswersFromTheCacheUntilItIsEmptied) {
    cdn_.publish();
    auto first = current_manifest(*state_);
    ASSERT_TRUE(first) << first.error().chain();
    EXPECT_EQ(cdn_.server().request_count(), 2u);

    // A new location saved in the configuration is not used while the cache holds a manifest...
    cdn_.manifest().version = "3.0";
    cdn_.serve_manifest("/beta/manifest.json", testing::manifest_json(cdn_.manifest()),
                        key_.sign_base64(testing::manifest_json(cdn_.manifest())));
    set_manifest_url(cdn_.url("/beta/manifest.json"));
    auto cached = current_manifest(*state_);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->version, "1.0.0");
    EXPECT_EQ(cdn_.server().request_count(), 2u);

    // ...the update check's fresh fetch replaces it...
    auto fresh = fetch_manifest(*state_);
    ASSERT_TRUE(fresh) << fresh.error().chain();
    EXPECT_EQ(current_manifest(*state_)->version, "3.0");

    // ...and an emptied cache (a client switch) makes the next use fetch again.
    state_->manifest_cache.set(std::nullopt);
    set_manifest_url(cdn_.manifest_url());
    EXPECT_EQ(current_manifest(*state_)->version, "1.0.0");
    // Two requests for each of the three real fetches: the first use, the update check at `/beta`,
    // and the use after the cache was emptied. Answers from the cache add none.
    EXPECT_EQ(cdn_.server().request_count(), 6u);

    // A failure answers its text and leaves the cache empty.
    state_->manifest_cache.set(std::nullopt);
    // The body is still good and only its signature is gone, so the reported error is that of the
    // signature step.
    cdn_.server().on("GET", "/manifest.json.sig", Reply::text(404, ""));
    cdn_.server().on("GET", "/cdn/manifest.json", Reply::text(404, ""));
    auto failed = current_manifest(*state_);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "подпись: HTTP-ошибка 404 Not Found");
    EXPECT_FALSE(state_->manifest_cache.copy().has_value());
}

// A cancel of the file tasks ends a manifest fetch that has stalled, and the mirror is not asked; a cancel
// left from an earlier task does not end the next fetch.
TEST_F(ManifestFetch, ACancelEndsAStalledFetch) {
    testing::RecordingApp app;
    cdn_.publish();
    cdn_.publish_mirror();
    // Nothing is running yet, so this cancel is left over when the next fetch starts, and that
    // fetch has to succeed regardless.
    ASSERT_TRUE(testing::call_command(*state_, app, "cancel_tasks").ok);
    auto fresh = fetch_manifest(*state_);
    ASSERT_TRUE(fresh) << fresh.error().chain();

    stall_manifest();
    // Taken before the fetch starts on its thread; taken afterwards it might already include the
    // request being waited for.
    const std::size_t before = cdn_.server().request_count();
    auto fetching = std::async(std::launch::async, [&] { return fetch_manifest(*state_); });
    // The cancel may come only once the fetch is under way. Given earlier it would count as left
    // from before, and the fetch would stay stalled.
    ASSERT_TRUE(testing::eventually([&] { return cdn_.server().request_count() > before; }));
    ASSERT_TRUE(testing::call_command(*state_, app, "cancel_tasks").ok);
    // A safety bound for a fetch that never ends, far below the two minutes a stalled request may take.
    ASSERT_EQ(fetching.wait_for(20s), std::future_status::ready);
    auto cancelled = fetching.get();
    ASSERT_FALSE(cancelled);
    // A cancelled fetch has the same outer text as one that got no reply.
    EXPECT_EQ(cancelled.error().display(), "не удалось скачать манифест");
    EXPECT_EQ(cdn_.server().request_count(), before + 1) << "the mirror was asked after the cancel";
}

// A limit on the whole fetch covers the mirrors: a primary location that uses it up leaves them unasked.
TEST_F(ManifestFetch, AWholeLimitCoversTheMirrors) {
    // The limit has to run out in real time while the server stalls, and the manual clock would
    // not move on by itself.
    state_->clock = system_clock();
    cdn_.publish();
    cdn_.publish_mirror();
    stall_manifest();
    auto m = fetch_manifest(*state_, 300ms);
    ASSERT_FALSE(m);
    // The mirror is published and would have answered, so its absence from the list shows that the
    // 300 ms were not started afresh for it.
    EXPECT_EQ(requested_paths(), std::vector<std::string>{"/manifest.json"});
}

// Manifest fetches take turns; one waiting behind a stalled fetch still ends at its time limit and at a
// cancel, without asking the CDN anything.
TEST_F(ManifestFetch, AFetchWaitingForItsTurnEndsAtItsLimitOrACancel) {
    testing::RecordingApp app;
    state_->clock = system_clock();
    cdn_.publish();
    cdn_.publish_mirror();
    stall_manifest();
    // This direct call is given no limit and takes the turn that the two later fetches wait for.
    // Its request arriving at the server shows that it has the turn.
    auto stalled = std::async(std::launch::async, [&] { return fetch_from(cdn_.manifest_url()); });
    ASSERT_TRUE(testing::eventually([&] { return cdn_.server().request_count() == 1; }));

    const Result<Manifest> timed_out = fetch_manifest(*state_, 300ms);
    ASSERT_FALSE(timed_out);
    // The whole chain is compared, because the outer text is the same for a timeout and a cancel
    // and only the cause tells them apart.
    EXPECT_EQ(timed_out.error().chain(), "не удалось скачать манифест: operation timed out");

    // Given no limit, so that the cancel is what ends the wait. A cancel sent before this fetch
    // had begun would not end it, hence the pause.
    auto waiting = std::async(std::launch::async, [&] { return fetch_manifest(*state_); });
    // The wait has no outward sign; it has long begun by the time this pause is over.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(testing::call_command(*state_, app, "cancel_tasks").ok);
    ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
    const Result<Manifest> cancelled = waiting.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().chain(), "не удалось скачать манифест: cancelled");

    // The single request is the stalled one; neither waiting fetch reached the primary location or
    // the mirror.
    EXPECT_EQ(requested_paths(), std::vector<std::string>{"/manifest.json"});
    // Ends the stalled reply so that the background fetch can finish and `get()` returns. Its body
    // never arrived whole, so its result is a failure.
    cdn_.server().release_stalls();
    EXPECT_FALSE(stalled.get());
}

}  // namespace
}  // namespace vy
