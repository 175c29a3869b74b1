#include "platform/opener.h"

#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/secret_service_session.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace vy::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A desktop of its own: XDG folders where GIO finds a browser for http only, and a PATH folder with the
// fallback openers each case writes. GIO reads its folders once per process, so the case runs in one.
class BrowserOpener : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::alone_in_process()) GTEST_SKIP() << "ran in a process of its own";
        for (const char* d : {"bin", "data/applications", "config", "none"}) fs::create_directories(dir_ / d);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir_ / "none").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (dir_ / "none").c_str(), 1);
        ::setenv("PATH", (dir_ / "bin").c_str(), 1);
        std::ofstream(dir_ / "data" / "applications" / "test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=/bin/sh -c 'echo \"gio $1\" >> "
            << noted_.string() << "' browser %u\nMimeType=x-scheme-handler/http;\n";
        std::ofstream(dir_ / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n";
    }

    // An opener on PATH that notes its argument and then runs `then` (shell text).
    void opener(const char* name, const std::string& then) {
        std::ofstream(dir_ / "bin" / name) << "#!/bin/sh\necho \"" << name << " $1\" >> " << noted_.string() << "\n"
                                           << then << "\n";
        fs::permissions(dir_ / "bin" / name, fs::perms::owner_all);
    }
    void no_opener(const char* name) { fs::remove(dir_ / "bin" / name); }
    std::string noted() {
        const std::string text = testing::file_text(noted_);
        fs::remove(noted_);
        return text;
    }

    testing::TempDir dir_{"vy_opener"};
    const fs::path noted_ = dir_ / "noted.txt";
};

// Waits in short real steps for what another thread or process makes true; a safety bound, not a measure.
template <class F>
bool soon(F&& condition) {
    for (int i = 0; i < 3000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

}  // namespace

TEST_F(BrowserOpener, GioFirstThenXdgOpenThenTheSystemsBrowser) {
    const std::string url = "https://vellmora.net/activate?code=AB-12";
    struct Case {
        const char* name;
        const char* xdg_open;       // shell text after noting, or nullptr for none on PATH
        const char* x_www_browser;  // likewise
        bool opened;
        std::string noted;
    };
    const Case cases[] = {
        {"xdg-open opens", "exit 0", "exit 0", true, "xdg-open " + url + "\n"},
        {"xdg-open finds no tool", "exit 3", "exit 0", true, "xdg-open " + url + "\nx-www-browser " + url + "\n"},
        {"no xdg-open", nullptr, "exit 0", true, "x-www-browser " + url + "\n"},
        {"a browser left running counts", "echo $$ > \"${0%/*}/running\"; exec /bin/sleep 30", nullptr, true,
         "xdg-open " + url + "\n"},
        {"nothing opens", "exit 4", "exit 1", false, "xdg-open " + url + "\nx-www-browser " + url + "\n"},
        {"no opener at all", nullptr, nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.xdg_open ? opener("xdg-open", c.xdg_open) : no_opener("xdg-open");
        c.x_www_browser ? opener("x-www-browser", c.x_www_browser) : no_opener("x-www-browser");
        const auto r = open_in_browser(url, 500ms);
        EXPECT_EQ(r.ok(), c.opened);
        if (!r) { EXPECT_EQ(r.error().display(), "браузер не открылся"); }
        EXPECT_EQ(noted(), c.noted);
    }
    // The browser left running is this test's to end.
    if (const auto running = testing::file_contents(dir_ / "bin" / "running"))
        ::kill(static_cast<pid_t>(std::stol(*running)), SIGKILL);

    // Where GIO knows a browser for the scheme, it alone is asked.
    opener("xdg-open", "exit 0");
    ASSERT_TRUE(open_in_browser("http://vellmora.net/news", 500ms).ok());
    std::string gio;
    for (int i = 0; i < 100 && gio.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        gio = testing::file_text(noted_);
    }
    EXPECT_EQ(gio, "gio http://vellmora.net/news\n");
}

// Every link goes through one opener thread, in the order asked; behind a link whose opener takes its time
// only a bounded queue waits, a link beyond it is refused at once, and every link not opened is reported
// (the launcher writes them to its log).
TEST_F(BrowserOpener, OneThreadOpensLinksInTurnAndReportsEachFailure) {
    const fs::path release = dir_ / "release";
    opener("xdg-open", "while [ ! -e '" + release.string() + "' ]; do sleep 0.02; done\nexit 4");
    no_opener("x-www-browser");
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> not_opened;
        std::vector<std::pair<std::string, std::string>> done;
    };
    auto seen = std::make_shared<Seen>();
    const auto url = [](std::size_t i) { return "https://vellmora.net/news/" + std::to_string(i); };
    {
        LinkOpener links(
            [seen](const std::string& u, const Error&) {
                std::lock_guard lock(seen->mutex);
                seen->not_opened.push_back(u);
            },
            [](const std::string& u) { return open_in_browser(u, 60s); }, 2);
        for (std::size_t i = 0; i < 4; ++i) {
            links.open(url(i), [seen, u = url(i)](const Result<void>& r) {
                std::lock_guard lock(seen->mutex);
                seen->done.emplace_back(u, r ? "opened" : r.error().display());
            });
            // The first is taken by the thread before the next ones queue behind it.
            if (i == 0) {
                ASSERT_TRUE(soon([&] { return !testing::file_text(noted_).empty(); }));
            }
        }
        {
            // One running, two waiting: the fourth was refused at once.
            std::lock_guard lock(seen->mutex);
            EXPECT_EQ(seen->done,
                      (std::vector<std::pair<std::string, std::string>>{{url(3), "браузер занят: ссылка не открыта"}}));
        }
        testing::put_file(release, "");
        ASSERT_TRUE(soon([&] {
            std::lock_guard lock(seen->mutex);
            return seen->done.size() == 4;
        }));
    }
    EXPECT_EQ(noted(), "xdg-open " + url(0) + "\nxdg-open " + url(1) + "\nxdg-open " + url(2) + "\n");
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->not_opened, (std::vector<std::string>{url(3), url(0), url(1), url(2)}));
    EXPECT_EQ(seen->done, (std::vector<std::pair<std::string, std::string>>{{url(3), "браузер занят: ссылка не открыта"},
                                                                            {url(0), "браузер не открылся"},
                                                                            {url(1), "браузер не открылся"},
                                                                            {url(2), "браузер не открылся"}}));
}

}  // namespace vy::platform
