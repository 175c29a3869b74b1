#include "src/app/native_notification.h"

#include "src/launch/system_programs.h"

#include "platform/notify.h"
#include "platform/process.h"
#include "src/app/self_install.h"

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
    ways.shell_notification = [](std::string_view title, std::string_view body) {
        return platform::show_notification({app_display_name, title, body, {}}).ok();
    };
    ways.system_toast = [](std::string_view identity, std::string_view title, std::string_view body) {
        return platform::show_notification({app_display_name, title, body, identity}).ok();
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

Result<void> send_native_notification(const NotificationArgs& args) {
    show_native_notification(system_notification_ways(), args.title, args.body);
    return ok();
}

}  // namespace vy
