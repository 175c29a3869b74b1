#include "src/app/launcher_run.h"

#include "platform/big_stack_thread.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/self_replace.h"
#include "platform/shell.h"
#include "src/app/app_context.h"
#include "src/app/app_state.h"
#include "src/app/dispatch.h"
#include "src/app/native_notification.h"
#include "src/app/own_folders.h"
#include "src/app/self_install.h"
#include "src/core/app_handle.h"
#include "src/core/config_store.h"
#include "src/core/endpoints.h"
#include "src/core/log.h"
#include "src/core/runtime.h"
#include "src/identity/key_activation.h"
#include "src/launch/launch_file.h"
#include "src/launch/play.h"
#include "src/net/api_base_watcher.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vy {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// Logs an exception that nothing caught, then lets the process end as it would.
void panic_hook() {
    std::string what = "unknown";
    if (const auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) { what = ex.what(); } catch (...) {
        }
    }
    log_line("PANIC: " + what);
    std::_Exit(101);
}

// Builds the context on a thread with an 8 MiB stack, as the shell's page tables need.
std::optional<AppContext> build_context_on_big_stack(platform::EmbeddedTable files) {
    struct Job {
        platform::EmbeddedTable files;
        std::optional<AppContext> context;
        bool failed = false;
    } job{files, std::nullopt, false};
    const auto ran = platform::run_on_big_stack(context_stack_size, [&job] {
        try {
            job.context = generated_context(job.files);
        } catch (const std::exception& e) {
            log_line(std::string("PANIC: ") + e.what());
            job.failed = true;
        }
    });
    if (!ran) {
        const std::string message = "unable to create thread with 8MiB stack: " + ran.error().display();
        log_line("PANIC: " + message);
        std::_Exit(101);
    }
    if (job.failed || !job.context) {
        std::fputs("the generated application context panicked during its creation\n", stderr);
        return std::nullopt;
    }
    return job.context;
}

class ShellAppHandle final : public AppHandle {
public:
    platform::Shell* shell = nullptr;
    void emit(std::string_view event, std::string payload_json) override {
        if (shell) shell->emit(event, std::move(payload_json));
    }
    void exit(int code) override {
        if (shell) shell->request_exit(code);
    }
    void hide_main_window() override {
        if (shell) shell->hide_main();
    }
    Result<void> restart(const std::filesystem::path& program) override {
        if (auto started = platform::start_detached_program(program); !started) return started;
        exit(0);
        return ok();
    }
};

class Launcher final : public platform::ShellHandlers {
public:
    Launcher() = default;

    void attach(platform::Shell& shell) {
        shell_ = &shell;
        app_.shell = &shell;
    }

    bool on_ready() override {
        const Endpoints& endpoints = builtin_endpoints();
        HttpClientSettings http;
        http.extra_ca_file = endpoints.extra_ca_file;
        state_ = build_app_state(paths_, endpoints, HttpClient(http), system_credentials_of(endpoints));
        log_line("setup: AppState managed");
        wipe_left_tickets();
        remove_left_temporaries_of_earlier_runs();
        start_api_base_watcher(*state_, *state_, app_);
        log_line(std::string("setup: main window found, visible=") + (shell_->main_visible() ? "true" : "false"));
        shell_->show_main();
        log_line("setup: done");
        return true;
    }

    void on_invoke(std::string name, std::string args_json, std::function<void(bool, std::string)> answer) override {
        auto args = nlohmann::json::parse(args_json, nullptr, false);
        if (args.is_discarded()) args = nlohmann::json::object();
        Responder responder(std::move(answer));
        if (!state_ || !invoke_handler(*state_, app_, name, std::move(args), responder)) {
            responder.reject(command_not_found(name));
        }
    }

    // The page's notification interface shows native notifications, as the command does, on the one
    // notification worker; the page learns whether one of the notification ways showed it.
    void on_notify(std::string title, std::string body, std::function<void(bool shown)> done) override {
        notification_worker().submit(std::move(title), std::move(body), std::move(done));
    }

    void on_tray_item(const std::string& id) override {
        if (id == "quit") {
            shell_->request_exit(0);
        } else if (id == "show") {
            shell_->show_main();
        }
    }

    // Ends the launcher as the tray's "Выход" does: the exit is logged and the process ends with 0.
    void on_end_signal() override { on_tray_item("quit"); }

    // The address only up to its query: what follows may carry a sign-in code.
    void on_link_not_opened(const std::string& url, const std::string& why) override {
        log_line("ссылка не открылась: " + url.substr(0, url.find_first_of("?#")) + ": " + why);
    }

    void on_tray_activate() override { shell_->show_main(); }

    bool on_close_requested() override {
        shell_->hide_main();
        return true;
    }

    void on_exit_requested(int code) override { log_line("run event: exit requested, code " + std::to_string(code)); }
    void on_exit() override { log_line("run event: exit"); }

    // The wipe task of a launch dies with the process: the tickets go once the game has had its pause.
    void before_exit() {
        if (state_) wipe_pending_tickets_before_exit(*state_->clock, launch_pause);
    }

    StatePaths paths_ = resolve_state_paths();

private:
    // Tickets that a launcher which ended before its wipe left in the launch file; one this process
    // writes meanwhile is its own launch's and stays.
    void wipe_left_tickets() {
        const std::filesystem::path install_dir = state_->launcher_config.copy().install_dir;
        spawn_task([install_dir, generation = launch_file_generation()] {
            wipe_login_tickets_logged(install_dir, generation);
        });
    }

    // What writers killed or cut off between a write and its placing left, secrets among it: gone at start.
    void remove_left_temporaries_of_earlier_runs() {
        spawn_task([folders = own_folders(paths_, state_->launcher_config.copy())] {
            (void)remove_left_temporaries(folders);
        });
    }

    platform::Shell* shell_ = nullptr;
    ShellAppHandle app_;
    std::unique_ptr<AppState> state_;
};

#ifdef VY_SHELL_TESTING
std::optional<std::filesystem::path> env_path(const char* name) {
    if (auto v = platform::env_var(name); v && !v->empty()) return std::filesystem::path(*v);
    return std::nullopt;
}
#endif

int run(platform::EmbeddedTable page_files) {
    std::set_terminate(panic_hook);
    log_line("run() started");
    ensure_installed();
    log_line("ensure_installed completed");
    log_line("Builder starting");

    auto context = build_context_on_big_stack(page_files);
    if (!context) return 101;

    Launcher launcher;
    platform::ShellConfig config;
    config.app_id = context->identifier;
    config.window = context->window;
    config.files = context->files;
    config.page_policy = context->page_policy;
    const std::filesystem::path data_folder = launcher.paths_.config_path.parent_path();
    // Made here, owner-only, before the web engine makes its folders in it: it holds the session and the keys.
    (void)platform::create_folder_tree(data_folder, platform::FolderAccess::owner_only);
    config.data_dir = data_folder / "webview";
    config.cache_dir = data_folder / "webview-cache";
    config.tray_items = {{"show", "Показать"}, {"quit", "Выход"}};
#ifdef VY_SHELL_TESTING
    // Test builds only: a driver script injected into the page, and where its screenshots go.
    config.test_script = env_path("VY_SHELL_TEST_SCRIPT");
    config.test_output = env_path("VY_SHELL_TEST_OUTPUT");
#endif

    auto shell = platform::make_shell(std::move(config), launcher);
    if (!shell) {
        const std::string message = "GTK shell application build error: " + shell.error().display();
        log_line(message);
        log_line("PANIC: " + message);
        return 101;
    }
    launcher.attach(**shell);
    log_line("app built successfully, starting event loop");
    const int code = (*shell)->run();
    launcher.before_exit();
    log_line("app.run completed");
    // Command tasks and workers may still run and hold references into the state and the shell: the process
    // ends here without tearing them down under them.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

int launcher_entry(int argc, char** argv, platform::EmbeddedTable page_files, bool page_inspector) {
#ifdef VY_SHELL_TESTING
    page_inspector = true;
#endif
    // First of all, while the process has one thread: the environment is not changed under a reader.
    if (!page_inspector) platform::forget_inspector_switches();
    // Before anything is made: the folders and files of the web engine and of every library follow the
    // process's mask, and a player's session may leave it open to others.
    platform::keep_new_files_from_others();
    // The key activation mode ends the process before any logging, installation or window.
    if (const auto code = attest_activate_main(std::vector<std::string>(argv, argv + argc))) return *code;
    return run(page_files);
}

}  // namespace vy
