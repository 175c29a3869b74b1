#pragma once
// The desktop shell: one window showing the embedded page, the page's bridge to the back end, events to
// the page, a tray icon with its menu, and the event loop on the main thread.

#include "platform/embedded_files.h"
#include "platform/page_policy.h"
#include "records/error.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy::platform {

struct WindowSpec {
    std::string label = "main";
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    bool decorated = false;
    bool maximizable = false;
};

struct TrayItem {
    std::string id;
    std::string text;
};

struct ShellConfig {
    std::string app_id;
    WindowSpec window;
    EmbeddedTable files;
    PagePolicy page_policy;
    std::filesystem::path data_dir;  // persistent web data (local storage)
    std::filesystem::path cache_dir;
    std::vector<TrayItem> tray_items;
    // Test runs only: a script injected after the page's own, and where screenshots go.
    std::optional<std::filesystem::path> test_script;
    std::optional<std::filesystem::path> test_output;
};

// The web engine opens its inspector, the whole page with its bridge, to whoever connects to the address its
// environment names (WEBKIT_INSPECTOR_SERVER, WEBKIT_INSPECTOR_HTTP_SERVER). The program removes those
// switches from its environment at its entry, before any thread or the engine starts; the engine's own
// processes inherit the environment without them.
void forget_inspector_switches();

// What the shell calls back, always on the main thread.
class ShellHandlers {
public:
    virtual ~ShellHandlers() = default;
    // The set-up step, when the loop is ready; false ends the process with 101.
    virtual bool on_ready() = 0;
    // A page command call; `answer(ok, json)` may be called from any thread, exactly once.
    virtual void on_invoke(std::string name, std::string args_json,
                           std::function<void(bool ok, std::string json)> answer) = 0;
    // The page's notification interface; `done(shown)` may be called from any thread, exactly once. The
    // handler must not wait for the notification service here: a hung one would freeze the window.
    virtual void on_notify(std::string title, std::string body, std::function<void(bool shown)> done) = 0;
    virtual void on_tray_item(const std::string& id) = 0;
    // SIGTERM or SIGINT reached the process while the loop runs (a log-out, a kill, Ctrl+C).
    virtual void on_end_signal() = 0;
    // A link the page opened or followed that no browser took, with why.
    virtual void on_link_not_opened(const std::string& url, const std::string& why) = 0;
    // A left click on the tray icon, where the tray host reports one.
    virtual void on_tray_activate() = 0;
    // The window's close request; true keeps the window open (the handler hid it).
    virtual bool on_close_requested() = 0;
    virtual void on_exit_requested(int code) = 0;
    virtual void on_exit() = 0;
};

class Shell {
public:
    virtual ~Shell() = default;
    // Runs the event loop until an exit is requested; gives the requested code.
    virtual int run() = 0;
    // Any thread: sends an event to the page (delivered on the main thread).
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    // Any thread.
    virtual void request_exit(int code) = 0;
    // Window operations, from any thread (carried out on the main thread); failures are ignored.
    virtual void show_main() = 0;
    virtual void hide_main() = 0;
    virtual bool main_visible() const = 0;
};

// Opens the display and builds the window, its view and the tray; fails without a display.
Result<std::unique_ptr<Shell>> make_shell(ShellConfig config, ShellHandlers& handlers);

}  // namespace vy::platform
