#pragma once
// The launcher's live configuration and the file it is stored in: the part of the application state that
// the settings commands and chores take.

#include "records/launcher_config.h"
#include "src/core/guarded.h"

#include <filesystem>

namespace vy {

struct Configuration {
    Guarded<LauncherConfig> launcher_config;
    std::filesystem::path config_path;
};

}  // namespace vy
