#pragma once
// Whether a folder can be changed by someone besides the player. Whatever lies in a folder that another user can
// change is theirs to swap, however carefully the launcher opens it: a game folder is used only when nobody but
// the player (the process's effective user) and root can change it or any folder on the way to it.

#include <filesystem>
#include <optional>
#include <string>

namespace vy::platform {

struct FolderDistrust {
    enum class Cause {
        other_owner,   // owned by another user
        others_write,  // others may add, rename or remove names in it
    };
    Cause cause = Cause::other_owner;
    // The folder (or link) found, by the way it was reached, links resolved.
    std::filesystem::path folder;
    // With `other_owner`: the owner's user name, or its number where the system knows no name.
    std::string owner;
};

// The first place on the way to `path` (made absolute), from the root down and through every link on the way
// (each link resolved here, so its own folder is on the way too), that someone besides the player and root may
// change: a folder or link owned by another user, a folder others may write without the sticky bit, or `path`
// itself when others may write it at all (a name still to be made in it would be theirs to take first). Group
// write counts as others' unless the group is the player's own (named as the player and holding nobody else).
// Folders that are not there yet are the launcher's to make: the walk stops at the first missing one. Nothing
// when the way is the player's, or when the walk cannot go on (the open that follows says why). Each folder is
// judged from the descriptor the walk holds, never by its path again.
std::optional<FolderDistrust> distrusted_folder_on_way(const std::filesystem::path& path);

}  // namespace vy::platform
