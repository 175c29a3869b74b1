// Verification of installed files, each comparison run pair by pair, the two sides alternating which goes
// first, with min/median/max of the per-pair ratios:
//  - Cold: every file hashed (forced) with each file dropped from the page cache first, against reading the
//    same files on all cores with no hashing (the read limit) and `openssl dgst -sha256` on all cores.
//  - Hot: forced verification with the files in the page cache, against `openssl speed -evp sha256` on all
//    cores (the hashing limit).
//  - Warm: a re-check of many small unchanged files answered from the verify cache (files per second).
//
//   verify_bench [benchmark flags]
//   VY_BENCH_COLD_FILES (64), VY_BENCH_COLD_MIB (16), VY_BENCH_WARM_FILES (100000) change the data sets;
//   VY_BENCH_MIXED=1 makes the cold set mixed sizes (most small, a few large) of about the same total.
//   Under `valgrind --tool=callgrind`, each warm benchmark's loop is dumped on its own (the set-up left out),
//   so its instruction count, divided by iterations and files, is the cost of one file, whatever the load.
//   VY_BENCH_WARM_DIR and VY_BENCH_COLD_DIR keep the warm and the cold set in that folder, written once and
//   kept, so that two builds run in turn (bench/warm_pair.sh, with --cold for the cold set) check the very
//   same files. Every check names a launch program, as a manifest does, outside the sets: each file that may
//   not be started is compared with it.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "manifest/hashing.h"
#include "src/updates/verify.h"
#include "tests/fixtures/temp_dir.h"

extern char** environ;

namespace {

using namespace vy;
namespace fs = std::filesystem;

std::size_t env_size(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atoll(text) > 0 ? static_cast<std::size_t>(std::atoll(text)) : fallback;
}

// Files written, flushed to disk (only clean pages can be dropped) and listed as manifest entries.
// With `kept_in`, the set lives there: written when its last file is missing, else only listed, and left
// in place afterwards.
struct FileSet {
    FileSet(const std::string& tag, std::size_t count, const std::function<std::size_t(std::size_t)>& size_of,
            const char* kept_in = nullptr)
        : made(kept_in == nullptr ? std::make_optional<testing::TempDir>(tag) : std::nullopt),
          root(made ? made->path() : fs::path(kept_in)) {
        const bool write = !fs::exists(
            root / ("data/" + std::to_string((count - 1) % 100) + "/file" + std::to_string(count - 1) + ".pak"));
        std::mt19937_64 gen(count * 31);
        std::string content;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t bytes = size_of(i);
            content.resize(bytes);
            for (std::size_t b = 0; b + 8 <= bytes; b += 8) {
                const std::uint64_t v = gen();
                std::memcpy(content.data() + b, &v, 8);
            }
            FileEntry e;
            e.path = "data/" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".pak";
            e.size = bytes;
            e.sha256 = sha256_hex(content);
            if (write) {
                fs::create_directories((root / e.path).parent_path());
                std::ofstream(root / e.path, std::ios::binary) << content;
            }
            files.push_back(std::move(e));
        }
        if (write) ::sync();
        for (const auto& f : files) refs.push_back(&f);
    }
    void drop_page_cache() const {
        for (const auto& f : files) {
            const int fd = ::open((root / f.path).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
    std::uint64_t bytes() const {
        std::uint64_t total = 0;
        for (const auto& f : files) total += f.size;
        return total;
    }

    std::optional<testing::TempDir> made;
    fs::path root;
    std::vector<FileEntry> files;
    EntryRefs refs;
};

// Mixed sizes keep the mean at `mean` bytes: of every 100 files, 90 are mean/10, 9 are mean*2 and one is
// mean*72 (a few large files that must not leave cores idle at the end).
std::size_t mixed_size(std::size_t index, std::size_t mean) {
    const std::size_t slot = index % 100;
    if (slot == 0) return mean * 72;
    if (slot <= 9) return mean * 2;
    return mean / 10;
}

const FileSet& cold_set() {
    const std::size_t mean = env_size("VY_BENCH_COLD_MIB", 16) << 20;
    const bool mixed = env_size("VY_BENCH_MIXED", 0) != 0;
    static const FileSet set(
        "vy_verify_bench_cold", env_size("VY_BENCH_COLD_FILES", 64),
        [&](std::size_t i) { return mixed ? mixed_size(i, mean) : mean; }, std::getenv("VY_BENCH_COLD_DIR"));
    return set;
}

const FileSet& warm_set() {
    static const FileSet set(
        "vy_verify_bench_warm", env_size("VY_BENCH_WARM_FILES", 100000), [](std::size_t) { return std::size_t{200}; },
        std::getenv("VY_BENCH_WARM_DIR"));
    return set;
}

const PathKey& launch_program() {
    static const PathKey program("bin/Game.exe");
    return program;
}

unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Min, median and max of a list of ratios, set as counters of the benchmark.
void report_ratios(benchmark::State& state, const std::string& name, std::vector<double> ratios) {
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    state.counters[name + "_min"] = ratios.front();
    state.counters[name + "_med"] = ratios[ratios.size() / 2];
    state.counters[name + "_max"] = ratios.back();
}

// Reads every file of the set on all cores into a scratch buffer, hashing nothing: the read limit.
void read_all_parallel(const FileSet& set) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < cores(); ++t)
        readers.emplace_back([&] {
            std::vector<char> buffer(1 << 20);
            for (std::size_t i = next++; i < set.files.size(); i = next++) {
                const int fd = ::open((set.root / set.files[i].path).c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                while (::read(fd, buffer.data(), buffer.size()) > 0) {}
                ::close(fd);
            }
        });
    for (auto& r : readers) r.join();
}

int run_to_null(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path write_list(const FileSet& set, const fs::path& list) {
    std::ofstream out(list, std::ios::binary);
    for (const auto& f : set.files) out << (set.root / f.path).string() << '\0';
    return list;
}

bool verify_forced(const FileSet& set, const fs::path& cache_dir) {
    auto control = std::make_shared<TaskControl>();
    VerifyCache cache(cache_dir / "verify-cache.json");
    const auto outcome =
        run_verify_parallel(set.root, set.refs, launch_program(), control, [](DownloadProgress) {}, true, {&cache});
    return outcome.ok == set.files.size();
}

// Each iteration is one round: the engine, the read limit and openssl, each after the page cache was
// dropped, in an order that rotates from round to round. The time of the round is the engine's.
void BM_ColdPaired(benchmark::State& state) {
    const FileSet& set = cold_set();
    testing::TempDir work("vy_verify_bench_cold_work");
    const fs::path list = write_list(set, work / "files");
    const std::vector<std::string> openssl = {
        "xargs", "-0", "-a", list.string(), "-P", std::to_string(cores()), "-n", "16", "openssl", "dgst", "-sha256"};
    std::vector<double> vs_read;
    std::vector<double> vs_openssl;
    int round = 0;
    for (auto _ : state) {
        double engine = 0;
        double read = 0;
        double dgst = 0;
        bool failed = false;
        const std::function<void()> sides[3] = {
            [&] { engine = seconds_of([&] { failed |= !verify_forced(set, work.path()); }); },
            [&] { read = seconds_of([&] { read_all_parallel(set); }); },
            [&] { dgst = seconds_of([&] { failed |= run_to_null(openssl) != 0; }); },
        };
        for (int k = 0; k < 3; ++k) {
            set.drop_page_cache();
            sides[(round + k) % 3]();
        }
        ++round;
        if (failed) {
            state.SkipWithError("verification or openssl dgst failed");
            break;
        }
        state.SetIterationTime(engine);
        vs_read.push_back(read / engine);
        vs_openssl.push_back(dgst / engine);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes()));
    report_ratios(state, "vs_read", vs_read);
    report_ratios(state, "vs_openssl", vs_openssl);
}

// `openssl speed -evp sha256` on all cores, in bytes per second (its table is in thousands of bytes).
double openssl_speed_bytes_per_second() {
    const std::string command =
        "openssl speed -evp sha256 -bytes 1048576 -seconds 2 -multi " + std::to_string(cores()) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    char line[512];
    double rate = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        double thousands = 0;
        if (std::sscanf(line, "sha256 %lfk", &thousands) == 1) rate = thousands * 1000;
    }
    ::pclose(pipe);
    return rate;
}

// Forced verification with every file in the page cache, paired with `openssl speed` round by round.
void BM_HotPaired(benchmark::State& state) {
    const FileSet& set = cold_set();
    testing::TempDir work("vy_verify_bench_hot_work");
    read_all_parallel(set);
    std::vector<double> vs_speed;
    int round = 0;
    for (auto _ : state) {
        double engine = 0;
        double limit = 0;
        bool failed = false;
        const auto run_engine = [&] { engine = seconds_of([&] { failed |= !verify_forced(set, work.path()); }); };
        const auto run_limit = [&] { limit = openssl_speed_bytes_per_second(); };
        if (round++ % 2 == 0) {
            run_engine();
            run_limit();
        } else {
            run_limit();
            run_engine();
        }
        if (failed || limit <= 0) {
            state.SkipWithError("verification or openssl speed failed");
            break;
        }
        state.SetIterationTime(engine);
        vs_speed.push_back(static_cast<double>(set.bytes()) / engine / limit);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes()));
    report_ratios(state, "vs_speed", vs_speed);
}

// The instruction counts since the last zeroing, named by the benchmark and its iterations.
void dump_instruction_counts(const std::string& name, const benchmark::State& state) {
    const std::string label = name + " iterations " + std::to_string(state.iterations());
    CALLGRIND_DUMP_STATS_AT(label.c_str());
    (void)label;
}

void BM_WarmRecheck(benchmark::State& state) {
    const FileSet& set = warm_set();
    testing::TempDir cache_dir("vy_verify_bench_cache");
    VerifyCache cache(cache_dir / "verify-cache.json");
    auto control = std::make_shared<TaskControl>();
    verify_entries(set.root, set.refs, launch_program(), false, &cache);  // the check before: every file hashed once
    CALLGRIND_ZERO_STATS;
    for (auto _ : state) {
        const auto outcome = run_verify_parallel(set.root, set.refs, launch_program(), control, [](DownloadProgress) {},
                                                 false, {&cache});
        if (outcome.ok != set.files.size()) state.SkipWithError("verification failed");
    }
    dump_instruction_counts("BM_WarmRecheck", state);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.files.size()));
}

void BM_WarmRecheckSilent(benchmark::State& state) {
    const FileSet& set = warm_set();
    testing::TempDir cache_dir("vy_verify_bench_cache");
    VerifyCache cache(cache_dir / "verify-cache.json");
    verify_entries(set.root, set.refs, launch_program(), false, &cache);
    CALLGRIND_ZERO_STATS;
    for (auto _ : state) {
        if (verify_entries(set.root, set.refs, launch_program(), false, &cache).ok != set.files.size())
            state.SkipWithError("verification failed");
    }
    dump_instruction_counts("BM_WarmRecheckSilent", state);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.files.size()));
}

BENCHMARK(BM_ColdPaired)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_HotPaired)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_WarmRecheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarmRecheckSilent)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table, then the figures the performance bars are stated in. Only the rows of single runs
// are read (with --benchmark_repetitions the aggregate rows would mix means, medians and deviations): a
// ratio's min and max are over every round of every repetition, its median and the warm rate are the median
// over repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            auto& rows = rows_[run.run_name.function_name];
            for (const auto& [name, counter] : run.counters) rows[name].push_back(static_cast<double>(counter));
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ratio_line = [&](const char* bench, const char* ratio, const char* label, double bar) {
            const auto found = rows_.find(bench);
            if (found == rows_.end()) return;
            auto mins = found->second[std::string(ratio) + "_min"];
            auto meds = found->second[std::string(ratio) + "_med"];
            auto maxs = found->second[std::string(ratio) + "_max"];
            if (mins.empty()) return;
            std::printf("%s: min %.2f median %.2f max %.2f (bar: >= %.2f)\n", label,
                        *std::min_element(mins.begin(), mins.end()), median(meds),
                        *std::max_element(maxs.begin(), maxs.end()), bar);
        };
        ratio_line("BM_ColdPaired", "vs_read", "cold verification / parallel read (read limit)", 0.90);
        ratio_line("BM_ColdPaired", "vs_openssl", "cold verification / openssl dgst on all cores", 1.00);
        ratio_line("BM_HotPaired", "vs_speed", "in-memory forced verification / openssl speed on all cores", 0.85);
        for (const char* name : {"BM_WarmRecheck", "BM_WarmRecheckSilent"}) {
            const auto warm = rows_.find(name);
            if (warm == rows_.end()) continue;
            const double rate = median(warm->second["items_per_second"]);
            std::printf("%s: %.0f files/s, %.2fx the bar of 300000\n", name, rate, rate / 300000.0);
        }
    }

private:
    static double median(std::vector<double> values) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        const std::size_t mid = values.size() / 2;
        return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    }
    std::map<std::string, std::map<std::string, std::vector<double>>> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
