#pragma once
// The page's notification command: makes sure the notification identity points at the running program,
// then tries the ways of showing a notification in a fixed order and stops at the first that works.
// It never reports a failure: whether a notification appeared is not known.

#include "records/command_args.h"
#include "records/error.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vy {

// A start of the toast script: the title and the body travel as data in the environment of the started
// program; the script itself is fixed text, so nothing of either can ever run as script.
struct ScriptStart {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
};

ScriptStart toast_script_start(std::string_view title, std::string_view body);

struct NotificationWays {
    std::function<std::optional<std::filesystem::path>()> current_program;
    std::function<void(const std::filesystem::path&)> register_identity;
    // Each answers whether the notification was shown.
    std::function<bool(std::string_view title, std::string_view body)> shell_notification;
    std::function<bool(std::string_view identity, std::string_view title, std::string_view body)> system_toast;
    // Started without waiting; its outcome is never looked at.
    std::function<void(const ScriptStart&)> start_script;
};

// This system's ways: both notifications through the session's notification service (the second under
// the registered identity), the script through a PowerShell found on `PATH`.
NotificationWays system_notification_ways();

enum class NotificationWay { shell_notification, system_toast, script };

// Which way was the last one tried.
NotificationWay show_native_notification(const NotificationWays& ways, std::string_view title, std::string_view body);

// The command: arguments title, body; always answers null.
Result<void> send_native_notification(const NotificationArgs& args);

}  // namespace vy
