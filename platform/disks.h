#pragma once
// The system's disks as the free-space report needs them: where each is mounted, and its size and free
// space. The list is read afresh on every call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy::platform {

// The mount points in the system's order (the mount table here), escapes of blanks and the like decoded.
std::vector<std::string> disk_mount_points();
// The mount table's mount-point fields from its text: the second field of each line, octal escapes decoded.
std::vector<std::string> parse_mount_points(std::string_view table);

struct DiskUsage {
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0;  // what an ordinary user may still write
};
// Nothing when the disk cannot be asked.
std::optional<DiskUsage> disk_usage(const std::filesystem::path& mount_point);

// The folder the report falls back to when neither the path nor its parent can be used.
std::filesystem::path system_root_folder();

}  // namespace vy::platform
