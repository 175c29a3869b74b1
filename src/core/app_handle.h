#pragma once
// What commands and tasks may ask of the desktop shell through the application handle.

#include "records/error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vy {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Sends an event with a JSON payload to the page; callable from any thread.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    // Ends the event loop and the process with `code`.
    virtual void exit(int code) = 0;
    // Starts `program` (the launcher's own, freshly replaced, absolute path) and then ends this process as
    // `exit(0)` does; callable from any thread. Fails, leaving this process running, when the program
    // cannot be started.
    virtual Result<void> restart(const std::filesystem::path& program) = 0;
    // Hides the window "main" to the tray, as its close does; callable from any thread; no window: nothing.
    virtual void hide_main_window() = 0;
};

}  // namespace vy
