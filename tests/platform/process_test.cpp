#include "platform/process.h"

#include "platform/file_ops.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace vy::platform {
namespace {

using vy::testing::ScopedEnv;
using vy::testing::TempDir;

std::optional<ProcessInfo> find_pid(int pid) {
    for (auto& p : process_snapshot()) {
        if (p.pid == pid) return p;
    }
    return std::nullopt;
}

int wait_for(int pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
}

// A program that waits until it is ended: `sleep` copied to `where`.
int start_waiting_program(const std::filesystem::path& where) {
    std::filesystem::copy_file("/bin/sleep", where);
    auto pid = start_program({where, {"600"}, std::nullopt, {}});
    EXPECT_TRUE(pid.ok()) << pid.error().display();
    return pid ? *pid : -1;
}

TEST(Processes, SnapshotShowsTheRealProgramFileAndUserOfEachProcess) {
    TempDir dir;
    const auto exe = dir / "Vy Cindrel";
    const int pid = start_waiting_program(exe);
    ASSERT_GT(pid, 0);

    const auto self = find_pid(current_process_id());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->user_id, current_user_id());
    EXPECT_EQ(self->executable, *current_executable_path());

    auto child = find_pid(pid);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->executable, exe);
    EXPECT_EQ(child->user_id, current_user_id());

    // A program file replaced while it runs is still reported by its path.
    std::filesystem::remove(exe);
    child = find_pid(pid);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->executable, exe);

    ASSERT_TRUE(end_process_forcibly(pid).ok());
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(find_pid(pid));
}

TEST(Processes, ForcedEndOfNoProcessFails) {
    EXPECT_FALSE(end_process_forcibly(0).ok());  // would address this process group
    EXPECT_FALSE(end_process_forcibly(-1).ok());
}

TEST(Processes, StartPassesArgumentsAsDataWithWorkingFolderAndEnvironment) {
    TempDir dir;
    const auto out = dir / "out.txt";
    // The test's own recorder is a shell; the arguments must reach it unchanged, not be read by one.
    const std::string script = "pwd > \"$0\"; printf '%s\\n' \"$@\" >> \"$0\"; printf '%s\\n' \"$VY_T\" \"$HOME\" >> \"$0\"";
    const std::vector<std::string> args{"-c", script, out.string(), "a b", "$(touch pwned)", "'q'\"", ";", ""};
    ScopedEnv env;
    env.set("VY_T", "old");
    auto pid = start_program({"/bin/sh", args, dir.path(), {{"VY_T", "new value"}}});
    ASSERT_TRUE(pid.ok()) << pid.error().display();
    const int status = wait_for(*pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(*read_file(out), dir.path().string() + "\na b\n$(touch pwned)\n'q'\"\n;\n\nnew value\n" +
                                   std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(Processes, StartRefusesRelativeAndMissingPrograms) {
    TempDir dir;
    auto relative = start_program({"sh", {}, std::nullopt, {}});
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error().display(), "program path is not absolute: sh");
    auto missing = start_program({dir / "none", {}, std::nullopt, {}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), os_error_text(ENOENT));
    auto bad_folder = start_program({"/bin/true", {}, dir / "no such folder", {}});
    ASSERT_FALSE(bad_folder.ok());
    EXPECT_EQ(bad_folder.error().display(), os_error_text(ENOENT));
}

TEST(Processes, ProgramsAreFoundOnlyInAbsoluteFoldersOfThePath) {
    TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "plain");
    std::ofstream(dir / "bin" / "tool") << "#!/bin/sh\n";
    std::filesystem::permissions(dir / "bin" / "tool", std::filesystem::perms::owner_all);
    std::ofstream(dir / "plain" / "tool") << "not a program";
    std::filesystem::permissions(dir / "plain" / "tool", std::filesystem::perms::owner_read);
    ScopedEnv env;
    // Running as root, access(X_OK) is true for a file with any execute bit only; "plain" has none.
    env.set("PATH", "relative:" + (dir / "plain").string() + "::" + (dir / "bin").string());
    EXPECT_EQ(find_program_on_path("tool"), dir / "bin" / "tool");
    EXPECT_EQ(find_program_on_path("missing"), std::nullopt);
    EXPECT_EQ(find_program_on_path("bin/tool"), std::nullopt);
    EXPECT_EQ(executable_suffix(), "");
}

}  // namespace
}  // namespace vy::platform
