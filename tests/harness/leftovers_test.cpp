#include "tests/fixtures/leftovers.h"

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

// A program that works in `folder` until it is ended.
std::vector<std::string> working_in(const fs::path& folder) {
    return {"/bin/sh", "-c", "cd \"$0\" && exec /bin/sleep 600", folder.string()};
}

// The test that is killed: a folder of its own with a file, a program working there and one that only its
// variable names as the test's.
TEST(Leftovers, DISABLED_MakesAFolderStartsProgramsAndIsKilled) {
    testing::TempDir dir("vy_left");
    testing::put_file(dir / "made", "by the test");
    testing::ChildProcess in_folder(working_in(dir.path()), {}, dir.path());
    fs::create_directories(dir / "plain");
    testing::ChildProcess plain({"/bin/sleep", "600"}, {}, dir / "plain");
    const char* ready = std::getenv("VY_LEFTOVERS_READY");
    ASSERT_NE(ready, nullptr);
    testing::put_file(std::string(ready) + ".part",
                      Json{{"folder", dir.path()}, {"programs", {in_folder.pid(), plain.pid()}}}.dump());
    fs::rename(std::string(ready) + ".part", ready);
    std::this_thread::sleep_for(600s);
}

// The sweep itself, run only as the first process of a process namespace of its own, with a temporary
// folder of its own: whatever it ends or removes is the namespace's.
TEST(Leftovers, DISABLED_InANamespaceOfItsOwn) {
    ASSERT_EQ(::getpid(), 1) << "the sweep is tried only in a process namespace of its own";
    const fs::path temp = fs::temp_directory_path();
    ASSERT_NE(temp, fs::path("/tmp"));
    testing::TempDir out("vy_outputs");

    // A killed test's leftovers.
    fs::create_directories(out / "killed");
    testing::ChildProcess killed({self(), "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=Leftovers.DISABLED_MakesAFolderStartsProgramsAndIsKilled"},
                                 {{"VY_LEFTOVERS_READY", (out / "ready.json").string()}}, out / "killed");
    const auto said = testing::wait_for(60s, [&]() -> std::optional<Json> {
        const Json j = Json::parse(testing::file_text(out / "ready.json"), nullptr, false);
        return j.is_object() ? std::optional<Json>(j) : std::nullopt;
    });
    ASSERT_TRUE(said) << testing::file_text(out / "killed" / "child.out");
    const fs::path left = (*said)["folder"].get<std::string>();
    const std::string killed_id = std::to_string(killed.pid());
    ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
    killed.wait(20s);

    // What is nobody's test but has a test's look: a backup with a shell working in it, a log followed by a
    // tail, a folder named as the killed test's own are, each with a file.
    struct Kept {
        fs::path folder;
        std::vector<std::string> program;  // empty: none works there
    };
    const fs::path backup = temp / "vy_backup_20261218", logs = temp / "vy_logs_4242_7",
                   named_alike = temp / ("vy_left_" + killed_id + "_9");
    const Kept kept[] = {
        {backup, working_in(backup)},
        {logs, {"/usr/bin/tail", "-f", (logs / "file").string()}},
        {named_alike, {}},
    };
    std::vector<std::unique_ptr<testing::ChildProcess>> programs;
    for (const auto& k : kept) {
        testing::put_file(k.folder / "file", "kept\n");
        const fs::path output = out / k.folder.filename();
        fs::create_directories(output);
        if (!k.program.empty())
            programs.push_back(
                std::make_unique<testing::ChildProcess>(k.program, std::map<std::string, std::string>{}, output,
                                                        std::vector<std::string>{testing::owner_variable}));
    }
    ASSERT_TRUE(testing::wait_for(20s, [&] {
        return fs::read_symlink("/proc/" + std::to_string(programs[0]->pid()) + "/cwd") == backup &&
               testing::process_name(programs[0]->pid()) == "sleep";
    }));

    testing::end_what_ended_tests_left();

    for (const auto& k : kept) {
        EXPECT_EQ(testing::file_text(k.folder / "file"), "kept\n") << k.folder << " lost its file";
    }
    EXPECT_TRUE(programs[0]->running()) << "the shell in the backup was ended";
    EXPECT_TRUE(programs[1]->running()) << "the tail of the log was ended";
    EXPECT_TRUE(fs::is_directory(out.path())) << "the folder of the running test went";

    EXPECT_FALSE(fs::exists(left)) << "the killed test's folder stayed";
    for (const auto& pid : (*said)["programs"]) {
        EXPECT_EQ(testing::process_start(pid.get<pid_t>()), -1) << "a program of the killed test runs on";
    }
}

TEST(Leftovers, TheSweepEndsAndRemovesOnlyWhatAnEndedTestMade) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process namespace of its own needs root";
    if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare is not installed";
    testing::TempDir temp("vy_private_temp"), out("vy_namespace");
    testing::ChildProcess inner(
        {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "--kill-child", self(),
         "--gtest_also_run_disabled_tests", "--gtest_filter=Leftovers.DISABLED_InANamespaceOfItsOwn"},
        {{"TMPDIR", temp.path().string()}}, out.path(), {testing::owner_variable});
    const testing::ChildResult ended = inner.wait(120s);
    if (ended.err.starts_with("unshare: "))
        GTEST_SKIP() << "no process namespace of its own can be made here: " << ended.err;
    EXPECT_EQ(ended.exit_code, 0) << ended.out << ended.err;
}

}  // namespace
}  // namespace vy
