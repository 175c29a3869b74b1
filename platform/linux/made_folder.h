#pragma once
// The making of one folder, shared by the folder tree and the walk that judges a way: one place decides the
// mode a made folder gets and what is taken for the one made.

#include "platform/file_ops.h"
#include "platform/linux/fd_io.h"

#include <string>

#include <sys/types.h>

namespace vy::platform {

inline mode_t folder_mode(FolderAccess access) { return access == FolderAccess::owner_only ? 0700 : 0755; }

// `name` made in the folder `at` and opened: with `made` the folder this call made, given exactly `mode` (the
// mask may have taken bits away), opened without following a link and refused with EEXIST unless the player
// owns it; else (unless `must_be_new`) what already lay there, links followed. 0 or the errno.
int make_folder_in(int at, const std::string& name, mode_t mode, bool must_be_new, Fd& opened, bool& made);

}  // namespace vy::platform
