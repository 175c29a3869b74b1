// Download + zstd unpack + hash of a set of files from a local HTTPS server, against `curl | zstd -d` run with
// the same parallelism over the same files from the same server.
//
//   download_bench [files=32] [megabytes per file=8] [concurrency=8]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "manifest/hashing.h"
#include "src/updates/download.h"
#include "tests/fixtures/https_server.h"
#include "tests/fixtures/temp_dir.h"

extern char** environ;

namespace {

using namespace vy;
using Seconds = std::chrono::duration<double>;

std::string make_content(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    // Runs of random bytes between runs of text: compresses about 2:1, like game data.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (i / 4096) % 2 == 0 ? static_cast<char>(gen() & 0xFF) : static_cast<char>('a' + (i * 7) % 26);
    return out;
}

std::string compress(const std::string& data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

int run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 32;
    const std::size_t megabytes = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 8;
    const unsigned concurrency = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 8;

    test::TestHttpsServer server;
    testing::TempDir work("vy_download_bench");
    std::vector<FileEntry> entries;
    std::uint64_t unpacked = 0;
    for (int i = 0; i < files; ++i) {
        const std::string content = make_content(megabytes << 20, static_cast<unsigned>(i));
        auto packed = std::make_shared<std::string>(compress(content));
        FileEntry e;
        e.path = "data/file" + std::to_string(i) + ".pak";
        e.size = content.size();
        e.sha256 = sha256_hex(content);
        e.comp = "zstd";
        e.csize = packed->size();
        unpacked += e.size;
        server.on("GET", "/files/" + e.path + ".zst",
                  [packed](const test::RecordedRequest& r) { return test::serve_bytes(*packed, r); });
        entries.push_back(std::move(e));
    }

    HttpClientSettings settings;
    settings.ca_file = server.ca_file();
    HttpClient client(settings);
    auto control = std::make_shared<TaskControl>();

    const auto engine_start = std::chrono::steady_clock::now();
    auto result = download_files(
        client, work / "engine", {server.url("/files/")}, "path", entries, control, [](DownloadProgress) {},
        concurrency);
    const Seconds engine = std::chrono::steady_clock::now() - engine_start;
    if (!result) {
        std::fprintf(stderr, "engine failed: %s\n", result.error().chain().c_str());
        for (const auto& e : entries) {
            std::error_code ec;
            std::fprintf(stderr, "%s csize %llu part %llu\n", e.path.c_str(), (unsigned long long)*e.csize,
                         (unsigned long long)std::filesystem::file_size(work / "engine" / (e.path + ".zst.part"), ec));
        }
        return 1;
    }

    // The same files through curl | zstd -d, `concurrency` pipelines at a time.
    const auto list = work / "list.txt";
    std::filesystem::create_directories(work / "baseline");
    {
        std::ofstream out(list);
        for (std::size_t i = 0; i < entries.size(); ++i)
            out << server.url("/files/" + entries[i].path + ".zst") << ' '
                << (work / "baseline" / ("file" + std::to_string(i))).string() << '\n';
    }
    const auto baseline_start = std::chrono::steady_clock::now();
    const int rc = run_program({"xargs", "-a", list.string(), "-P", std::to_string(concurrency), "-n", "2", "sh", "-c",
                                "curl -sS --cacert \"$0\" \"$1\" | zstd -dqf -o \"$2\"", server.ca_file().string()});
    const Seconds baseline = std::chrono::steady_clock::now() - baseline_start;
    if (rc != 0) {
        std::fprintf(stderr, "curl | zstd -d failed (%d)\n", rc);
        return 1;
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double mb = static_cast<double>(unpacked) / (1 << 20);
    std::printf("files %d x %zu MiB, concurrency %u\n", files, megabytes, concurrency);
    std::printf("engine (download + unpack + hash): %.3f s, %.1f MiB/s\n", engine.count(), mb / engine.count());
    std::printf("curl | zstd -d:                    %.3f s, %.1f MiB/s\n", baseline.count(), mb / baseline.count());
    std::printf("throughput ratio engine/baseline:  %.2f (bar: >= 0.90)\n", baseline.count() / engine.count());
    std::printf("peak RSS of this process (server's copies included): %ld MiB\n", usage.ru_maxrss / 1024);
    return 0;
}
