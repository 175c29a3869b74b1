// Download + zstd unpack + hash of a set of files from a local HTTPS server in a process of its own, against
// `curl --parallel` (one process, connection reuse) into files and then `zstd -d` at the same parallelism,
// over the same files from the same server. Rounds alternate which side goes first; the ratio of each round
// is reported as min/median/max. The memory figure is this process's peak resident set while the engine runs
// (the server's copies live in the other process; the peak is reset after the data set is made).
//
//   download_bench [files=32] [megabytes per file=8] [concurrency=8] [rounds=3]

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "manifest/hashing.h"
#include "src/updates/download.h"
#include "tests/fixtures/https_server.h"
#include "tests/fixtures/temp_dir.h"

// Not declared by the POSIX headers under strict settings, so it is declared here; run_program
// passes it on so that curl, xargs and zstd inherit this process's environment, PATH included.
extern char** environ;

namespace {

using namespace vy;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

// The seed is the file's index, so the files differ from each other while every run of the
// benchmark builds the same data. Blocks of 4096 bytes alternate: bytes 0 to 4095 are random,
// bytes 4096 to 8191 cycle through the alphabet in steps of seven letters, and so on.
std::string make_content(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    // Runs of random bytes between runs of text: compresses about 2:1, like game data.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (i / 4096) % 2 == 0 ? static_cast<char>(gen() & 0xFF) : static_cast<char>('a' + (i * 7) % 26);
    return out;
}

// The buffer starts at zstd's worst-case size, so incompressible input still fits, and is then cut
// to the length that ZSTD_compress returns.
std::string compress(const std::string& data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs a program found through PATH and waits for it. Returns its exit code, or -1 when it could
// not be spawned or was ended by a signal. The arguments are taken by value because argv needs
// writable pointers into strings that stay alive until the spawn.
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

// The server process: serves every file under `root` at "/files/<path>", read from disk per request, and
// tells the parent its port and authority file through `report`; it ends when the parent closes `hold`.
[[noreturn]] void serve_files(const fs::path& root, int report, int hold) {
    testing::TestHttpsServer server;
    server.on_prefix("GET", "/files/", [root](const testing::RecordedRequest& r) {
        // Strips the route prefix: "/files/data/file0.pak.zst" becomes "data/file0.pak.zst" under
        // root. A path containing ".." or naming no regular file gets a 404.
        const fs::path file = root / r.path.substr(std::string("/files/").size());
        if (r.path.find("..") != std::string::npos || !fs::is_regular_file(file)) return testing::Reply::text(404, "");
        return testing::serve_bytes(read_file(file), r);
    });
    // Two lines, port then authority file, in the order main reads them back. Closing the pipe
    // afterwards is what ends the parent's read loop.
    const std::string line = std::to_string(server.port()) + "\n" + server.ca_file().string() + "\n";
    (void)!::write(report, line.data(), line.size());
    ::close(report);
    // Nothing is ever sent on this pipe: read blocks until the parent's write end closes, then
    // returns 0. _Exit then leaves without running destructors or flushing buffers that were
    // inherited through the fork.
    char byte = 0;
    while (::read(hold, &byte, 1) > 0) {}
    std::_Exit(0);
}

// VmHWM is the kernel's high-water mark of resident memory. The number starts after the six
// characters of the label; strtoull skips the blanks and stops at the unit. Returns 0 when the
// line is not found.
std::size_t peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Writing 5 makes Linux set the peak back to the current resident size, not to zero, so memory
// still held at that moment counts in the next reading.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 32;
    const std::size_t megabytes = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 8;
    const unsigned concurrency = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 8;
    // At least one round, so that the ratios are not empty when their front and back are read at
    // the end.
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;

    testing::TempDir work("vy_download_bench");
    const fs::path served = work / "served";
    std::vector<FileEntry> entries;
    std::uint64_t unpacked = 0;
    for (int i = 0; i < files; ++i) {
        const std::string content = make_content(megabytes << 20, static_cast<unsigned>(i));
        const std::string packed = compress(content);
        FileEntry e;
        e.path = "data/file" + std::to_string(i) + ".pak";
        // Size and hash describe the unpacked content, while csize is the length of the packed
        // file that travels over the network.
        e.size = content.size();
        e.sha256 = sha256_hex(content);
        e.comp = FileCompression::zstd;
        e.csize = packed.size();
        unpacked += e.size;
        fs::create_directories((served / e.path).parent_path());
        // The temporary stream is closed at the end of the statement, so the packed file is
        // written out before the fork. Only the name on disk gets ".zst"; the entry keeps the
        // unpacked path.
        std::ofstream(served / (e.path + ".zst"), std::ios::binary) << packed;
        entries.push_back(std::move(e));
    }

    // The server is forked before this process starts any thread.
    int report[2];
    // The child writes its address into report. The parent holds the write end of hold open for as
    // long as the server is needed.
    int hold[2];
    if (::pipe(report) != 0 || ::pipe(hold) != 0) return 1;
    const pid_t server_pid = ::fork();
    if (server_pid == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        serve_files(served, report[1], hold[0]);
    }
    ::close(report[1]);
    ::close(hold[0]);
    // Each process has closed the pipe ends it does not use. If the parent kept report's write
    // end, the loop below would never see the end of the data.
    std::string answer;
    char chunk[512];
    for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(n));
    ::close(report[0]);
    std::istringstream lines(answer);
    std::string port;
    std::string ca_file;
    std::getline(lines, port);
    std::getline(lines, ca_file);
    if (port.empty() || ca_file.empty()) {
        std::fprintf(stderr, "the server process did not start\n");
        return 1;
    }
    const std::string base = "https://127.0.0.1:" + port + "/files/";

    HttpClientSettings settings;
    // Lets the client accept the certificate of the local server; curl gets the same file through
    // --cacert.
    settings.ca_file = ca_file;
    HttpClient client(settings);

    // curl's own configuration: one url/output pair per file, all in one process.
    const fs::path config = work / "curl.config";
    {
        // The inner scope closes the file, so it is complete before curl reads it.
        std::ofstream out(config);
        for (std::size_t i = 0; i < entries.size(); ++i)
            out << "url = \"" << base << entries[i].path << ".zst\"\noutput = \"" << (work / "reference").string()
                << "/file" << i << ".zst\"\n";
    }
    const fs::path zst_list = work / "zst.list";
    {
        // Paths end in a null byte because xargs is run with -0, which keeps blanks in a path from
        // splitting it.
        std::ofstream out(zst_list, std::ios::binary);
        for (std::size_t i = 0; i < entries.size(); ++i)
            out << (work / "reference" / ("file" + std::to_string(i) + ".zst")).string() << '\0';
    }

    std::vector<double> ratios;
    double engine_total = 0;
    double reference_total = 0;
    std::size_t engine_peak_kib = 0;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        double engine = 0;
        double reference = 0;
        // One timed engine run. Removing the output folder first makes every round download
        // everything again; that removal and the one at the end stay outside the timing.
        const auto run_engine = [&] {
            fs::remove_all(work / "engine");
            auto control = std::make_shared<TaskControl>();
            reset_peak_rss();
            const auto start = std::chrono::steady_clock::now();
            auto result = download_files(
                client, work / "engine", {base}, ManifestLayout::path, entries, PathKey{}, control,
                [](DownloadProgress) {}, concurrency);
            engine = Seconds(std::chrono::steady_clock::now() - start).count();
            // Keeps the highest peak of all rounds, since each round resets the kernel's figure.
            engine_peak_kib = std::max(engine_peak_kib, peak_rss_kib());
            if (!result) {
                std::fprintf(stderr, "engine failed: %s\n", result.error().chain().c_str());
                failed = true;
            }
            fs::remove_all(work / "engine");
        };
        // One timed curl and zstd run. The folder has to be made anew because curl does not create
        // the folders of its output paths by itself.
        const auto run_reference = [&] {
            fs::remove_all(work / "reference");
            fs::create_directories(work / "reference");
            const auto start = std::chrono::steady_clock::now();
            const int curl =
                run_program({"curl", "-sS", "--no-progress-meter", "--fail", "--parallel", "--parallel-max",
                             std::to_string(concurrency), "--cacert", ca_file, "-K", config.string()});
            // Unpacking is skipped after a failed download and reported as -1. Otherwise xargs
            // hands out four files per zstd process: 32 files make 8 processes, at most
            // `concurrency` of them at once.
            const int zstd = curl != 0 ? -1
                                       : run_program({"xargs", "-0", "-a", zst_list.string(), "-P",
                                                      std::to_string(concurrency), "-n", "4", "zstd", "-dqf"});
            reference = Seconds(std::chrono::steady_clock::now() - start).count();
            if (curl != 0 || zstd != 0) {
                std::fprintf(stderr, "curl --parallel (%d) or zstd -d (%d) failed\n", curl, zstd);
                failed = true;
            }
            fs::remove_all(work / "reference");
        };
        if (round % 2 == 0) {
            run_engine();
            run_reference();
        } else {
            run_reference();
            run_engine();
        }
        engine_total += engine;
        reference_total += reference;
        // Above 1 means the engine was faster: 12 s for the reference against 8 s for the engine
        // gives 1.50.
        ratios.push_back(reference / engine);
    }
    ::close(hold[1]);
    ::kill(server_pid, SIGTERM);
    ::waitpid(server_pid, nullptr, 0);
    // Checked only after the server process has been stopped and reaped, so a failed run leaves no
    // child behind.
    if (failed) return 1;

    std::sort(ratios.begin(), ratios.end());
    // Counts unpacked bytes, so both speeds are in terms of the installed files and not of the
    // network traffic.
    const double mib = static_cast<double>(unpacked) / (1 << 20);
    std::printf("files %d x %zu MiB, concurrency %u, rounds %d\n", files, megabytes, concurrency, rounds);
    // Total work over total time, not a mean of the per-round speeds: 256 MiB in 3 rounds taking 6
    // s together prints 128.0.
    std::printf("engine (download + unpack + hash):  %.1f MiB/s (mean over rounds)\n", mib * rounds / engine_total);
    std::printf("curl --parallel, then zstd -d:      %.1f MiB/s (mean over rounds)\n", mib * rounds / reference_total);
    std::printf("engine / reference per round: min %.2f median %.2f max %.2f (bar: >= 1.00)\n", ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
    std::printf("peak RSS of the engine's process while downloading: %.1f MiB\n", engine_peak_kib / 1024.0);
    return 0;
}
