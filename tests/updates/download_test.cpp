/*
 * Drives download_files against a local HTTPS server and a temporary game folder, then compares
 * placed files, leftover temporaries, requests and progress events. A test registers its routes,
 * calls run() and reads reports() or requests_for() afterwards. A plain file arrives as .part and
 * is renamed into place; a packed one arrives as .zst.part, is unpacked to .unpack, and that is
 * renamed. Disk failures come from scoped hooks on file operations, network failures from the
 * replies. The last fixture shares its TaskControl with an AppState, so task commands act on a run
 * in another thread.
 */
#include "src/updates/download.h"
#include "src/updates/download_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader, to check the test frame itself
#include <zstd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "manifest/hashing.h"
#include "platform/file_ops.h"
#include "src/net/failure_mark.h"
#include "src/app/app_state.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/https_server.h"
#include "tests/fixtures/manual_clock.h"
#include "tests/fixtures/temp_dir.h"

namespace vy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordedRequest;
using testing::Reply;
using testing::TestHttpsServer;
using Fault = Reply::Fault;

// The same length and seed give the same bytes, because the standard fixes the sequence of
// mt19937. Blocks of 512 alternate: bytes 0 to 511 are random, 512 to 1023 run through the letters
// a to w, and so on.
std::string pseudo_random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    // Half random, half repeated text: compressible, yet not trivially.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (i / 512) % 2 == 0 ? static_cast<char>(gen() & 0xFF) : static_cast<char>('a' + i % 23);
    return out;
}

// Produces one complete frame. ZSTD_compressBound gives enough room for a single-pass call, and
// the result is either the used length or an error code, so it has to be tested before it serves
// as a size.
std::string zstd_compress(std::string_view data, int level = 3) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
    if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
    out.resize(n);
    return out;
}

// Size and digest are computed from the content, so the entry is true to it; tests that want a
// mismatch change a field afterwards.
FileEntry plain_entry(std::string path, const std::string& content) {
    FileEntry e;
    e.path = std::move(path);
    e.size = content.size();
    e.sha256 = sha256_hex(content);
    return e;
}

// size and sha256 describe the unpacked file, while csize is the length of the body that travels.
// Progress totals and resume offsets of packed files are therefore in compressed bytes.
FileEntry zstd_entry(std::string path, const std::string& content, const std::string& compressed) {
    FileEntry e = plain_entry(std::move(path), content);
    e.comp = FileCompression::zstd;
    e.csize = compressed.size();
    return e;
}

// Gives nullopt when the file cannot be opened, so comparing with nullopt also checks that a file
// is absent. Opening follows links, which lets a test read the target through one.
std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream is a temporary object, closed at the end of the
// statement, so a run started next finds all the bytes on disk.
void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// at() throws on a missing key, so a renamed or dropped member fails the test instead of reading
// as zero. The values are listed in the field order of DownloadProgress and must stay in step with
// it.
DownloadProgress read_progress(const std::string& json_text) {
    const auto j = nlohmann::json::parse(json_text);
    return DownloadProgress{j.at("phase"),       j.at("processed"), j.at("total"),    j.at("files_done"),
                            j.at("files_total"), j.at("speed_bps"), j.at("eta_secs"), j.at("current"),
                            j.at("paused"),      j.at("done")};
}

// Waits (in short real steps) for a condition another thread makes true.
template <class F>
bool eventually(F&& condition) {
    // 5000 sleeps of 2 ms give the other thread at least 10 seconds. The condition runs on the
    // calling thread, so it must do its own locking for shared data; one more try follows the last
    // sleep.
    for (int i = 0; i < 5000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// State for one test. googletest builds a new fixture object for each test, so routes, files,
// events and control flags do not carry over; within a test that calls run() several times they
// do, which is why such tests use fresh paths or clear the events.
class DownloadTest : public ::testing::Test {
protected:
    // The client can be configured once the server exists, since it needs the server's CA file to
    // accept its certificate. The short idle timeout bounds the case where the server goes quiet;
    // that case ends without the test clock being moved.
    DownloadTest() {
        HttpClientSettings settings;
        settings.ca_file = server.ca_file();
        client = HttpClient(settings);
        options.clock = clock;
        options.idle_timeout = 700ms;
    }
    // Runs before the members are destroyed, so replies still held in a stall are let go before
    // the server is torn down.
    ~DownloadTest() override { server.release_stalls(); }

    std::string program = "system/Vy.exe";

    // The handler owns its copy of the content, so the route outlives the caller's string. The
    // request is passed on because a resumed download asks for a range of the bytes.
    void serve(const std::string& url_path, std::string content) {
        server.on("GET", url_path, [content = std::move(content)](const RecordedRequest& r) {
            return testing::serve_bytes(content, r);
        });
    }

    // Blocks until the run is over. The result is an error if a file failed, true if the run was
    // cancelled and false if it went through. An empty bases argument means the server's /files/
    // folder here, so a run without any base cannot be asked for through this helper.
    Result<bool> run(const std::vector<FileEntry>& entries, unsigned concurrency = 4,
                     ManifestLayout layout = ManifestLayout::path, std::vector<std::string> bases = {}) {
        if (bases.empty()) bases = {server.url("/files/")};
        return download_files(client, dir.path(), bases, layout, entries, PathKey(program), control, progress_sink(app),
                              concurrency, options);
    }

    // Decodes the events recorded so far. The lock is needed because a test may call this while a
    // run in another thread is still sending progress; an event of any other name fails the test.
    std::vector<DownloadProgress> reports() {
        std::lock_guard lock(app.mutex_);
        std::vector<DownloadProgress> out;
        for (const auto& [event, payload] : app.events) {
            EXPECT_EQ(event, "update:progress");
            out.push_back(read_progress(payload));
        }
        return out;
    }

    // Keeps the order in which the server lists its requests; the resume test compares Range
    // headers with it by index.
    std::vector<RecordedRequest> requests_for(const std::string& url_path) {
        std::vector<RecordedRequest> out;
        for (auto& r : server.requests())
            if (r.path == url_path) out.push_back(std::move(r));
        return out;
    }

    TestHttpsServer server;
    HttpClient client;  // after the server: its connections close first
    testing::TempDir dir{"vy_download"};
    testing::RecordingApp app;
    // Time stands still until a test calls advance(), so periodic reports do not appear by chance
    // and a short run sends its final report alone.
    std::shared_ptr<testing::ManualClock> clock =
        std::make_shared<testing::ManualClock>(testing::ManualClock::Sleep::waits_for_test);
    std::shared_ptr<TaskControl> control = std::make_shared<TaskControl>();
    DownloadOptions options;
};

TEST(FileUrls, LayoutsSuffixesAndBases) {
    FileEntry plain;
    plain.path = "bin/Vy.exe";
    plain.sha256 = "ab12";
    FileEntry zstd = plain;
    zstd.comp = FileCompression::zstd;
    const std::vector<std::string> bases = {"https://a/", "https://b/", "https://c/"};
    struct Case {
        ManifestLayout layout;
        const FileEntry* entry;
        std::vector<std::string> bases;
        std::vector<std::string> urls;
    };
    // The path layout builds the address from the entry's path, the cas ones from its digest; .zst
    // is added for a packed entry. Sharding puts the first digit in front, so ab12 becomes a/ab12.
    // cas_multi gives one address per base in the order of the bases, the others use the first
    // base. Without bases the list is empty rather than an error.
    const Case cases[] = {
        {ManifestLayout::path, &plain, bases, {"https://a/bin/Vy.exe"}},
        {ManifestLayout::path, &zstd, bases, {"https://a/bin/Vy.exe.zst"}},
        {ManifestLayout::cas, &zstd, bases, {"https://a/ab12.zst"}},
        {ManifestLayout::cas_sharded, &plain, bases, {"https://a/a/ab12"}},
        {ManifestLayout::cas_multi, &zstd, bases, {"https://a/ab12.zst", "https://b/ab12.zst", "https://c/ab12.zst"}},
        {ManifestLayout::cas_multi, &plain, {}, {}},
        {ManifestLayout::path, &plain, {}, {}},
    };
    for (const auto& c : cases) { EXPECT_EQ(file_urls(c.bases, c.layout, *c.entry), c.urls) << layout_text(c.layout); }
}

TEST(ReplaceError, LockedOrDeniedFilesAskToCloseTheGame) {
    const std::string busy =
        "bin/Vy.exe: файл занят — закройте игру и повторите обновление / file is in use — close the game and "
        "update again";
    // These four codes are what a file in use or protected by its permissions can give at the
    // rename, and they share one text the player can act on.
    for (int code : {EACCES, EPERM, ETXTBSY, EBUSY})
        EXPECT_EQ(replace_error("bin/Vy.exe", platform::os_error(code)).display(), busy) << code;
    // EIO is not among them: the text then names the step and the path, and the system's own
    // message is kept one level below as the source.
    const Error other = replace_error("bin/Vy.exe", platform::os_error(EIO));
    EXPECT_EQ(other.display(), "замена bin/Vy.exe");
    ASSERT_NE(other.source(), nullptr);
    EXPECT_EQ(other.source()->display(), platform::os_error_text(EIO));
}

TEST_F(DownloadTest, ManyPlainAndZstdFilesArePlacedAndReported) {
    std::vector<FileEntry> entries;
    std::vector<std::string> contents;
    // Sizes run from 1,000 bytes to 1,000 + 39 * 5,011 = 196,429, spread over five folders, so six
    // workers place files in the same folder at overlapping times.
    for (int i = 0; i < 40; ++i) {
        const std::string path = "data/" + std::to_string(i % 5) + "/file" + std::to_string(i) + ".bin";
        std::string content = pseudo_random_bytes(static_cast<std::size_t>(1000 + i * 5011), i);
        // Even indexes are packed and odd ones plain; the flush check further down picks the name
        // of the temporary by the same parity.
        if (i % 2 == 0) {
            const std::string compressed = zstd_compress(content);
            serve("/files/" + path + ".zst", compressed);
            entries.push_back(zstd_entry(path, content, compressed));
        } else {
            serve("/files/" + path, content);
            entries.push_back(plain_entry(path, content));
        }
        contents.push_back(std::move(content));
    }
    // Each placed file is flushed once, each folder of the run once, after its last placing.
    std::mutex mutex;
    std::map<fs::path, int> file_flushes, folder_flushes;
    // Brings a folder written with and without a trailing separator to one key: for data/ the
    // filename is empty, so the parent, data, is taken.
    const auto key = [](const fs::path& path) {
        const fs::path normal = path.lexically_normal();
        return normal.has_filename() ? normal : normal.parent_path();
    };
    // The hook lives just as long as the run: it is removed when the lambda returns, before the
    // maps are read without the lock.
    auto result = [&] {
        const platform::ScopedFileFault counting([&](platform::FileOp op, const fs::path& path) {
            // Workers call the hook from several threads at once, so the maps need the lock.
            // Returning 0 lets the real operation go ahead.
            std::lock_guard lock(mutex);
            if (op == platform::FileOp::durable_flush) ++file_flushes[key(path)];
            if (op == platform::FileOp::flush_folder) ++folder_flushes[key(path)];
            return 0;
        });
        return run(entries, 6);
    }();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_FALSE(*result);
    // Flushing comes before the rename, so the hook sees the temporary's name and not the final
    // one. A packed file counts by its .unpack; its .zst.part must not appear, since comparing
    // whole maps also rejects an extra flush.
    std::map<fs::path, int> once_each;
    for (std::size_t i = 0; i < entries.size(); ++i)
        once_each[key(dir / (entries[i].path + (i % 2 == 0 ? ".unpack" : ".part")))] = 1;
    // The run's own record of the paths it writes is one more placed file.
    once_each[key(dir / "_launcher/download-paths.txt.tmp")] = 1;
    EXPECT_EQ(file_flushes, once_each);
    once_each.clear();
    // The empty name stands for the game folder itself. data receives no file directly, just the
    // five new folders, and is still expected once.
    for (const char* folder : {"", "data", "data/0", "data/1", "data/2", "data/3", "data/4"})
        once_each[key(dir / folder)] = 1;
    EXPECT_EQ(folder_flushes, once_each);

    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(read_text(dir / entries[i].path), contents[i]) << entries[i].path;
        // Progress counts the bytes that travel: csize for a packed entry, size for a plain one.
        total += entries[i].csize.value_or(entries[i].size);
    }
    for (const auto& item : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = item.path().filename().string();
        EXPECT_FALSE(name.ends_with(".part") || name.ends_with(".unpack")) << name;
    }
    const auto seen = reports();
    ASSERT_EQ(seen.size(), 1u);  // the test clock never reached the ticker's first interval
    EXPECT_EQ(seen[0].phase, "download");
    EXPECT_EQ(seen[0].processed, total);
    EXPECT_EQ(seen[0].total, total);
    EXPECT_EQ(seen[0].files_done, 40u);
    EXPECT_EQ(seen[0].files_total, 40u);
    EXPECT_TRUE(seen[0].done);
    EXPECT_FALSE(seen[0].paused);
    EXPECT_EQ(active_transfers().load(), 0u);
}

TEST(DownloadWorkerCount, ConcurrencyWithinTheCapAndTheEntries) {
    struct Case {
        unsigned concurrency;
        std::size_t entries, workers;
    };
    // The cases fit a concurrency of at least 1, held to 32 and then to the number of entries: 0
    // with 10 entries gives 1 worker, 8 with 3 gives 3, 100 with 50,000 gives 32, and no entries
    // give none.
    for (const Case c : {Case{0, 10, 1}, Case{4, 10, 4}, Case{8, 3, 3}, Case{100, 50'000, 32}, Case{8, 0, 0}})
        EXPECT_EQ(download_worker_count(c.concurrency, c.entries), c.workers) << c.concurrency << "/" << c.entries;
}

TEST_F(DownloadTest, ParallelismFollowsTheSetting) {
    struct Case {
        unsigned concurrency;
        int expected;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{5, 5}}) {
        server.release_stalls();
        std::mutex m;
        std::condition_variable cv;
        int in_flight = 0, most = 0;
        std::vector<FileEntry> entries;
        for (int i = 0; i < 12; ++i) {
            // The setting is part of the path, so each round has its own files and routes. That
            // matters because the handlers refer to locals of their round and must not be called
            // once it is over.
            const std::string path = "p" + std::to_string(c.concurrency) + "/f" + std::to_string(i);
            const std::string content = "content " + path;
            entries.push_back(plain_entry(path, content));
            server.on("GET", "/files/" + path, [&, content](const RecordedRequest& r) {
                std::unique_lock lock(m);
                // in_flight counts the handlers now running and most its peak. For an expected 5,
                // the first four requests wait, the fifth raises most to 5 and wakes them, and
                // later ones pass at once. With too few workers the wait runs out after 3 seconds
                // and the peak stays low; with too many the peak can rise above the expected
                // number.
                most = std::max(most, ++in_flight);
                cv.notify_all();
                // Hold each request until the expected number overlap (or a generous limit passes).
                cv.wait_for(lock, 3s, [&] { return most >= c.expected; });
                --in_flight;
                return testing::serve_bytes(content, r);
            });
        }
        auto result = run(entries, c.concurrency);
        ASSERT_TRUE(result) << result.error().chain();
        EXPECT_EQ(most, c.expected) << c.concurrency;
    }
}

TEST_F(DownloadTest, ResumeAndRestartCases) {
    const std::string content = pseudo_random_bytes(50'000, 7);
    // One state of the disk before the run, one way the server answers, and the requests that must
    // follow. An empty ranges list means that no request may be sent at all.
    struct Case {
        const char* name;
        std::optional<std::size_t> temp_length;  // bytes of `content` already in the temporary (or longer)
        std::function<Reply(const RecordedRequest&)> route;
        std::vector<std::optional<std::string>> ranges;  // the Range header of each request, in order
        bool made_by_an_earlier_run = true;              // else another program's file at the same name
        // Where the temporary's bytes lie: in the temporary itself, or in a file elsewhere that the temporary's
        // name is a second (hard) link of, or a link to.
        enum { itself, second_name_outside, link_inside } lies = itself;
    };
    auto cdn = [&](const RecordedRequest& r) { return testing::serve_bytes(content, r); };
    // A 200 reply carries the file from byte 0 even though a range was asked for, so the 20,000
    // bytes on disk must be dropped, not appended to.
    auto ignores_range = [&](const RecordedRequest&) { return Reply::text(200, content); };
    auto refuses_range = [&](const RecordedRequest& r) {
        return r.header("Range") ? Reply::text(416, "") : Reply::text(200, content);
    };
    // Sends the bytes from offset 100 when asked from 20,000. Adding them to the temporary would
    // give a wrong file, so the run has to compare Content-Range with its own offset and ask again
    // without a range.
    auto wrong_range = [&](const RecordedRequest& r) {
        if (!r.header("Range")) return Reply::text(200, content);
        return Reply::text(206, content.substr(100)).with_header("Content-Range", "bytes 100-49999/50000");
    };
    const Case cases[] = {
        {"nothing on disk", std::nullopt, cdn, {std::nullopt}},
        {"partial temporary resumes with a range", 20'000, cdn, {"bytes=20000-"}},
        {"complete temporary needs no request", 50'000, cdn, {}},
        {"temporary longer than the file starts over", 60'000, cdn, {std::nullopt}},
        {"server ignoring the range sends it all", 20'000, ignores_range, {"bytes=20000-"}},
        {"416 on a range asks again without", 20'000, refuses_range, {"bytes=20000-", std::nullopt}},
        {"206 from another offset asks again without", 20'000, wrong_range, {"bytes=20000-", std::nullopt}},
        {"a partial no run made starts over", 20'000, cdn, {std::nullopt}, false},
        {"a complete one no run made is fetched again", 50'000, cdn, {std::nullopt}, false},
        // A noted partial is continued only in the file the earlier run made: nothing elsewhere ever grows.
        {"a noted partial named twice starts over", 20'000, cdn, {std::nullopt}, true, Case::second_name_outside},
        {"a noted partial that is a link starts over", 20'000, cdn, {std::nullopt}, true, Case::link_inside},
    };
    // A neighbour of the test folder, not a part of it. Sharing the parent normally keeps both on
    // one file system, which create_hard_link needs.
    const fs::path outside = dir.path().parent_path() / (dir.path().filename().string() + "_resume_outside");
    // A destructor does the cleanup because a failed ASSERT returns from the test at once.
    struct RemoveOutside {
        fs::path path;
        ~RemoveOutside() { fs::remove_all(path); }
    } cleanup{outside};
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "resume" + std::to_string(n++) + ".bin";
        server.on("GET", "/files/" + path, c.route);
        std::optional<fs::path> elsewhere;
        std::string on_disk;
        if (c.temp_length) {
            // For a length of 60,000 this gives the 50,000 true bytes followed by 10,000 times x;
            // for 20,000 it is a true beginning of the file.
            on_disk = content.substr(0, std::min(*c.temp_length, content.size()));
            on_disk.resize(*c.temp_length, 'x');
            if (!c.made_by_an_earlier_run) on_disk[0] ^= 0x20;  // not the file's bytes: only a restart mends it
            const fs::path part = dir / (path + ".part");
            if (c.lies == Case::itself) {
                write_text(part, on_disk);
            } else {
                elsewhere = c.lies == Case::link_inside ? dir / (path + ".elsewhere") : outside / path;
                write_text(*elsewhere, on_disk);
                if (c.lies == Case::link_inside) {
                    fs::create_symlink(*elsewhere, part);
                } else {
                    fs::create_hard_link(*elsewhere, part);
                }
            }
            // The record of the earlier run is what lets a temporary be continued. It has to be
            // written before run(), and the cases without it must fetch the file from the start.
            if (c.made_by_an_earlier_run) note_downloads(*GameFolder::open(dir.path()), {plain_entry(path, content)});
        }
        // Drops the events of the earlier cases so that the last report belongs to this run;
        // requests need no such step, as each case has its own path.
        app.events.clear();
        auto result = run({plain_entry(path, content)});
        ASSERT_TRUE(result) << c.name << ": " << result.error().chain();
        EXPECT_EQ(read_text(dir / path), content) << c.name;
        EXPECT_FALSE(fs::exists(dir / (path + ".part"))) << c.name;
        const auto seen = requests_for("/files/" + path);
        ASSERT_EQ(seen.size(), c.ranges.size()) << c.name;
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].header("Range"), c.ranges[i]) << c.name;
        // A hard link shares its data with the other name and a symbolic link leads to it, so any
        // byte added through the temporary would show up here.
        if (elsewhere) { EXPECT_EQ(read_text(*elsewhere), on_disk) << c.name; }
        const auto final_report = reports().back();
        EXPECT_EQ(final_report.processed, content.size()) << c.name;  // discarded bytes were taken back
        EXPECT_EQ(final_report.files_done, 1u) << c.name;
    }
}

TEST_F(DownloadTest, ZstdPartialDownloadResumesAndUnpacksConcatenatedFrames) {
    // A whole number of output buffers: the last frame ends exactly as the buffer fills.
    const std::string content = pseudo_random_bytes(3 * 1024 * 1024, 11);
    // Two frames, one for the first MiB and one for the other two. A decoder that stopped at the
    // end of the first frame would leave 1 MiB of 3.
    const std::string compressed = zstd_compress(std::string_view(content).substr(0, 1 << 20)) +
                                   zstd_compress(std::string_view(content).substr(1 << 20));
    serve("/files/big.pak.zst", compressed);
    // The cut is in the compressed stream, so the resumed request starts at compressed byte
    // 12,345, and the final count covers those bytes as well as the newly fetched ones.
    write_text(dir / "big.pak.zst.part", compressed.substr(0, 12'345));
    note_downloads(*GameFolder::open(dir.path()), {zstd_entry("big.pak", content, compressed)});
    auto result = run({zstd_entry("big.pak", content, compressed)});
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(read_text(dir / "big.pak"), content);
    EXPECT_FALSE(fs::exists(dir / "big.pak.zst.part"));
    EXPECT_FALSE(fs::exists(dir / "big.pak.unpack"));
    const auto seen = requests_for("/files/big.pak.zst");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Range"), "bytes=12345-");
    EXPECT_EQ(reports().back().processed, compressed.size());
}

TEST_F(DownloadTest, SourceFallbackOverTheBases) {
    const std::string content = "cas content";
    const FileEntry entry = plain_entry("x/y.dat", content);
    const std::string digest = entry.sha256;
    struct Case {
        const char* name;
        std::vector<int> statuses;  // per base; 200 serves the content
        std::string error;
        std::size_t requests;
    };
    // A 404 moves on to the next base, while any other failing status ends the search there. With
    // 404, 599 and 200 the third base is therefore not asked, and two requests are counted.
    const Case cases[] = {
        {"third base has it", {404, 404, 200}, "", 3},
        {"none has it: the last 404 is the error", {404, 404, 404}, "x/y.dat: HTTP 404 Not Found", 3},
        {"a server error stops the search", {500, 200, 200}, "x/y.dat: HTTP 500 Internal Server Error", 1},
        {"an unknown status", {404, 599, 200}, "x/y.dat: HTTP 599 <unknown status code>", 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<std::string> bases;
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            // Numbering the cases and bases keeps the routes apart. In this layout the address
            // ends in the digest, so x/y.dat appears in the error text but not in the request.
            const std::string prefix = "/fallback" + std::to_string(n) + "/base" + std::to_string(i) + "/";
            bases.push_back(server.url(prefix));
            if (c.statuses[i] == 200)
                serve(prefix + digest, content);
            else
                server.on("GET", prefix + digest, Reply::text(c.statuses[i], "no"));
        }
        // The server counts requests over the whole test, so each case compares the difference.
        const auto before = server.request_count();
        // All cases use the same entry, and a case that succeeds leaves the file behind; it is
        // removed so that what is read afterwards came from this run.
        fs::remove(dir / entry.path);
        auto result = run({entry}, 1, ManifestLayout::cas_multi, bases);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << c.name << ": " << result.error().chain();
            EXPECT_EQ(read_text(dir / entry.path), content) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().display(), c.error) << c.name;
        }
        EXPECT_EQ(server.request_count() - before, c.requests) << c.name;
        ++n;
    }
}

TEST_F(DownloadTest, FailuresOfOneFileAndWhatStaysOnDisk) {
    const std::string content = pseudo_random_bytes(40'000, 3);
    const std::string compressed = zstd_compress(content);
    // Cuts the end off the frame. The entry is later built from the cut bytes, so csize fits, the
    // download itself is complete and the failure comes from the unpacking.
    std::string truncated = compressed.substr(0, compressed.size() - 10);

    // A frame that asks for a 2^28-byte window, above the decoder's default limit.
    std::string wide;
    {
        ZSTD_CCtx* cctx = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 28);
        wide.resize(ZSTD_compressBound(content.size()) + 64);
        ZSTD_outBuffer out{wide.data(), wide.size(), 0};
        ZSTD_inBuffer in{content.data(), content.size(), 0};
        // Fed in two calls, so the size is unknown at the start and the window stays as asked.
        ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_continue);
        ZSTD_inBuffer none{nullptr, 0, 0};
        // Ending a frame may take several calls: the return value is what is still to be flushed,
        // and 0 means the frame is closed.
        while (ZSTD_compressStream2(cctx, &out, &none, ZSTD_e_end) != 0) {}
        wide.resize(out.pos);
        ZSTD_freeCCtx(cctx);
        ZSTD_frameHeader header{};
        // Makes sure that the frame really asks for 2^28 bytes, 256 MiB. With a smaller window the
        // decoder would accept it and the case below would test nothing.
        ASSERT_EQ(ZSTD_getFrameHeader(&header, wide.data(), wide.size()), 0u);
        ASSERT_EQ(header.windowSize, 1ull << 28);
    }

    struct Case {
        const char* name;
        FileEntry entry;
        std::string url_path;
        Reply reply;
        std::string error;
        std::optional<std::string> part_after;  // the download temporary afterwards; none: absent
        bool unpack_after;                      // whether the unpack temporary is left
        std::string told = "";                  // the mark the page is told in place of the text; none: the text
    };
    // The content is right and the digest is merely in capitals. The comparison is exact, so this
    // ends as a mismatch.
    FileEntry upper = plain_entry("upper.bin", content);
    std::transform(upper.sha256.begin(), upper.sha256.end(), upper.sha256.begin(), ::toupper);
    // Promises 39,999 bytes and gives the digest of just those, while the frame unpacks to 40,000.
    // The digest of the promised part would match, so the one extra byte must be what fails the
    // file.
    FileEntry short_size = zstd_entry("short.bin", content, compressed);
    short_size.size = content.size() - 1;
    short_size.sha256 = sha256_hex(std::string_view(content).substr(0, content.size() - 1));
    FileEntry wrong_zstd = zstd_entry("wrongz.bin", content, compressed);
    wrong_zstd.sha256 = sha256_hex(std::string_view("other"));
    // The digest fits the full 40,000 bytes here and the size alone is wrong, so a check of the
    // digest without the length would let the body through.
    FileEntry oversize = plain_entry("oversize.bin", content);
    oversize.size = 1000;

    // What stays depends on the failure. After a mismatch both temporaries go, because their bytes
    // cannot become the file. When the decoder gives up, the compressed download and the
    // unfinished .unpack stay. A transfer that breaks off keeps the bytes received, 10,000 or
    // 5,000 here, for a later resume, and these two cases are also the ones that carry a mark for
    // the page.
    const Case cases[] = {
        {"plain digest mismatch (upper-case digest)", upper, "/files/upper.bin", Reply::text(200, content),
         "upper.bin: контрольная сумма не совпала после загрузки / checksum mismatch after download", std::nullopt, false},
        {"body longer than promised", oversize, "/files/oversize.bin", Reply::text(200, content),
         "oversize.bin: контрольная сумма не совпала после загрузки / checksum mismatch after download", std::nullopt, false},
        {"zstd digest mismatch", wrong_zstd, "/files/wrongz.bin.zst", Reply::text(200, compressed),
         "wrongz.bin: контрольная сумма не совпала после распаковки / checksum mismatch after unpacking", std::nullopt, false},
        {"unpacked output longer than the size", short_size, "/files/short.bin.zst", Reply::text(200, compressed),
         "short.bin: контрольная сумма не совпала после распаковки / checksum mismatch after unpacking", std::nullopt, false},
        {"compressed input ends inside a frame", zstd_entry("trunc.bin", content, truncated), "/files/trunc.bin.zst",
         Reply::text(200, truncated), "распаковка trunc.bin", truncated, true},
        {"window above the decoder's limit", zstd_entry("wide.bin", content, wide), "/files/wide.bin.zst",
         Reply::text(200, wide), "распаковка wide.bin", wide, true},
        {"connection dropped mid-body", plain_entry("drop.bin", content), "/files/drop.bin",
         Reply::text(200, content).with_fault(Fault::drop_mid_body, 10'000), "обрыв загрузки",
         content.substr(0, 10'000), false, R"({"mark":"download_broke_off"})"},
        {"server goes quiet mid-body: idle timeout", plain_entry("stall.bin", content), "/files/stall.bin",
         Reply::text(200, content).with_fault(Fault::stall_after_headers, 5'000), "обрыв загрузки",
         content.substr(0, 5'000), false, R"({"mark":"download_broke_off"})"},
        {"no reply at all", plain_entry("gone.bin", content), "/files/gone.bin",
         Reply::text(200, content).with_fault(Fault::drop_before_reply), "скачивание gone.bin", std::nullopt, false},
        {"416 without a range", plain_entry("r416.bin", content), "/files/r416.bin", Reply::text(416, ""),
         "r416.bin: HTTP 416 Range Not Satisfiable", std::nullopt, false},
        {"unsafe manifest path", plain_entry("../escape.bin", content), "/files/../escape.bin",
         Reply::text(200, content), "небезопасный путь в манифесте: ../escape.bin", std::nullopt, false},
    };
    for (const auto& c : cases) {
        server.on("GET", c.url_path, c.reply);
        auto result = run({c.entry});
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().display(), c.error) << c.name << ": " << result.error().chain();
        const auto mark = failure_mark(result.error());
        EXPECT_EQ(mark ? failure_mark_json(*mark) : "", c.told) << c.name;
        const bool zstd = c.entry.comp == FileCompression::zstd;
        // An entry that points out of the folder has no temporaries inside to look at; that
        // nothing was written outside is checked after the loop.
        if (c.entry.path.starts_with("..")) continue;
        EXPECT_EQ(read_text(dir / (c.entry.path + (zstd ? ".zst.part" : ".part"))), c.part_after) << c.name;
        EXPECT_EQ(fs::exists(dir / (c.entry.path + ".unpack")), c.unpack_after) << c.name;
        EXPECT_FALSE(fs::exists(dir / c.entry.path)) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.bin"));
}

// A link in the game folder (a folder on the way, a temporary planted under the download's name) never lets a
// download write, create or rename anything outside the folder; a link that stays inside is followed.
TEST_F(DownloadTest, LinksOnTheDiskNeverLeadAFileOutOfTheFolder) {
    const fs::path outside = dir.path().parent_path() / (dir.path().filename().string() + "_outside");
    struct RemoveOutside {
        fs::path path;
        ~RemoveOutside() { fs::remove_all(path); }
    } cleanup{outside};
    // The outside folder holds this one file. The links below aim at the folder, at this file and
    // at two names that do not exist, where a careless open for writing would create a file.
    write_text(outside / "victim.txt", "the player's own");
    fs::create_directory_symlink(outside, dir / "linked");
    fs::create_symlink(outside / "victim.txt", dir / "planted.bin.part");
    fs::create_symlink(outside / "created.bin", dir / "dangling.bin.zst.part");
    fs::create_symlink(outside / "unpacked.bin", dir / "unpacked.bin.unpack");
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "alias");

    const std::string content = pseudo_random_bytes(5'000, 4);
    const std::string compressed = zstd_compress(content);
    serve("/files/linked/new.bin", content);
    auto through_link = run({plain_entry("linked/new.bin", content)});
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().display(),
              "linked/new.bin: ссылка ведёт за пределы папки игры / a link leads out of the game folder");
    // The link on the way is found before anything is asked of the server.
    EXPECT_TRUE(server.requests().empty());
    // A link at one of the download's own temporaries is the launcher's name: removed as a link, never followed,
    // and the file is brought.
    const FileEntry taken_back[] = {plain_entry("planted.bin", content),
                                    zstd_entry("dangling.bin", content, compressed),
                                    zstd_entry("unpacked.bin", content, compressed)};
    for (const FileEntry& entry : taken_back) {
        const bool packed = entry.comp == FileCompression::zstd;
        serve("/files/" + entry.path + (packed ? ".zst" : ""), packed ? compressed : content);
        auto result = run({entry});
        ASSERT_TRUE(result) << entry.path << ": " << result.error().display();
        EXPECT_EQ(read_text(dir / entry.path), content) << entry.path;
        // symlink_status looks at the name itself; a plain exists() would call a link to a missing
        // file absent and miss it.
        for (const char* suffix : {".part", ".zst.part", ".unpack"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / (entry.path + suffix)))) << entry.path << suffix;
    }
    EXPECT_EQ(read_text(outside / "victim.txt"), "the player's own");
    // One entry means just victim.txt: neither created.bin nor unpacked.bin came into being
    // through the dangling links.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

    // alias leads to real, which is inside the game folder, so the download goes through it and
    // lands there.
    serve("/files/alias/kept.bin", content);
    ASSERT_TRUE(run({plain_entry("alias/kept.bin", content)}));
    EXPECT_EQ(read_text(dir / "real" / "kept.bin"), content);
    // A link where the file belongs is replaced by the file; what it named stays as it was.
    serve("/files/linked", content);
    ASSERT_TRUE(run({plain_entry("linked", content)}));
    EXPECT_FALSE(fs::is_symlink(dir / "linked"));
    EXPECT_EQ(read_text(dir / "linked"), content);
    EXPECT_EQ(read_text(outside / "victim.txt"), "the player's own");

    // A link swapped in at a finished temporary (the download's, the unpacker's) just before it takes the file's
    // name is never placed: the file stays missing, and what the link names stays as it was.
    const FileEntry swapped[] = {plain_entry("swapped.bin", content),
                                 zstd_entry("swapped-packed.bin", content, compressed)};
    for (const FileEntry& entry : swapped) {
        const bool packed = entry.comp == FileCompression::zstd;
        serve("/files/" + entry.path + (packed ? ".zst" : ""), packed ? compressed : content);
        const fs::path temp = dir / (entry.path + (packed ? ".unpack" : ".part"));
        Result<bool> result = false;
        {
            // The hook is told the destination of a rename, so it compares with the final name and
            // swaps the temporary just before the move. Renaming a link moves the link itself, so
            // without a check at that point the file's name would lead outside the folder.
            platform::ScopedFileFault at_rename([&](platform::FileOp op, const fs::path& p) {
                if (op == platform::FileOp::rename && p == dir / entry.path) {
                    fs::remove(temp);
                    fs::create_symlink(outside / "victim.txt", temp);
                }
                return 0;
            });
            result = run({entry});
        }
        ASSERT_FALSE(result) << entry.path;
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / entry.path))) << entry.path;
        // The link stays under the temporary's name; the refused placing does not move it.
        EXPECT_TRUE(fs::is_symlink(temp)) << entry.path;
        EXPECT_EQ(read_text(outside / "victim.txt"), "the player's own");
    }
}

TEST_F(DownloadTest, DiskFailuresGiveTheirTexts) {
    using platform::FileOp;
    const std::string content = pseudo_random_bytes(20'000, 9);
    const std::string compressed = zstd_compress(content);
    serve("/files/plain.bin", content);
    serve("/files/packed.bin.zst", compressed);
    const FileEntry plain = plain_entry("plain.bin", content);
    const FileEntry packed = zstd_entry("packed.bin", content, compressed);
    struct Case {
        const char* name;
        const FileEntry* entry;
        FileOp op;
        std::string file;  // the file the failure hits
        int code;
        std::string error;
    };
    const std::string part = (dir / "plain.bin.part").string();
    const std::string zst_part = (dir / "packed.bin.zst.part").string();
    const std::string unpack = (dir / "packed.bin.unpack").string();
    // The causes a player can act on follow the step's own text.
    const std::string no_permission = ": нет прав доступа / no permission";
    const std::string no_space = ": на диске нет места / no space left on the disk";
    // The order matters for the end of the test. The last case of each entry fails after its
    // download is complete, in hashing for the plain file and in creating .unpack for the packed
    // one, so both full downloads are left for the run without failures.
    const Case cases[] = {
        {"temporary cannot be created", &plain, FileOp::create, part, EACCES, "создание " + part + no_permission},
        {"disk full while writing", &plain, FileOp::write, part, ENOSPC, "запись " + part + no_space},
        {"download cannot be hashed", &plain, FileOp::read, part, EIO, "хеш plain.bin"},
        {"download cannot be read for unpacking", &packed, FileOp::read, zst_part, EIO, "распаковка packed.bin"},
        {"unpack temporary cannot be created", &packed, FileOp::create, unpack, ENOSPC,
         "создание " + unpack + no_space},
    };
    for (const auto& c : cases) {
        // Clears this entry's own download from an earlier case. A complete one would be used as
        // it is, and the creating or writing that the case wants to fail would not happen.
        fs::remove(dir / (c.entry->path + ".part"));
        fs::remove(dir / (c.entry->path + ".zst.part"));
        Result<bool> result = false;
        {
            // Fails one kind of operation on one file and lets the rest through. The inner scope
            // ends the hook before the results are checked.
            platform::ScopedFileFault fault(
                [&](FileOp op, const fs::path& p) { return op == c.op && p.string() == c.file ? c.code : 0; });
            result = run({*c.entry});
        }
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().display(), c.error) << c.name << ": " << result.error().chain();
        EXPECT_FALSE(fs::exists(dir / c.entry->path)) << c.name;
    }
    // The complete downloads stayed: a run without faults places both without a request.
    const auto before = server.request_count();
    auto again = run({plain, packed});
    ASSERT_TRUE(again) << again.error().chain();
    EXPECT_EQ(server.request_count(), before);
    EXPECT_EQ(read_text(dir / "plain.bin"), content);
    EXPECT_EQ(read_text(dir / "packed.bin"), content);
}

TEST_F(DownloadTest, TheEarliestFailedEntryGivesTheErrorAndEveryEntryIsTried) {
    const std::string good = "good";
    // First in the list but last to answer: by the time this 503 arrives, early.bin has most
    // likely failed already. The error must follow the order of the list, not the order in time.
    server.on("GET", "/files/late.bin", Reply::text(503, "later").with_delay(300ms));
    serve("/files/ok.bin", good);
    server.on("GET", "/files/early.bin", Reply::text(404, "gone"));
    // Three workers for three entries, so all the transfers can run side by side.
    auto result = run({plain_entry("late.bin", "x"), plain_entry("ok.bin", good), plain_entry("early.bin", "y")}, 3);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "late.bin: HTTP 503 Service Unavailable");
    EXPECT_EQ(read_text(dir / "ok.bin"), good);
    EXPECT_EQ(requests_for("/files/early.bin").size(), 1u);
    // Just ok.bin counts as done; failed entries are not added, though the report still says that
    // the run is over.
    EXPECT_EQ(reports().back().files_done, 1u);
    EXPECT_TRUE(reports().back().done);
}

TEST_F(DownloadTest, PreservedFilesAreNeverReplacedButInstalledWhenMissing) {
    const std::string fresh = "fresh defaults";
    FileEntry seed = plain_entry("cfg/seed.ini", fresh);
    // With this class a file is installed when it is missing and left alone when it exists, even
    // if its content differs from the manifest.
    seed.file_class = "seed-once";
    FileEntry missing = plain_entry("cfg/new.ini", fresh);
    missing.file_class = "seed-once";
    serve("/files/cfg/seed.ini", fresh);
    serve("/files/cfg/new.ini", fresh);
    write_text(dir / "cfg/seed.ini", "the player's own");
    auto result = run({seed, missing});
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(read_text(dir / "cfg/seed.ini"), "the player's own");
    EXPECT_EQ(read_text(dir / "cfg/new.ini"), fresh);
    EXPECT_FALSE(fs::exists(dir / "cfg/seed.ini.part"));
    // The kept file counts as done too, so the totals add up although nothing was replaced.
    EXPECT_EQ(reports().back().files_done, 2u);
}

TEST_F(DownloadTest, ALockedFileKeepsItsVerifiedDownloadForTheNextRun) {
    const std::string exe = "new game binary", other = "other file";
    serve("/files/bin/Vy.exe", exe);
    serve("/files/bin/other.dll", other);
    write_text(dir / "bin/Vy.exe", "old binary");
    {
        // Fails just the rename onto the program. The transfer and the digest check come before
        // it, so the finished .part is left with the full content.
        platform::ScopedFileFault locked([&](platform::FileOp op, const fs::path& p) {
            return op == platform::FileOp::rename && p == dir / "bin/Vy.exe" ? ETXTBSY : 0;
        });
        auto result = run({plain_entry("bin/Vy.exe", exe), plain_entry("bin/other.dll", other)});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(),
                  "bin/Vy.exe: файл занят — закройте игру и повторите обновление / file is in use — close the game "
                  "and update again");
    }
    // The locked file does not hold back the others: this one is placed, the old program stays
    // untouched and its new version waits in the .part.
    EXPECT_EQ(read_text(dir / "bin/other.dll"), other);
    EXPECT_EQ(read_text(dir / "bin/Vy.exe"), "old binary");
    EXPECT_EQ(read_text(dir / "bin/Vy.exe.part"), exe);

    const auto before = server.request_count();
    auto again = run({plain_entry("bin/Vy.exe", exe)});
    ASSERT_TRUE(again) << again.error().chain();
    EXPECT_EQ(server.request_count(), before);  // only checked and renamed
    EXPECT_EQ(read_text(dir / "bin/Vy.exe"), exe);
}

TEST_F(DownloadTest, AnEmptyListStillSendsTheFinalReport) {
    // Set before the run, to show that a cancelled run says so in its result even when there was
    // nothing to skip.
    control->cancelled = true;
    auto result = run({});
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], (DownloadProgress{"download", 0, 0, 0, 0, 0, 0, "", false, true}));
}

// The task commands flip the shared flags while a run is under way.
class DownloadControlTest : public DownloadTest {
protected:
    // The commands and the run must share one TaskControl; otherwise pause and cancel would change
    // flags that the run does not read.
    DownloadControlTest() { state.task_control = control; }
    // A failed ASSERT leaves this helper and not the test that called it; the failure is still
    // recorded.
    void command(const std::string& name) {
        auto answer = testing::call_command(state, app, name);
        ASSERT_TRUE(answer.ok) << name << ": " << answer.json;
    }
    AppState state;
};

TEST_F(DownloadControlTest, CancelStopsAQuietTransferAndSkipsTheWaitingFiles) {
    const std::string content = pseudo_random_bytes(30'000, 5);
    options.idle_timeout = std::chrono::minutes(10);  // only the cancellation can end the stalled transfer
    std::vector<FileEntry> entries;
    // Sends 4,000 of the 30,000 bytes and then goes quiet, which keeps the only worker busy with
    // f0.
    server.on("GET", "/files/f0", Reply::text(200, content).with_fault(Fault::stall_after_headers, 4'000));
    for (int i = 0; i < 10; ++i) {
        entries.push_back(plain_entry("f" + std::to_string(i), content));
        if (i > 0) serve("/files/f" + std::to_string(i), content);
    }
    // Starts as an error, so a run that never stored its result cannot pass. The other thread
    // writes it, and it is read after join(), which orders the two.
    Result<bool> result = Error("not run");
    std::thread runner([&] { result = run(entries, 1); });
    // Waits for all 4,000 bytes to be on disk, so that the cancellation meets a transfer in the
    // middle and the sizes checked below are exact.
    ASSERT_TRUE(eventually([&] { return fs::exists(dir / "f0.part") && fs::file_size(dir / "f0.part") == 4'000; }));
    command("cancel_tasks");
    runner.join();

    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_TRUE(*result);
    // With a single worker held by f0, the other nine files were still waiting and must not be
    // requested after the cancellation.
    EXPECT_EQ(server.request_count(), 1u);
    // The part received is kept for a later resume, and it is counted as processed although no
    // file is done.
    EXPECT_EQ(read_text(dir / "f0.part"), content.substr(0, 4'000));
    EXPECT_FALSE(fs::exists(dir / "f0"));
    const auto last = reports().back();
    EXPECT_TRUE(last.done);
    EXPECT_EQ(last.files_done, 0u);
    EXPECT_EQ(last.processed, 4'000u);
}

TEST_F(DownloadControlTest, PauseHoldsBackNewFilesAndResumeLetsThemGo) {
    std::mutex m;
    std::condition_variable cv;
    bool release_first = false;
    std::vector<FileEntry> entries;
    for (int i = 0; i < 3; ++i) {
        const std::string path = "p" + std::to_string(i);
        entries.push_back(plain_entry(path, "content " + path));
    }
    // Holds the first reply until the test sets release_first, so that the pause arrives while
    // this transfer is running. The limit of 10 seconds keeps the server thread from waiting
    // forever.
    server.on("GET", "/files/p0", [&](const RecordedRequest& r) {
        std::unique_lock lock(m);
        cv.wait_for(lock, 10s, [&] { return release_first; });
        return testing::serve_bytes("content p0", r);
    });
    serve("/files/p1", "content p1");
    serve("/files/p2", "content p2");

    Result<bool> result = Error("not run");
    std::thread runner([&] { result = run(entries, 1); });
    // The pause must not come before p0 has been asked for, or that file would be held back as
    // well.
    ASSERT_TRUE(eventually([&] { return server.request_count() == 1; }));
    command("pause_tasks");
    {
        // The flag is changed under the handler's mutex, so the change cannot slip in between its
        // look at the flag and its going to sleep, which would lose the wake-up.
        std::lock_guard lock(m);
        release_first = true;
    }
    cv.notify_all();
    // The running transfer finishes; the ticker then shows the pause with one file done.
    auto paused_with_one_done = [&] {
        // Looks at the reports first and then moves the test clock on by 50 ms, so each failed try
        // gives the ticker time to send another report.
        for (const auto& p : reports())
            if (p.paused && p.files_done == 1) return true;
        clock->advance(50ms);
        return false;
    };
    ASSERT_TRUE(eventually(paused_with_one_done));
    // The worker is free again once p0 is placed, yet p1 has not been requested: the pause acts
    // between files.
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_TRUE(fs::exists(dir / "p0"));

    command("resume_tasks");
    runner.join();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_FALSE(*result);
    EXPECT_EQ(read_text(dir / "p2"), "content p2");
    const auto seen = reports();
    ASSERT_GE(seen.size(), 2u);
    // The done flag belongs to the last report alone; the reports sent during the pause must not
    // carry it.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_FALSE(seen[i].done);
    EXPECT_TRUE(seen.back().done);
    EXPECT_FALSE(seen.back().paused);
    EXPECT_EQ(seen.back().files_done, 3u);
}

}  // namespace
}  // namespace vy
