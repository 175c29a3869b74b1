/*
 * Starts real programs and inspects them through the process table, their exit status and the
 * files they leave. The cases cover the process snapshot, forced ending, passing of arguments and
 * environment, descriptors kept from children, starts from an already opened file, and lookup on
 * PATH. Helpers find a process by id and reap it. A long-running child is killed and then waited
 * for, in that order, since the wait blocks until the child has ended.
 */
#include "platform/process.h"

#include "platform/file_ops.h"
#include "platform/game_process.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/leftovers.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vy::platform {
namespace {

using vy::testing::ScopedEnv;
using vy::testing::TempDir;

// Takes a fresh snapshot on each call, so a second call after a change sees the new state; nullopt
// means the process is not listed.
std::optional<ProcessInfo> find_pid(int pid) {
    for (auto& p : process_snapshot()) {
        if (p.pid == pid) return p;
    }
    return std::nullopt;
}

// Blocks until the child ends and reaps it; an ended child that is not reaped stays in the process
// table as a zombie. The result is the raw wait status, to be read with WIFEXITED, WTERMSIG and
// the like, not an exit code.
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
    // A failed start becomes -1, which callers must rule out before passing it to kill or waitpid,
    // where -1 has a meaning of its own.
    return pid ? *pid : -1;
}

TEST(Processes, SnapshotShowsTheRealProgramFileAndUserOfEachProcess) {
    TempDir dir;
    // The space in the name checks that the path is reported whole.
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
    // Once a running program's file is unlinked, Linux adds " (deleted)" to the target of its
    // /proc exe link; the reported path must come without it.
    child = find_pid(pid);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->executable, exe);

    ASSERT_TRUE(end_process_forcibly(pid).ok());
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // This holds only because wait_for has already reaped the child.
    EXPECT_FALSE(find_pid(pid));
}

TEST(Processes, ForcedEndOfNoProcessFails) {
    EXPECT_FALSE(end_process_forcibly(0).ok());  // would address this process group
    // To kill(), -1 means every process the caller may signal, so it must be refused before it
    // gets there.
    EXPECT_FALSE(end_process_forcibly(-1).ok());
}

TEST(Processes, StartPassesArgumentsAsDataWithWorkingFolderAndEnvironment) {
    TempDir dir;
    const auto out = dir / "out.txt";
    // The test's own recorder is a shell; the arguments must reach it unchanged, not be read by one.
    const std::string script = "pwd > \"$0\"; printf '%s\\n' \"$@\" >> \"$0\"; printf '%s\\n' \"$VY_T\" \"$HOME\" >> \"$0\"";
    // With sh -c, the argument after the script becomes $0 and the rest become "$@". So out.txt is
    // $0, where the script writes, and the five strings from "a b" on are the data under test, the
    // last of them empty.
    const std::vector<std::string> args{"-c", script, out.string(), "a b", "$(touch pwned)", "'q'\"", ";", ""};
    ScopedEnv env;
    env.set("VY_T", "old");
    // VY_T is "old" in this process and must arrive as "new value", while HOME is not listed and
    // must still arrive: the given variables are laid over the inherited environment and do not
    // replace it.
    auto pid = start_program({"/bin/sh", args, dir.path(), {{"VY_T", "new value"}}});
    ASSERT_TRUE(pid.ok()) << pid.error().display();
    const int status = wait_for(*pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The lines are the working folder, the five arguments, VY_T and HOME. The empty argument
    // shows up as the blank line after ";", so a dropped argument would be noticed.
    EXPECT_EQ(*read_file(out), dir.path().string() + "\na b\n$(touch pwned)\n'q'\"\n;\n\nnew value\n" +
                                   std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "\n");
    // Had a shell expanded the argument, touch would have run in the working folder and left this
    // file.
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

// A lock held through an inheritable descriptor (as `flock FILE command` hands one down) is released when
// its holder closes it, even while a program it started still runs: no start passes the descriptor on.
TEST(Processes, StartedProgramsKeepNoDescriptorOfTheirStarter) {
    TempDir dir;
    const auto lock = dir / "lock";
    std::ofstream(lock).put('\n');
    // Each starter runs `sleep 600` and gives a way to end it.
    struct Starter {
        const char* name;
        // Starts the program and returns a function that ends it, so the loop can test the lock
        // while the program still runs.
        std::function<std::function<void()>()> start;
    };
    const std::vector<Starter> starters = {
        {"start_program",
         [] {
             auto pid = start_program({"/bin/sleep", {"600"}, std::nullopt, {}});
             EXPECT_TRUE(pid.ok());
             const int p = pid ? *pid : -1;
             return std::function<void()>([p] {
                 // The guard matters: after a failed start p is -1, and kill(-1, SIGKILL) would
                 // hit every process this user may signal. The comma keeps the order, kill first
                 // and then reap.
                 if (p > 0) ::kill(p, SIGKILL), wait_for(p);
             });
         }},
        {"start_child",
         [] {
             auto started = start_child({"/bin/sleep", {"600"}, std::nullopt, ChildOutput::discarded});
             auto* child = std::get_if<Child>(&started);
             EXPECT_NE(child, nullptr);
             // The process id outlives the local Child this way, and the returned function takes
             // over killing and reaping it.
             const int p = child ? child->release() : -1;
             return std::function<void()>([p] {
                 if (p > 0) ::kill(p, SIGKILL), wait_for(p);
             });
         }},
        {"start_child from the open file",
         [] {
             auto file = StreamFile::open_for_reading("/bin/sleep");
             EXPECT_TRUE(file);
             ChildStart start{"/bin/sleep", {"600"}, std::nullopt, ChildOutput::discarded};
             // The start holds a plain pointer to the opened file, so the file must stay alive
             // until start_child has returned.
             start.program_file = file ? &*file : nullptr;
             auto started = start_child(start);
             auto* child = std::get_if<Child>(&started);
             EXPECT_NE(child, nullptr);
             const int p = child ? child->release() : -1;
             return std::function<void()>([p] {
                 if (p > 0) ::kill(p, SIGKILL), wait_for(p);
             });
         }},
        {"test ChildProcess",
         [&dir] {
             // std::function needs a copyable callable, so the child is held by a shared_ptr,
             // which also keeps it alive until the ending function is gone.
             auto child = std::make_shared<vy::testing::ChildProcess>(std::vector<std::string>{"/bin/sleep", "600"},
                                                                      std::map<std::string, std::string>{}, dir.path());
             EXPECT_TRUE(child->started());
             return std::function<void()>(
                 [child] { ::kill(child->pid(), SIGKILL), child->wait(std::chrono::seconds(5)); });
         }},
    };
    for (const Starter& starter : starters) {
        SCOPED_TRACE(starter.name);
        const int held = ::open(lock.c_str(), O_RDWR);  // inheritable, as flock(1) leaves it
        ASSERT_GE(held, 0);
        // A flock lock belongs to the open file description, not to the process. A child that
        // inherited this descriptor would share the description and keep the lock after the close
        // below.
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        const auto end = starter.start();
        ::close(held);
        // A second open makes a new description, whose lock competes with the first one. LOCK_NB
        // makes a lock still held fail at once instead of waiting for the sleep of 600 seconds.
        const int again = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(again, 0);
        EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0) << "the started program still holds the lock";
        ::close(again);
        // The program is ended only after the lock test; ending it earlier would close its
        // descriptors and hide a leaked one.
        end();
    }
}

// Started from its open file, a program runs the bytes that were opened, whatever bears its name by the start:
// a compiled program and a script alike (the script's interpreter reads it through the descriptor it is given).
TEST(Processes, AStartFromTheOpenFileRunsThatFileWhateverNowBearsItsName) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> place;
    };
    const std::vector<Case> cases = {
        {"a compiled program", [](const std::filesystem::path& at) { std::filesystem::copy_file("/bin/touch", at); }},
        {"a script", [](const std::filesystem::path& at) { std::ofstream(at) << "#!/bin/sh\nexec /bin/touch \"$@\"\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto program = dir / "program";
        c.place(program);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        auto opened = StreamFile::open_for_reading(program);
        ASSERT_TRUE(opened);
        const auto other = dir / "other";
        // This replacement touches "ran.other" where the first program touches "ran", so the file
        // left behind tells which of the two ran.
        std::ofstream(other) << "#!/bin/sh\n/bin/touch \"$1.other\"\n";
        std::filesystem::permissions(other, std::filesystem::perms::owner_all);
        // The name now leads to the replacement, while the descriptor opened earlier still refers
        // to the first file. The open has to come before this rename, or both would mean the
        // replacement.
        std::filesystem::rename(other, program);

        ChildStart start{program, {(dir / "ran").string()}, std::nullopt, ChildOutput::discarded};
        start.program_file = &*opened;
        auto started = start_child(start);
        auto* child = std::get_if<Child>(&started);
        ASSERT_NE(child, nullptr) << std::get<StartFailure>(started).text;
        const auto ended = child->wait();
        ASSERT_TRUE(std::holds_alternative<int>(ended));
        EXPECT_EQ(std::get<int>(ended), 0);
        EXPECT_TRUE(std::filesystem::exists(dir / "ran"));
        EXPECT_FALSE(std::filesystem::exists(dir / "ran.other"));
    }
}

// Started from its open file, a program bears its own file name in the process table, found by pgrep's exact
// match as pkill finds it: a compiled program, and a script (which still reads itself through the name it was
// started by), also where a stale link of the launcher's bears that name.
TEST(Processes, AProgramStartedFromItsOpenFileBearsItsOwnName) {
    struct Case {
        const char* name;
        bool script;
        std::optional<std::string> stale_link;
    };
    const std::vector<Case> cases = {
        {"a compiled program", false, std::nullopt},
        {"a script", true, std::nullopt},
        {"a compiled program with a stale link at its name", false, "/bin/true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScopedEnv env;
        // Moves the runtime folder into the temporary one, so the stale link below is planted
        // there and not in the user's real runtime folder.
        env.set("XDG_RUNTIME_DIR", (dir / "run").string());
        std::filesystem::create_directories(dir / "run");
        if (c.stale_link) {
            std::filesystem::create_directories(dir / "run" / "Vy Cindrel" / "programs");
            // The link bears the program's name but leads to /bin/true. A start that went through
            // it as it stands would run that program, and the checks of name and exe would not
            // find the sleeping copy.
            std::filesystem::create_symlink(*c.stale_link, dir / "run" / "Vy Cindrel" / "programs" / "Vy.exe");
        }
        const auto program = dir / "Vy.exe";
        const auto ready = dir / "ready";
        if (c.script) {
            std::ofstream(program) << "#!/bin/sh\n/bin/touch \"$1\"\nwhile :; do /bin/sleep 1; done\n";
        } else {
            std::filesystem::copy_file("/bin/sleep", program);
        }
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        auto opened = StreamFile::open_for_reading(program);
        ASSERT_TRUE(opened);

        // The script gets the path to touch once it runs; the copy of sleep gets its 600 seconds.
        ChildStart start{program, {c.script ? ready.string() : "600"}, std::nullopt, ChildOutput::discarded};
        start.program_file = &*opened;
        auto started = start_child(start);
        auto* child = std::get_if<Child>(&started);
        ASSERT_NE(child, nullptr) << std::get<StartFailure>(started).text;
        const int pid = child->release();
        if (c.script) {
            // Waits up to 2000 steps of 10 ms, about 20 seconds. The ready file shows that the
            // interpreter has opened and read the script, so the script is running before its name
            // is looked at.
            for (int i = 0; i < 2000 && !std::filesystem::exists(ready); ++i) ::usleep(10'000);
            EXPECT_TRUE(std::filesystem::exists(ready)) << "the script did not run";
        }
        EXPECT_EQ(vy::testing::process_name(pid), "Vy.exe");
        // A script's process runs its interpreter.
        std::error_code gone;
        const auto runs = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone);
        // For a compiled program the exe link must be the program file itself; for a script it
        // names the interpreter, so the two must differ.
        EXPECT_EQ(runs == program, !c.script) << runs;
        vy::testing::ChildProcess pgrep({"/usr/bin/pgrep", "-x", "Vy.exe"}, {}, dir.path());
        const std::string listed = "\n" + pgrep.wait(std::chrono::seconds(20)).out;
        // The newline put before the output lets the id be matched as a whole line: 123 is not
        // found in "4123" or "1234".
        EXPECT_NE(listed.find("\n" + std::to_string(pid) + "\n"), std::string::npos) << listed;

        ::kill(pid, SIGKILL);
        wait_for(pid);
    }
}

TEST(Processes, StartRefusesRelativeAndMissingPrograms) {
    TempDir dir;
    auto relative = start_program({"sh", {}, std::nullopt, {}});
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error().display(), "program path is not absolute: sh");
    auto missing = start_program({dir / "none", {}, std::nullopt, {}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), os_error_text(ENOENT));
    // A working folder that cannot be entered fails the start itself, with the system's text, and
    // does not show up later as a child's exit status.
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
    // The lookup passes over "relative", then over the "tool" in "plain", which exists but lacks
    // an execute bit, then over the empty entry between the two colons, which by convention means
    // the current folder. It ends at "bin".
    EXPECT_EQ(find_program_on_path("tool"), dir / "bin" / "tool");
    EXPECT_EQ(find_program_on_path("missing"), std::nullopt);
    EXPECT_EQ(find_program_on_path("bin/tool"), std::nullopt);
    EXPECT_EQ(executable_suffix(), "");
}

}  // namespace
}  // namespace vy::platform
