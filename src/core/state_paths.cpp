/*
 * Derives the locations of the launcher's own files from one folder, so that the session, the
 * saved passwords and the verify cache lie beside config.json.
 */
#include "src/core/state_paths.h"

#include "platform/folders.h"
#include "src/core/endpoints.h"

namespace vy {

StatePaths state_paths_in(const std::filesystem::path& folder) {
    StatePaths p;
    p.config_path = folder / "config.json";
    p.session_path = p.config_path.parent_path() / "session.json";
    p.saved_password_folder = p.session_path.parent_path() / "saved-passwords";
    p.verify_cache_path = p.session_path.parent_path() / "verify-cache.json";
    return p;
}

StatePaths resolve_state_paths() {
    const auto roaming = platform::roaming_data_folder();
    // With "." the files are looked for in the current directory.
    return state_paths_in(roaming ? *roaming / app_identifier : std::filesystem::path("."));
}

}  // namespace vy
