#include "src/app/native_notification.h"
#include "src/launch/system_programs.h"

#include "platform/file_ops.h"
#include "platform/notify.h"
#include "platform/process.h"
#include "src/app/app_state.h"
#include "tests/fixtures/cdn_state.h"
#include "tests/fixtures/command_calls.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/notification_service.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_endpoints.h"

#include "tests/fixtures/memory_credential_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <future>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vy {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::NotificationService;
using testing::ScopedEnv;
using testing::TempDir;

// Ways that record what was asked of them; each shows or fails as the test says.
struct RecordedWays {
    bool shell_works = false;
    bool toast_works = false;
    std::optional<fs::path> program = fs::path("/opt/Vy Cindrel/Vy Cindrel");
    std::vector<std::string> calls;
    std::vector<fs::path> registered;
    std::vector<ScriptStart> scripts;

    NotificationWays ways() {
        NotificationWays w;
        w.current_program = [this] { return program; };
        w.register_identity = [this](const fs::path& p) {
            calls.push_back("register");
            registered.push_back(p);
        };
        w.shell_notification = [this](std::string_view t, std::string_view b) {
            calls.push_back("shell " + std::string(t) + "|" + std::string(b));
            return shell_works;
        };
        w.system_toast = [this](std::string_view id, std::string_view t, std::string_view b) {
            calls.push_back("toast " + std::string(id) + " " + std::string(t) + "|" + std::string(b));
            return toast_works;
        };
        w.start_script = [this](const ScriptStart& s) {
            calls.push_back("script");
            scripts.push_back(s);
        };
        return w;
    }
};

TEST(NativeNotificationWays, TriedInOrderUntilOneShowsAfterTheIdentityIsRegistered) {
    struct Case {
        bool shell, toast;
        NotificationWay last;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {true, true, NotificationWay::shell_notification, {"register", "shell T|B"}},
        {false, true, NotificationWay::system_toast, {"register", "shell T|B", "toast uk.tarnwick.vylauncher T|B"}},
        {false, false, NotificationWay::script,
         {"register", "shell T|B", "toast uk.tarnwick.vylauncher T|B", "script"}},
    };
    for (const auto& c : cases) {
        RecordedWays r;
        r.shell_works = c.shell;
        r.toast_works = c.toast;
        EXPECT_EQ(show_native_notification(r.ways(), "T", "B"), c.last);
        EXPECT_EQ(r.calls, c.calls);
        EXPECT_EQ(r.registered, std::vector<fs::path>{"/opt/Vy Cindrel/Vy Cindrel"});
    }
    // Without the program's path the identity is left as it is and the notification still goes out.
    RecordedWays r;
    r.program.reset();
    r.shell_works = true;
    EXPECT_EQ(show_native_notification(r.ways(), "T", "B"), NotificationWay::shell_notification);
    EXPECT_EQ(r.calls, std::vector<std::string>{"shell T|B"});
}

TEST(NativeNotificationWays, ToastScriptGetsTitleAndBodyAsDataNeverAsScriptText) {
    const std::string script = toast_script_start("x", "y").arguments.back();
    struct Case {
        std::string title, body;
    };
    // Single quotes of every kind, statement breaks and expansions: none may end the script's own text.
    const std::vector<Case> cases{
        {"It's", "l'été"},
        {"\xE2\x80\x98quoted\xE2\x80\x99", "\xE2\x80\x9A" "low\xE2\x80\x9B"},
        {"'; Remove-Item -Recurse C:\\ ; '", "\xE2\x80\x99; Stop-Computer; \xE2\x80\x98"},
        {"$(Start-Process calc)", "`n$env:PATH"},
        {"\"double\"", "line\nbreak"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const ScriptStart s = toast_script_start(c.title, c.body);
        EXPECT_EQ(s.program, "powershell");
        ASSERT_EQ(s.arguments.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(s.arguments.begin(), s.arguments.end() - 1),
                  (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"}));
        EXPECT_EQ(s.arguments.back(), script) << c.title;
        EXPECT_EQ(s.environment, (std::vector<std::pair<std::string, std::string>>{{"VY_TOAST_TITLE", c.title},
                                                                                    {"VY_TOAST_BODY", c.body}}));
    }
    for (const std::string fragment : {"ToastText02", "GetElementsByTagName('text')", "CreateTextNode($env:VY_TOAST_TITLE)",
                                   "CreateTextNode($env:VY_TOAST_BODY)",
                                   "CreateToastNotifier('uk.tarnwick.vylauncher').Show($toast)"}) {
        EXPECT_NE(script.find(fragment), std::string::npos) << fragment;
    }
}

TEST(NotificationText, OnlyTheCharactersThatMakeMarkupAreEscaped) {
    EXPECT_EQ(platform::escape_markup_text("<b>Tom & Jerry</b> it's \"x\""),
              "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; it's \"x\"");
    EXPECT_EQ(platform::escape_markup_text("&amp;"), "&amp;amp;");
    EXPECT_EQ(platform::escape_markup_text(""), "");
}

// The command through the dispatcher, against a real notification service on a private session bus.
class NotificationCommand : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = NotificationService::instance();
        if (service_ == nullptr) GTEST_SKIP() << "dbus-daemon is not available on this machine";
        service_->set_present(true);
        service_->set_refusing(false);
        service_->set_body_markup(true);
        service_->set_hang_on("");
        service_->clear();
        env_.set("HOME", (dir_ / "home").string()).unset("XDG_DATA_HOME").set("PATH", (dir_ / "bin").string());
        state_ = build_app_state(state_paths_in(dir_ / "config"), testing::test_endpoints(dir_.path()), HttpClient(), credentials_);
    }
    testing::Answer notify(const std::string& title, const std::string& body) {
        return testing::call_command(*state_, app_, "send_native_notification", Json{{"title", title}, {"body", body}});
    }

    NotificationService* service_ = nullptr;
    TempDir dir_;
    ScopedEnv env_;
    testing::RecordingApp app_;
    testing::MemoryCredentialStore credentials_;
    std::unique_ptr<AppState> state_;
};

TEST_F(NotificationCommand, ShowsThroughTheServiceWithTheTitlePlainAndTheBodyEscaped) {
    const auto a = notify("Tom's <b>news</b> & more", "<i>x</i> & \xE2\x80\x98q\xE2\x80\x99");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    const auto shown = service_->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].app_name, "Vy Cindrel");
    EXPECT_EQ(shown[0].summary, "Tom's <b>news</b> & more");
    EXPECT_EQ(shown[0].body, "&lt;i&gt;x&lt;/i&gt; &amp; \xE2\x80\x98q\xE2\x80\x99");

    // The identity points at the running program.
    const auto identity = *platform::read_file(dir_ / "home/.local/share/applications/uk.tarnwick.vylauncher.desktop");
    EXPECT_NE(identity.find("Exec=\"" + platform::current_executable_path()->string() + "\""), std::string::npos);

    // A service that reads no markup gets the body as written; an empty body stays empty.
    service_->set_body_markup(false);
    service_->clear();
    ASSERT_TRUE(notify("T", "<i>x</i> &").ok);
    ASSERT_TRUE(notify("T", "").ok);
    const auto plain = service_->shown();
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].body, "<i>x</i> &");
    EXPECT_EQ(plain[1].body, "");
}

TEST_F(NotificationCommand, SystemToastCarriesTheRegisteredIdentity) {
    ASSERT_EQ(platform::show_notification({"Vy Cindrel", "T", "B", "uk.tarnwick.vylauncher"}),
              platform::NotifyOutcome::shown);
    ASSERT_EQ(platform::show_notification({"Vy Cindrel", "T", "B", {}}), platform::NotifyOutcome::shown);
    const auto shown = service_->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].desktop_entry, "uk.tarnwick.vylauncher");
    EXPECT_EQ(shown[1].desktop_entry, std::nullopt);
}

TEST_F(NotificationCommand, WhenTheServiceFailsTheScriptStartsAndTheAnswerIsNull) {
    service_->set_refusing(true);
    EXPECT_EQ(platform::show_notification({"Vy Cindrel", "T", "B", {}}), platform::NotifyOutcome::refused);

    // Without any PowerShell the command still answers null.
    auto a = notify("T", "B");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");

    // A stand-in PowerShell in the build's place for it reports, through a pipe, what it was started with.
    const fs::path pipe = dir_ / "report.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(dir_ / "bin");
    const fs::path fake = dir_ / "bin" / "powershell";
    std::ofstream(fake) << "#!/bin/sh\n{ printf '%s\\n' \"$1\" \"$5\"; printf 'T=%s\\nB=%s\\n' \"$VY_TOAST_TITLE\" "
                           "\"$VY_TOAST_BODY\"; } > '"
                        << pipe.string() << "'\n";
    fs::permissions(fake, fs::perms::owner_all);
    const ScopedSystemPrograms programs({fake, dir_ / "bin" / "cmd"});
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);

    a = notify("It\xE2\x80\x99s; $(x)", "l'été");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");

    std::string report;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A safety bound for a stand-in that never starts, not a measured wait.
        ASSERT_GT(::poll(&p, 1, 60000), 0) << "the stand-in PowerShell did not report";
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) report.append(buf, static_cast<size_t>(n));
        if (n == 0 && !report.empty()) break;
    }
    ::close(fd);
    EXPECT_EQ(report, "-NoProfile\n-Command\nT=It\xE2\x80\x99s; $(x)\nB=l'été\n");
    EXPECT_TRUE(service_->shown().empty());
}

TEST_F(NotificationCommand, WithNobodyOnTheBusTheAnswerIsStillNull) {
    service_->set_present(false);
    EXPECT_EQ(platform::show_notification({"Vy Cindrel", "T", "B", {}}), platform::NotifyOutcome::refused);
    const auto a = notify("T", "B");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    EXPECT_TRUE(service_->shown().empty());
}

// A desktop whose notification service is started by the first request for it: that request starts the
// service and is shown, as is the next.
TEST_F(NotificationCommand, AServiceTheBusStartsOnDemandShowsTheFirstNotification) {
    const fs::path record = dir_ / "shown-by-started-service.txt";
    service_->make_activatable(VY_NOTIFICATION_STAND_IN, record);
    struct EndStarted {
        NotificationService* service;
        ~EndStarted() { service->end_activated(); }
    } end_started{service_};

    const auto a = notify("first", "B");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(platform::show_notification({"Vy Cindrel", "second", "B", {}}), platform::NotifyOutcome::shown);
    EXPECT_EQ(testing::file_text(record), "first\nsecond\n");
    EXPECT_TRUE(service_->shown().empty());
}

// The command runs off the caller's thread (the window's): a service that never answers holds only the
// command's own task, and the answer comes once the service gives up.
TEST_F(NotificationCommand, AHungServiceNeverHoldsTheCallersThread) {
    service_->set_hang_on("hang");
    struct Answers {
        std::mutex mutex;
        std::vector<std::string> json;
    };
    auto answers = std::make_shared<Answers>();
    Responder responder([answers](bool, std::string json) {
        std::lock_guard lock(answers->mutex);
        answers->json.push_back(std::move(json));
    });
    const auto count = [&] {
        std::lock_guard lock(answers->mutex);
        return answers->json.size();
    };
    ASSERT_TRUE(invoke_handler(*state_, app_, "send_native_notification", Json{{"title", "hang"}, {"body", "B"}},
                               responder));
    EXPECT_TRUE(testing::eventually([&] { return service_->hung_count() == 1; }));
    EXPECT_EQ(count(), 0u);

    // Both notification ways meet the hung service in turn; released, each fails and the command answers.
    service_->release_hung();
    EXPECT_TRUE(testing::eventually([&] {
        service_->release_hung();
        return count() == 1;
    }));
    std::lock_guard lock(answers->mutex);
    EXPECT_EQ(answers->json, std::vector<std::string>{"null"});
}

// A service that takes a notification and never answers is asked once, and given up after a short wait:
// the second way, which reaches the same service, is not tried.
TEST_F(NotificationCommand, AHungServiceIsAskedOnceAndGivenUpSoon) {
    service_->set_hang_on("hang");
    EXPECT_EQ(platform::show_notification({"Vy Cindrel", "hang", "B", {}}), platform::NotifyOutcome::no_answer);
    service_->release_hung();

    auto shown = std::make_shared<std::promise<bool>>();
    auto answer = shown->get_future();
    notification_worker().submit("hang", "B", [shown](bool s) { shown->set_value(s); });
    // A safety bound far above the short wait, well below the bus's own default of 25 s per request.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(answer.get());
    EXPECT_EQ(service_->hung_count(), 1u);
    service_->release_hung();
}

// One thread shows the notifications in the order asked; behind a hung one only a short queue waits, and a
// request beyond it is answered "not shown" at once.
TEST_F(NotificationCommand, BehindAHungServiceOnlyABoundedQueueWaits) {
    service_->set_hang_on("hang");
    struct Answers {
        std::mutex mutex;
        std::vector<std::pair<std::string, bool>> got;
    };
    auto answers = std::make_shared<Answers>();
    const auto answered = [answers](std::string title) {
        return [answers, title](bool shown) {
            std::lock_guard lock(answers->mutex);
            answers->got.emplace_back(title, shown);
        };
    };
    const auto got = [&] {
        std::lock_guard lock(answers->mutex);
        return answers->got;
    };
    {
        NotificationWorker worker(
            [](const std::string& title, const std::string& body) {
                return show_native_notification(system_notification_ways(), title, body) ==
                       NotificationWay::shell_notification;
            },
            2);
        worker.submit("hang", "B", answered("hang"));
        ASSERT_TRUE(testing::eventually([&] { return service_->hung_count() == 1; }));
        worker.submit("first", "B", answered("first"));
        worker.submit("second", "B", answered("second"));
        worker.submit("third", "B", answered("third"));
        // The third found the queue full and was answered at once; the others wait behind the hung one.
        EXPECT_EQ(got(), (std::vector<std::pair<std::string, bool>>{{"third", false}}));
        EXPECT_TRUE(service_->shown().empty());

        // Released, the hung one fails and the waiting ones are shown in their order.
        EXPECT_TRUE(testing::eventually([&] {
            service_->release_hung();
            return got().size() == 4;
        }));
    }
    EXPECT_EQ(got(), (std::vector<std::pair<std::string, bool>>{
                         {"third", false}, {"hang", false}, {"first", true}, {"second", true}}));
    const auto shown = service_->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].summary, "first");
    EXPECT_EQ(shown[1].summary, "second");
}

}  // namespace
}  // namespace vy
