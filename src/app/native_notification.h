#pragma once
// The page's notification command: makes sure the notification identity points at the running program,
// then tries the ways of showing a notification in a fixed order and stops at the first that works.
// It never reports a failure: whether a notification appeared is not known.

#include "platform/serial_worker.h"
#include "records/command_args.h"
#include "records/error.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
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
// the registered identity), the script through the build's PowerShell. A service that took the first and
// never answered is not asked again for the second.
NotificationWays system_notification_ways();

enum class NotificationWay { shell_notification, system_toast, script };

// Which way was the last one tried.
NotificationWay show_native_notification(const NotificationWays& ways, std::string_view title, std::string_view body);

// Requests that wait behind the notification being shown.
inline constexpr std::size_t notification_queue_capacity = 8;

// The one thread that shows notifications, one after another in the order asked. Behind the one being shown
// at most `capacity` wait; a request beyond them is answered "not shown" at once, so a hung service holds one
// thread and a short queue, never a thread per request.
class NotificationWorker {
public:
    // Shows one notification and answers whether it was shown.
    using Show = std::function<bool(const std::string& title, const std::string& body)>;
    using Done = std::function<void(bool shown)>;

    explicit NotificationWorker(Show show, std::size_t capacity = notification_queue_capacity);

    // `done` is called once, on the worker's thread, or at once on the caller's when the queue is full or
    // the worker's thread cannot be started. Nothing is thrown.
    void submit(std::string title, std::string body, Done done) noexcept;

private:
    Show show_;
    // Last: on destruction it waits for the notification being shown and answers those still waiting
    // "not shown", while `show_` still exists.
    platform::SerialWorker worker_;
};

// The process's worker, showing through `system_notification_ways`: shown means a notification way took
// it, not the script.
NotificationWorker& notification_worker();

// The command: arguments title, body; answers null once the worker has tried.
Result<void> send_native_notification(const NotificationArgs& args);

}  // namespace vy
