#include "src/core/log.h"

#include "platform/folders.h"
#include "platform/log_file.h"
#include "records/error.h"

#include <chrono>
#include <string>

namespace vy {

std::filesystem::path log_file_path() {
    if (auto folder = platform::local_data_folder()) return *folder / "Vy Cindrel" / "launcher.log";
    return "launcher.log";
}

// A line quoting outside text whole must not grow the log without bound.
constexpr std::size_t log_message_limit = 4096;

void log_line(std::string_view message) {
    const std::filesystem::path path = log_file_path();
    // The folder is made by the self-installation; until it exists lines are dropped.
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before 1970 gives no time stamp; 0 keeps the line.
    std::string line = "[" + std::to_string(ms < 0 ? 0 : ms) + "] ";
    line += excerpt(message, log_message_limit);
    line += '\n';
    platform::append_log_line(path, line);
}

}  // namespace vy
