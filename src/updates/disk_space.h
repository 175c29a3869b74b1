#pragma once
// Free and total space of the disk that holds the game folder, for the page's install screen.

#include "records/command_results.h"
#include "records/error.h"
#include "src/core/configuration.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vy {

// The disk whose mount point begins `target` component by component, the longest mount point text winning
// and the first among equals; an empty mount point never matches. Nothing when none does.
std::optional<std::size_t> matching_disk(const std::vector<std::string>& mount_points,
                                         const std::filesystem::path& target);

// What the report looks at: the path when it exists (links followed), else its parent, else the system's
// root folder. Neither made absolute nor resolved.
std::filesystem::path disk_space_target(const std::filesystem::path& path);

// Blocking: the disk of `install_dir`; 0 and 0 when no disk matches.
DiskSpace disk_space(const std::filesystem::path& install_dir);

Result<DiskSpace> get_disk_space(Configuration& configuration);

}  // namespace vy
