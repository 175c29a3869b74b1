#include "src/app/diagnostics.h"

#include "manifest/entry_filters.h"
#include "manifest/game_folder.h"
#include "records/unicode_text.h"
#include "src/launch/defender.h"
#include "src/core/endpoints.h"
#include "src/updates/manifest_fetch.h"

namespace vy {
Diagnostics diagnostics_of(const LauncherConfig& config, const Result<Manifest>& manifest, std::uint32_t sac_state) {
    Diagnostics d;
    d.launcher_version = launcher_version;
    d.client_version = unknown_client_version;
    if (manifest) {
        d.client_version = manifest->version;
        d.manifest_signature_ok = true;
        d.exe_present = file_present(config.install_dir, launch_as_installed(*manifest).exe);
    }
    d.sac = sac_state_from_number(sac_state);
    d.defender_excluded = config.defender_excluded;
    d.install_dir = text::from_utf8_lossy(config.install_dir);
    return d;
}

Result<Diagnostics> diagnostics(FileTaskParts parts) {
    const LauncherConfig config = parts.configuration.launcher_config.with([](const LauncherConfig& c) { return c; });
    const Result<Manifest> manifest = current_manifest(parts);
    return diagnostics_of(config, manifest, read_sac_state());
}

}  // namespace vy
