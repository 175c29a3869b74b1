/*
 * Shows a desktop notification by trying up to three ways in order, with the attempts made on one
 * background thread. A page command enters at send_native_notification, which queues the texts on
 * the process's worker and blocks until its callback runs; the worker then calls
 * show_native_notification with a freshly built set of ways. The ways are function objects, so the
 * order of attempts does not depend on the system calls behind them. The two service attempts of
 * one set share a flag, through which a first attempt left without an answer cancels the second.
 */
#include "src/app/native_notification.h"

#include "src/launch/system_programs.h"

#include "platform/notify.h"
#include "platform/process.h"
#include "src/app/self_install.h"

#include <future>

namespace vy {
namespace {

// Both names are used twice, in the script as $env: lookups and in the start as environment keys;
// if the two sides differed, the script would not find its texts.
constexpr std::string_view title_variable = "VY_TOAST_TITLE";
constexpr std::string_view body_variable = "VY_TOAST_BODY";

// Reads the title and the body from the environment, never from its own text.
std::string toast_script() {
    const std::string manager = "[Windows.UI.Notifications.ToastNotificationManager]";
    // The statements end in semicolons because the whole script travels as one -Command argument.
    // ToastText02 has two text elements: item 0 takes the title, item 1 the body. The identifier
    // stands between single quotes, so it must not contain one.
    return std::string(
               "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, "
               "ContentType = WindowsRuntime] > $null; ") +
           "$template = " + manager +
           "::GetTemplateContent([Windows.UI.Notifications.ToastTemplateType]::ToastText02); "
           "$texts = $template.GetElementsByTagName('text'); "
           "$texts.Item(0).AppendChild($template.CreateTextNode($env:" +
           std::string(title_variable) +
           ")) > $null; "
           "$texts.Item(1).AppendChild($template.CreateTextNode($env:" +
           std::string(body_variable) +
           ")) > $null; "
           "$toast = [Windows.UI.Notifications.ToastNotification]::new($template); " +
           manager + "::CreateToastNotifier('" + std::string(app_identifier) + "').Show($toast)";
}

}  // namespace

// The program here is a bare name; the start_script of system_notification_ways does not use it
// and takes the build's own PowerShell path instead.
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
    // Sets the shared flag anew on each call, so it has to run before system_toast. The flag is a
    // shared_ptr because both lambdas outlive this function.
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
        // The absolute check comes first, so a relative path is never looked up in the working
        // directory; with the error code, a failed lookup ends quietly instead of throwing.
        if (!program.is_absolute() || !std::filesystem::is_regular_file(program, ec)) return;
        auto started =
            platform::start_program(platform::ProgramStart{program, s.arguments, std::nullopt, s.environment});
        if (started) platform::release_started_process(*started);
    };
    return ways;
}

NotificationWay show_native_notification(const NotificationWays& ways, std::string_view title, std::string_view body) {
    // On every call, so that the identity follows the program after it has moved.
    if (auto program = ways.current_program()) ways.register_identity(*program);
    if (ways.shell_notification(title, body)) return NotificationWay::shell_notification;
    if (ways.system_toast(app_identifier, title, body)) return NotificationWay::system_toast;
    // Last resort: the answer is `script` even when start_script returned without starting
    // anything.
    ways.start_script(toast_script_start(title, body));
    return NotificationWay::script;
}

// With the default capacity of 8, one notification is being shown and eight wait; the next request
// is the one dropped, not an older one.
NotificationWorker::NotificationWorker(Show show, std::size_t capacity)
    : show_(std::move(show)), worker_(capacity, platform::SerialWorker::WhenFull::drop_newest) {}

// Each closure holds its own copy of `done`: the first reports after the attempt, the second when
// the request is turned away.
void NotificationWorker::submit(std::string title, std::string body, Done done) noexcept {
    try {
        worker_.submit(
            [this, title = std::move(title), body = std::move(body), done] {
                // An exception from `show_` counts as not shown, so `done` is still reached;
                // without that, send_native_notification would wait forever.
                bool shown = false;
                try {
                    shown = show_(title, body);
                } catch (...) {}
                if (done) done(shown);
            },
            [done] {
                if (done) done(false);
            });
    } catch (...) {
        // No memory for the request: it is not shown.
        try {
            if (done) done(false);
        } catch (...) {}
    }
}

NotificationWorker& notification_worker() {
    // The ways are built for each notification, so a service that once gave no answer is asked
    // again next time.
    static NotificationWorker worker([](const std::string& title, const std::string& body) {
        return show_native_notification(system_notification_ways(), title, body) != NotificationWay::script;
    });
    return worker;
}

Result<void> send_native_notification(const NotificationArgs& args) {
    // Shared because std::function needs a copyable callable and a promise can only be moved. Must
    // not run on the worker's own thread, which would then wait for itself.
    auto tried = std::make_shared<std::promise<void>>();
    auto answered = tried->get_future();
    notification_worker().submit(args.title, args.body, [tried](bool) { tried->set_value(); });
    answered.wait();
    return ok();
}

}  // namespace vy
