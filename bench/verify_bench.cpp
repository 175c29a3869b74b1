// Verification of installed files.
//  - Cold: every file hashed (forced) with each file dropped from the page cache first, against
//    `openssl dgst -sha256` run on all cores over the same files, dropped the same way.
//  - Warm: a re-check of many small unchanged files answered from the verify cache (files per second).
//
//   verify_bench [benchmark flags]
//   VY_BENCH_COLD_FILES (64), VY_BENCH_COLD_MIB (16), VY_BENCH_WARM_FILES (100000) change the data sets.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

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
struct FileSet {
    FileSet(const std::string& tag, std::size_t count, std::size_t bytes) : dir(tag) {
        std::mt19937_64 gen(count * 31 + bytes);
        std::string content(bytes, '\0');
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t b = 0; b + 8 <= bytes; b += 8) {
                const std::uint64_t v = gen();
                std::memcpy(content.data() + b, &v, 8);
            }
            FileEntry e;
            e.path = "data/" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".pak";
            e.size = bytes;
            e.sha256 = sha256_hex(content);
            fs::create_directories((dir / e.path).parent_path());
            std::ofstream(dir / e.path, std::ios::binary) << content;
            files.push_back(std::move(e));
        }
        ::sync();
        for (const auto& f : files) refs.push_back(&f);
    }
    void drop_page_cache() const {
        for (const auto& f : files) {
            const int fd = ::open((dir / f.path).c_str(), O_RDONLY | O_CLOEXEC);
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

    testing::TempDir dir;
    std::vector<FileEntry> files;
    EntryRefs refs;
};

const FileSet& cold_set() {
    static const FileSet set("vy_verify_bench_cold", env_size("VY_BENCH_COLD_FILES", 64),
                             env_size("VY_BENCH_COLD_MIB", 16) << 20);
    return set;
}

const FileSet& warm_set() {
    static const FileSet set("vy_verify_bench_warm", env_size("VY_BENCH_WARM_FILES", 100000), 200);
    return set;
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

void BM_ColdVerifyForced(benchmark::State& state) {
    const FileSet& set = cold_set();
    testing::TempDir cache_dir("vy_verify_bench_cache");
    auto control = std::make_shared<TaskControl>();
    for (auto _ : state) {
        state.PauseTiming();
        set.drop_page_cache();
        VerifyCache cache(cache_dir / "verify-cache.json");
        state.ResumeTiming();
        const auto outcome =
            run_verify_parallel(set.dir.path(), set.refs, control, [](DownloadProgress) {}, true, {&cache});
        if (outcome.ok != set.files.size()) state.SkipWithError("verification failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes()));
}

void BM_ColdOpensslAllCores(benchmark::State& state) {
    const FileSet& set = cold_set();
    testing::TempDir work("vy_verify_bench_list");
    const fs::path list = work / "files";
    {
        std::ofstream out(list, std::ios::binary);
        for (const auto& f : set.files) out << (set.dir / f.path).string() << '\0';
    }
    const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    for (auto _ : state) {
        state.PauseTiming();
        set.drop_page_cache();
        state.ResumeTiming();
        if (run_to_null({"xargs", "-0", "-a", list.string(), "-P", cores, "-n", "1", "openssl", "dgst", "-sha256"}) != 0)
            state.SkipWithError("openssl dgst failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes()));
}

void BM_WarmRecheck(benchmark::State& state) {
    const FileSet& set = warm_set();
    testing::TempDir cache_dir("vy_verify_bench_cache");
    VerifyCache cache(cache_dir / "verify-cache.json");
    auto control = std::make_shared<TaskControl>();
    verify_entries(set.dir.path(), set.refs, false, &cache);  // the check before: every file hashed once
    for (auto _ : state) {
        const auto outcome =
            run_verify_parallel(set.dir.path(), set.refs, control, [](DownloadProgress) {}, false, {&cache});
        if (outcome.ok != set.files.size()) state.SkipWithError("verification failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.files.size()));
}

void BM_WarmRecheckSilent(benchmark::State& state) {
    const FileSet& set = warm_set();
    testing::TempDir cache_dir("vy_verify_bench_cache");
    VerifyCache cache(cache_dir / "verify-cache.json");
    verify_entries(set.dir.path(), set.refs, false, &cache);
    for (auto _ : state) {
        if (verify_entries(set.dir.path(), set.refs, false, &cache).ok != set.files.size())
            state.SkipWithError("verification failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.files.size()));
}

BENCHMARK(BM_ColdVerifyForced)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ColdOpensslAllCores)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WarmRecheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarmRecheckSilent)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table, then the figures the performance bars are stated in.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const auto rate = [&](const char* counter) {
                const auto it = run.counters.find(counter);
                return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
            };
            rates_[run.run_name.function_name] = {rate("bytes_per_second"), rate("items_per_second")};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto engine = rates_.find("BM_ColdVerifyForced");
        const auto openssl = rates_.find("BM_ColdOpensslAllCores");
        if (engine != rates_.end() && openssl != rates_.end() && openssl->second.first > 0)
            std::printf("cold verification / openssl dgst on all cores: %.2f (bar: >= 0.90)\n",
                        engine->second.first / openssl->second.first);
        for (const char* name : {"BM_WarmRecheck", "BM_WarmRecheckSilent"}) {
            const auto warm = rates_.find(name);
            if (warm != rates_.end())
                std::printf("%s: %.0f files/s, %.2fx the bar of 200000\n", name, warm->second.second,
                            warm->second.second / 200000.0);
        }
    }

private:
    std::map<std::string, std::pair<double, double>> rates_;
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
