#pragma once
// What the launcher asks of the desktop around it: here, showing a folder in the default file manager.

#include "records/error.h"

#include <filesystem>

namespace vy::platform {

// Starts the file manager's opener with `folder` as its only argument (an argument array, no shell) and
// does not wait for it; a failure to start it gives the system's error.
Result<void> open_folder(const std::filesystem::path& folder);

// Test seam: the program `open_folder` starts (an absolute path); an empty path restores the default.
void set_folder_opener(std::filesystem::path program);

}  // namespace vy::platform
