#pragma once
// Handing a web address to the desktop's browser.

#include "platform/serial_worker.h"
#include "records/error.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace vy::platform {

// Opens `url` in the desktop's browser: the handler GIO knows for its scheme, else `xdg-open`, else
// `x-www-browser`, each found on PATH and given the address as its only argument. A fallback opener that
// ends with a failure passes the address on to the next; one still running after `patience` counts as the
// browser it became (a browser started afresh stays in the foreground). Blocks for as long as that: call it
// off the main thread. Fails when none of them took the address.
Result<void> open_in_browser(const std::string& url, std::chrono::milliseconds patience = std::chrono::seconds(3));

inline constexpr std::string_view opener_busy_text = "браузер занят: ссылка не открыта";
// Links that wait behind the one being opened.
inline constexpr std::size_t opener_queue_capacity = 8;

// The one thread that hands links to the browser, one after another in the order asked: an opener that
// takes seconds to report holds it and a short queue, never a thread per link. A link beyond the queue is
// refused at once with `opener_busy_text`.
class LinkOpener {
public:
    using Done = std::function<void(const Result<void>&)>;
    // Told of every link that was not opened, whoever asked for it (the log).
    using NotOpened = std::function<void(const std::string& url, const Error& why)>;
    using Open = std::function<Result<void>(const std::string& url)>;

    explicit LinkOpener(
        NotOpened not_opened, Open open = [](const std::string& url) { return open_in_browser(url); },
        std::size_t capacity = opener_queue_capacity);

    // `done` gets the outcome on the opener's thread, or at once on the caller's when the link is refused.
    void open(std::string url, Done done = {});

private:
    NotOpened not_opened_;
    Open open_;
    // Last: on destruction it waits for the link being opened while the callbacks still exist.
    SerialWorker worker_;
};

}  // namespace vy::platform
