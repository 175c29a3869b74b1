#include "src/app/diagnostics.h"

#include "manifest/safe_path.h"
#include "platform/file_info.h"
#include "records/unicode_text.h"
#include "src/launch/defender.h"
#include "src/core/endpoints.h"
#include "src/updates/manifest_fetch.h"

namespace vy {
namespace {

// A regular file once links are followed; a missing path or a folder is not one.
bool names_regular_file(const std::filesystem::path& path) {
    auto info = platform::file_info(path, true);
    return info && info->kind == platform::FileKind::regular;
}

}  // namespace

Diagnostics diagnostics_of(const LauncherConfig& config, const Result<Manifest>& manifest, std::uint32_t sac_state) {
    Diagnostics d;
    d.launcher_version = launcher_version;
    d.client_version = unknown_client_version;
    if (manifest) {
        d.client_version = manifest->version;
        d.manifest_signature_ok = true;
        if (auto exe = join_inside(std::filesystem::path(config.install_dir), manifest->launch.exe)) {
            d.exe_present = names_regular_file(*exe);
        }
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
