#pragma once
// Whether a folder can be changed by someone besides the player. Whatever lies in a folder that another user can
// change is theirs to swap, however carefully the launcher opens it: a game folder is used only when nobody but
// the player (the process's effective user) and root can change it or any folder on the way to it.

#include <filesystem>
#include <functional>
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

// What the walk to a folder does with folders on the way that are not there: a road that only reads stops and
// finds nothing; a road that installs makes each one in the folder it holds above it.
enum class MissingFolders { absent, made };

// The first place on the way to `path` (made absolute), from the root down and through every link on the way
// (each link resolved here, so its own folder is on the way too), that someone besides the player and root may
// change: a folder or link owned by another user, a folder others may write without the sticky bit, or `path`
// itself when others may write it at all (a name still to be made in it would be theirs to take first). Group
// write counts as others' unless the group is the player's own (named as the player and holding nobody else).
// Folders that are not there yet are the launcher's to make: the walk stops at the first missing one. Nothing
// when the way is the player's, or when the walk cannot go on (the open that follows says why). Each folder is
// judged from the descriptor the walk holds, never by its path again.
std::optional<FolderDistrust> distrusted_folder_on_way(const std::filesystem::path& path);
// (The folder itself is opened by the same walk: Folder::open_judged, platform/folder_access.h.)

// Test seam: called with the path given each time a walk to it has ended, whatever it found, before that is
// used; a test can put something else at the name there. Pass an empty function to remove it.
void set_walk_end_hook(std::function<void(const std::filesystem::path&)> hook);

// Whether someone besides the player and root may change the file or folder open at `fd` (any descriptor, one
// opened with O_PATH too), reached as `where`: owned by another user, or writable by anyone else through its mode
// or a named user or group entry of its access ACL that the ACL's mask lets write. With `sticky_exempts`, a
// folder others may write is still the player's when it has the sticky bit (only a name's owner may rename or
// remove it there): true for folders on the way to a place, never for the place itself or anything in it. A
// descriptor that cannot be read is refused as others' write: nothing unknown is trusted.
std::optional<FolderDistrust> distrust_of_open(int fd, const std::filesystem::path& where, bool sticky_exempts = false);

}  // namespace vy::platform
