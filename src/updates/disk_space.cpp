/*
 * Finds the disk that holds the install folder and reports its free and total bytes. The
 * configured path is first turned into a target to look up, the target is matched against the
 * mount points, and the winner's usage is queried. No match and a failed query both end as a
 * default DiskSpace, so get_disk_space returns no error of its own.
 */
#include "src/updates/disk_space.h"

#include "platform/disks.h"

#include <system_error>

namespace vy {
namespace fs = std::filesystem;

namespace {

// A path's components without the empty one a trailing separator leaves.
std::vector<fs::path> components_of(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        // "/games/" iterates as "/", "games" and an empty part; kept, that last part would stop
        // the mount point from matching "/games/vy".
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

bool begins_with(const std::vector<fs::path>& target, const std::vector<fs::path>& prefix) {
    if (prefix.size() > target.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Whole components are compared, so "/mnt/game" does not match "/mnt/games/vy".
        if (target[i] != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::size_t> matching_disk(const std::vector<std::string>& mount_points, const fs::path& target) {
    const std::vector<fs::path> target_parts = components_of(target);
    std::optional<std::size_t> taken;
    for (std::size_t i = 0; i < mount_points.size(); ++i) {
        const std::string& point = mount_points[i];
        if (point.empty() || !begins_with(target_parts, components_of(fs::path(point)))) continue;
        // For "/home/u/vy", "/home" replaces "/" as the longer text. The strict comparison keeps
        // the earlier of two equals.
        if (!taken || point.size() > mount_points[*taken].size()) taken = i;
    }
    return taken;
}

fs::path disk_space_target(const fs::path& path) {
    std::error_code ec;
    if (const fs::file_status status = fs::status(path, ec); !ec && fs::exists(status)) return path;
    // Goes up one level only, without checking that the parent exists. A bare name such as "vy"
    // has no parent and falls to the root folder.
    if (path.has_parent_path()) return path.parent_path();
    return platform::system_root_folder();
}

DiskSpace disk_space(const fs::path& install_dir) {
    const std::vector<std::string> points = platform::disk_mount_points();
    const auto taken = matching_disk(points, disk_space_target(install_dir));
    if (!taken) return DiskSpace{};
    const auto usage = platform::disk_usage(points[*taken]);
    if (!usage) return DiskSpace{};
    return DiskSpace{usage->free_bytes, usage->total_bytes};
}

Result<DiskSpace> get_disk_space(Configuration& configuration) {
    const fs::path install_dir(
        configuration.launcher_config.with([](const LauncherConfig& c) { return c.install_dir; }));
    return disk_space(install_dir);
}

}  // namespace vy
