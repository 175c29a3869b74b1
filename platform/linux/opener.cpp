/*
 * Opens web addresses in the user's browser, first through GIO and then through the fallback
 * programs found on PATH. Each fallback is started as a child process and watched for a limited
 * time, and the first one that seems to work ends the search. LinkOpener runs such openings
 * through a bounded worker queue and reports each outcome through callbacks, including the case
 * where the queue has no room.
 */
#include "platform/opener.h"

#include "platform/game_process.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include <sys/wait.h>
#include <unistd.h>

namespace vy::platform {
namespace {

// A desktop without a default browser in GIO's view (no handler registered for the scheme) often still
// opens addresses through the freedesktop opener or the system's chosen browser.
constexpr std::string_view fallback_openers[] = {"xdg-open", "x-www-browser"};

std::optional<std::filesystem::path> on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // The last entry has no colon after it, so rest becomes empty and the loop ends. With
        // "/usr/bin::bin", only /usr/bin is searched: the empty and the relative entry are
        // skipped.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue;  // a relative entry would depend on our folder
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        // X_OK also succeeds for a folder that may be entered, hence the second test for a regular
        // file.
        if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

bool gio_opens(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return true;
    if (error) g_error_free(error);
    return false;
}

// True when the opener ended well or still runs after `patience`.
bool opener_takes(const std::filesystem::path& program, const std::string& url, std::chrono::milliseconds patience) {
    ChildStart start;
    start.program = program;
    start.args = {url};
    start.output = ChildOutput::discarded;
    auto started = start_child(start);
    auto* child = std::get_if<Child>(&started);
    if (child == nullptr) return false;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns at once while the child still runs, so the loop can keep to its
        // deadline, looking again about every 20 milliseconds.
        const int got = ::waitpid(child->pid(), &status, WNOHANG);
        if (got == child->pid()) {
            // waitpid has already reaped the child and its number may be reused, so the Child must
            // let go of it before leaving scope.
            child->release();
            // An opener ended by a signal counts as failed, just like one with a nonzero exit
            // code, and the next one is tried.
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (got < 0 && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;  // left running: the Child reaps it in the background
}

}  // namespace

Result<void> open_in_browser(const std::string& url, std::chrono::milliseconds patience) {
    if (gio_opens(url)) return ok();
    for (std::string_view name : fallback_openers) {
        // patience is granted to each opener anew, so two slow failures can take up to about twice
        // as long.
        if (auto program = on_path(name); program && opener_takes(*program, url, patience)) return ok();
    }
    return Error("браузер не открылся");
}

LinkOpener::LinkOpener(NotOpened not_opened, Open open, std::size_t capacity)
    : not_opened_(std::move(not_opened)),
      open_(std::move(open)),
      worker_(capacity, SerialWorker::WhenFull::drop_newest) {}

void LinkOpener::open(std::string url, Done done) {
    // On failure not_opened_ hears of it first, then done gets the outcome either way; both
    // callbacks may be empty.
    const auto finish = [this](const std::string& url, const Done& done, const Result<void>& outcome) {
        if (!outcome && not_opened_) not_opened_(url, outcome.error());
        if (done) done(outcome);
    };
    // Both callables hold their own copies of the address and callback, since they may run after
    // this call has returned. They also use this object, which must outlive them.
    worker_.submit([finish, url, done, this] { finish(url, done, open_(url)); },
                   [finish, url, done] { finish(url, done, Error(std::string(opener_busy_text))); });
}

}  // namespace vy::platform
