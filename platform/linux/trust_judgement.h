#pragma once
// The judgement of folder_trust.h for what this layer already holds open and has read, and the one way a file
// or folder the launcher makes or mends is left to its owner alone.

#include "platform/folder_trust.h"
#include "records/error.h"

#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace vy::platform {

// `distrust_of_open` with the reading `st` of `fd` already made; never sticky-exempt (a place and what is in it).
std::optional<FolderDistrust> distrust_of_stat(int fd, const struct stat& st, const std::filesystem::path& where);
// The common case, settled by a reading alone: the player's (`player`, the effective user the folder was opened
// by) or root's, and no write for the group or others.
inline bool plainly_the_players(const struct stat& st, uid_t player) {
    return (st.st_uid == player || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
// Whether others may change the name `name` in the folder `dir`, read as `st` without following it: settled
// from `st` where the mode settles it (for `player`, the effective user the folder was opened by), the name
// opened (never followed) only where a group may write and the ACL is to be read.
bool others_may_change_entry(int dir, const std::string& name, const struct stat& st, uid_t player);
// The refusal of what `distrust` names, in the player's words, of kind others_can_change.
Error others_can_change(const FolderDistrust& distrust);
// What `fd` holds given exactly `mode`, its access ACL (and a folder's default ACL) dropped: whatever a folder's
// default ACL or the process's mask made of a new one, and whatever others were let do to an old one. 0 or the
// errno.
int keep_to_owner(int fd, mode_t mode);

}  // namespace vy::platform
