#pragma once
// The walk that judges the way to a folder and holds what it judged (folder_trust.cpp), for the folder opened
// from its end (folder_access.cpp).

#include "platform/file_ops.h"
#include "platform/folder_trust.h"
#include "platform/linux/fd_io.h"

#include <filesystem>
#include <optional>

namespace vy::platform {

// Where the walk to a folder ended: the folder itself, held since it was judged; or why it is refused; or the
// errno that stopped the walk (ENOENT for a folder not there and not to be made).
struct WalkEnd {
    Fd folder;
    std::optional<FolderDistrust> distrust;
    int error = 0;
};

// The walk of distrusted_folder_on_way, from the root down through held descriptors, each link resolved here.
// With `missing` made, a folder not there is made in the last one held (with `access`'s mode, as
// create_folder_tree makes it) and judged as it was opened.
WalkEnd walk_to_folder(const std::filesystem::path& path, MissingFolders missing, FolderAccess access);

}  // namespace vy::platform
