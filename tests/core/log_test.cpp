/*
 * Checks where log lines go and what form they take by writing real files and reading them back.
 * The logging calls take no path, so the fixture steers them through LOCALAPPDATA to a temporary
 * folder, and the tests compare the file's text with what was logged. The environment and the
 * working directory belong to the whole process, so these tests must not overlap within one
 * process, and teardown has to undo both.
 */
#include "src/core/log.h"

#include "tests/fixtures/file_contents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vy {
namespace {

// Points the environment at a fresh temp folder for one test and restores it after.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart; tests within one process
        // reuse the same name, so leftovers are removed first.
        root_ = std::filesystem::temp_directory_path() / ("vy_log_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        // Logging does not create this folder: without it every line would be dropped, as
        // FolderChoice shows.
        std::filesystem::create_directories(root_ / "Vy Cindrel");
        for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) {
            const char* v = std::getenv(name);
            // The value is copied because a later setenv may invalidate getenv's pointer; nullopt
            // keeps an unset variable distinct from an empty one.
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("LOCALAPPDATA", root_.c_str(), 1);
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
        // FolderChoice moves into root_, so step out before deleting it, or the process would be
        // left in a removed directory.
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path log() const { return root_ / "Vy Cindrel" / "launcher.log"; }

    std::filesystem::path root_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(LogTest, LineFormAndAppending) {
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    log_line("first");
    log_line("");
    log_line("две\nстроки");
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::string text = testing::file_text(log());
    // Stamps are milliseconds since the epoch, 13 digits for present dates. An empty message still
    // gets a stamp and a space, and a newline inside a message starts no new stamp.
    const std::regex form(R"(\[(\d{13})\] first\n\[(\d{13})\] \n\[(\d{13})\] две\nстроки\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, form)) << text;
    for (int i = 1; i <= 3; ++i) {
        const long long stamp = std::stoll(m[i].str());
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
    }
    log_line("third");
    EXPECT_TRUE(testing::file_text(log()).starts_with(text));  // never truncated
}

// A pipe in the log's place, with nobody reading it or with a reader that never reads, is no log: a line
// is dropped at once, and nothing reaches the pipe.
TEST_F(LogTest, APipeInTheLogsPlaceIsNoLog) {
    for (const bool read_by_someone : {false, true}) {
        // The second pass finds the first pass's pipe here, and mkfifo fails on an existing name.
        std::filesystem::remove(log());
        ASSERT_EQ(::mkfifo(log().c_str(), 0644), 0);
        // O_NONBLOCK lets the read end open without a writer and keeps the later read from
        // waiting.
        const int reader = read_by_someone ? ::open(log().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        auto logged = std::async(std::launch::async, [] { log_line("a line"); });
        if (logged.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "a line is held by the pipe, read by someone: " << read_by_someone;
            // Opening a read end frees a writer stuck in open; otherwise the wait below would
            // never return.
            const int unblock = ::open(log().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            logged.wait();
            ::close(unblock);
        }
        if (reader >= 0) {
            char byte = 0;
            // An empty pipe gives 0 with no writer or -1 with one still attached, so only a
            // positive count means data arrived.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "a line was written into the pipe";
            ::close(reader);
        }
    }
}

TEST_F(LogTest, FolderChoice) {
    // LOCALAPPDATA wins and is read on every call.
    EXPECT_EQ(log_file_path(), root_ / "Vy Cindrel" / "launcher.log");
    const auto other = root_ / "other";
    setenv("LOCALAPPDATA", other.c_str(), 1);
    EXPECT_EQ(log_file_path(), other / "Vy Cindrel" / "launcher.log");
    log_line("lost");  // the folder does not exist: dropped without a word
    EXPECT_FALSE(std::filesystem::exists(other));

    unsetenv("LOCALAPPDATA");
    setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    EXPECT_EQ(log_file_path(), root_ / "xdg" / "Vy Cindrel" / "launcher.log");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", (root_ / "home").c_str(), 1);
    EXPECT_EQ(log_file_path(), root_ / "home" / ".local" / "share" / "Vy Cindrel" / "launcher.log");

    unsetenv("HOME");
    EXPECT_EQ(log_file_path(), std::filesystem::path("launcher.log"));
    // The bare file name resolves against the working directory, so this keeps the file inside the
    // temporary folder.
    std::filesystem::current_path(root_);
    log_line("here");
    EXPECT_TRUE(testing::file_text(root_ / "launcher.log").ends_with("] here\n"));
}

TEST_F(LogTest, ConcurrentLinesStayWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) log_line("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& th : threads) th.join();
    std::istringstream in(testing::file_text(log()));
    std::string line;
    int count = 0;
    const std::regex form(R"(\[\d+\] thread \d line \d+)");
    while (std::getline(in, line)) {
        EXPECT_TRUE(std::regex_match(line, form)) << line;
        ++count;
    }
    // 8 threads of 200 lines each: a lost line lowers the count, and a torn one fails the pattern
    // above.
    EXPECT_EQ(count, 1600);
}

}  // namespace vy
