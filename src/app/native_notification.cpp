#include "src/app/native_notification.h"

#include "src/launch/system_programs.h"

#include "platform/notify.h"
#include "platform/process.h"
#include "src/app/self_install.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace vy {
namespace {

constexpr std::string_view title_variable = "VY_TOAST_TITLE";
constexpr std::string_view body_variable = "VY_TOAST_BODY";

// Reads the title and the body from the environment, never from its own text.
std::string toast_script() {
    const std::string manager = "[Windows.UI.Notifications.ToastNotificationManager]";
    return std::string("[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, "
                       "ContentType = WindowsRuntime] > $null; ") +
           "$template = " + manager +
           "::GetTemplateContent([Windows.UI.Notifications.ToastTemplateType]::ToastText02); "
           "$texts = $template.GetElementsByTagName('text'); "
           "$texts.Item(0).AppendChild($template.CreateTextNode($env:" + std::string(title_variable) + ")) > $null; "
           "$texts.Item(1).AppendChild($template.CreateTextNode($env:" + std::string(body_variable) + ")) > $null; "
           "$toast = [Windows.UI.Notifications.ToastNotification]::new($template); " +
           manager + "::CreateToastNotifier('" + std::string(app_identifier) + "').Show($toast)";
}

}  // namespace

ScriptStart toast_script_start(std::string_view title, std::string_view body) {
    return ScriptStart{
        "powershell",
        {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", toast_script()},
        {{std::string(title_variable), std::string(title)}, {std::string(body_variable), std::string(body)}},
    };
}

NotificationWays system_notification_ways() {
    NotificationWays ways;
    ways.current_program = []() -> std::optional<std::filesystem::path> {
        auto exe = platform::current_executable_path();
        if (!exe) return std::nullopt;
        return *exe;
    };
    ways.register_identity = [](const std::filesystem::path& program) { register_app_user_model_id(program); };
    // Both ways reach the same service: one that never answered the first would only keep the second waiting.
    auto hung = std::make_shared<bool>(false);
    ways.shell_notification = [hung](std::string_view title, std::string_view body) {
        const auto outcome = platform::show_notification({app_display_name, title, body, {}});
        *hung = outcome == platform::NotifyOutcome::no_answer;
        return outcome == platform::NotifyOutcome::shown;
    };
    ways.system_toast = [hung](std::string_view identity, std::string_view title, std::string_view body) {
        if (*hung) return false;
        return platform::show_notification({app_display_name, title, body, identity}) == platform::NotifyOutcome::shown;
    };
    ways.start_script = [](const ScriptStart& s) {
        // From the build's absolute place, never found through PATH, like every other system program.
        const std::filesystem::path program = system_programs().powershell;
        std::error_code ec;
        if (!program.is_absolute() || !std::filesystem::is_regular_file(program, ec)) return;
        auto started = platform::start_program(platform::ProgramStart{program, s.arguments, std::nullopt, s.environment});
        if (started) platform::release_started_process(*started);
    };
    return ways;
}

NotificationWay show_native_notification(const NotificationWays& ways, std::string_view title, std::string_view body) {
    // On every call, so that the identity follows the program after it has moved.
    if (auto program = ways.current_program()) ways.register_identity(*program);
    if (ways.shell_notification(title, body)) return NotificationWay::shell_notification;
    if (ways.system_toast(app_identifier, title, body)) return NotificationWay::system_toast;
    ways.start_script(toast_script_start(title, body));
    return NotificationWay::script;
}

struct NotificationWorker::Shared {
    struct Job {
        std::string title;
        std::string body;
        Done done;
    };

    Show show;
    std::size_t capacity = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> waiting;
    std::thread thread;
    bool stopping = false;

    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !waiting.empty(); });
                if (stopping) return;
                job = std::move(waiting.front());
                waiting.pop_front();
            }
            bool shown = false;
            try {
                shown = show(job.title, job.body);
            } catch (...) {}
            try {
                job.done(shown);
            } catch (...) {}
        }
    }
};

NotificationWorker::NotificationWorker(Show show, std::size_t capacity) : shared_(std::make_shared<Shared>()) {
    shared_->show = std::move(show);
    shared_->capacity = capacity;
}

NotificationWorker::~NotificationWorker() {
    std::deque<Shared::Job> left;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        left.swap(shared_->waiting);
    }
    shared_->wake.notify_all();
    if (shared_->thread.joinable()) shared_->thread.join();
    for (Shared::Job& job : left) {
        try {
            job.done(false);
        } catch (...) {}
    }
}

void NotificationWorker::submit(std::string title, std::string body, Done done) noexcept {
    bool queued = false;
    try {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->stopping && shared_->waiting.size() < shared_->capacity) {
            // Started with the first request, so a process that never notifies has no such thread.
            if (!shared_->thread.joinable())
                shared_->thread = std::thread([shared = shared_.get()] { shared->work(); });
            shared_->waiting.push_back({std::move(title), std::move(body), done});
            queued = true;
        }
    } catch (...) {
        // No thread or no memory for the request: it is not shown.
    }
    if (queued) {
        shared_->wake.notify_one();
        return;
    }
    try {
        if (done) done(false);
    } catch (...) {}
}

NotificationWorker& notification_worker() {
    static NotificationWorker worker([](const std::string& title, const std::string& body) {
        return show_native_notification(system_notification_ways(), title, body) != NotificationWay::script;
    });
    return worker;
}

Result<void> send_native_notification(const NotificationArgs& args) {
    auto tried = std::make_shared<std::promise<void>>();
    auto answered = tried->get_future();
    notification_worker().submit(args.title, args.body, [tried](bool) { tried->set_value(); });
    answered.wait();
    return ok();
}

}  // namespace vy
