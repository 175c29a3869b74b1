#pragma once
// Where the launcher's own folders lie on this PC, for the temporaries list (src/core/own_temporaries.h).

#include "records/launcher_config.h"
#include "src/core/own_temporaries.h"
#include "src/core/state_paths.h"

namespace vy {

// The configuration folder and the saved passwords' of `paths`, the installed copy's, the running program's, the
// desktop's and the applications menu's, the game folder of `config` and the system's temporary folder; one that
// cannot be formed here is left out.
OwnFolders own_folders(const StatePaths& paths, const LauncherConfig& config);

}  // namespace vy
