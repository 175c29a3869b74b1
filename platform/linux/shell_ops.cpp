#include "platform/shell_ops.h"

#include "platform/game_process.h"

#include <mutex>
#include <variant>

namespace vy::platform {
namespace {

// The desktop's opener, by absolute path: it hands the folder to the file manager the user chose.
const std::filesystem::path default_opener = "/usr/bin/xdg-open";

std::mutex opener_mutex;
std::filesystem::path opener_override;

std::filesystem::path opener() {
    std::lock_guard lock(opener_mutex);
    return opener_override.empty() ? default_opener : opener_override;
}

}  // namespace

void set_folder_opener(std::filesystem::path program) {
    std::lock_guard lock(opener_mutex);
    opener_override = std::move(program);
}

Result<void> open_folder(const std::filesystem::path& folder) {
    ChildStart start;
    start.program = opener();
    start.args = {folder.native()};
    auto started = start_child(start);
    if (auto* failure = std::get_if<StartFailure>(&started)) return Error(failure->text);
    // Not waited for: the Child, let go here, is reaped in the background.
    return ok();
}

}  // namespace vy::platform
