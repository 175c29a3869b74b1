#pragma once
// What the pieces of platform::Folder share on this system: the held root and folders (resolution beneath the
// root in folder_resolution.cpp, the folders held for reading and found anew for a change in folder_held.cpp)
// and the naming and placing of the launcher's own files (folder_naming.cpp), which the operations of
// folder_access.cpp are made of.

#include "platform/folder_access.h"
#include "platform/folder_trust.h"
#include "platform/linux/fd_io.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace vy::platform {

// A descriptor, or the errno that kept it from being opened.
struct Opened {
    Fd fd;
    int error = 0;
};

inline Opened failed(int code) { return Opened{Fd(), code}; }

// Calls `take` with each name between the separators of `path`, empty ones left out.
template <class Take>
void each_component(std::string_view path, Take&& take) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) take(path.substr(start, end - start));
        start = end + 1;
    }
}

inline std::vector<std::string> components_of(std::string_view path) {
    std::vector<std::string> parts;
    each_component(path, [&](std::string_view c) { parts.emplace_back(c); });
    return parts;
}

inline std::string parent_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(relative.substr(0, slash));
}

inline std::string name_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
}

// The refusal of `relative` when it leads out of the folder; any other errno as the system says it.
inline Error failure(int code, std::string_view relative) {
    if (code == leads_out_errno) return leads_out(relative);
    return os_error(code);
}

inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads and writes on `fd` wait again, once what was opened without waiting is known to be a regular file.
void clear_nonblocking(int fd);

struct Folder::State {
    std::filesystem::path root;
    // Where the root lies, as resolved and as it was given (absolute): an absolute link inside that names
    // either stays inside (a folder on a second disk reached through a link of the player's).
    std::string real_root;
    std::string given_root;
    Fd root_fd;
    struct stat root_seen {};  // the root's identity when it was opened
    mutable std::shared_mutex mutex;
    // A folder held, with its identity, so that a change that finds the same folder again leaves the map as it is.
    struct Held {
        std::shared_ptr<Fd> fd;
        dev_t dev = 0;
        ino_t ino = 0;
        // With `inside` judged: the first folder from the root down to this one that others may change.
        std::shared_ptr<const FolderDistrust> distrust;
    };
    mutable std::unordered_map<std::string, Held> folders;
    LinkAtName link_at_name = LinkAtName::replaced;
    Inside inside = Inside::as_is;
    uid_t player = 0;  // the effective user that opened the folder
    // Each folder's own judgement (null: the player's), kept while the Folder lives: a trusted folder stays so,
    // since only the player or root may change its mode or ACL.
    mutable std::unordered_map<std::string, std::shared_ptr<const FolderDistrust>> judged_folders;

    // Resolution (folder_resolution.cpp).

    // `relative` resolved beneath the root with `flags` (O_NOFOLLOW in them keeps a link in the last place
    // from being followed): openat2 where the kernel has it, else one component at a time.
    Opened resolve(std::string_view relative, int flags, mode_t mode = 0) const;
    // The walk: each folder opened below the last with O_NOFOLLOW | O_DIRECTORY, each link read and its
    // target taken apart here, so that no step can leave the root.
    Opened walk(std::string_view relative, int flags, mode_t mode) const;

    // Held folders (folder_held.cpp).

    // The folder that holds `relative`'s last component, resolved once and kept.
    Result<std::shared_ptr<Fd>> parent(std::string_view relative) const;
    // The folder that holds `relative`'s last component for a change in it: found by its name anew (the held
    // one may have been moved aside and replaced), the root checked against its own name, and held from now.
    // The map is written only when the folder found is another than the one held: a verification reads it
    // under the shared lock for every file.
    Result<std::shared_ptr<Fd>> parent_for_change(std::string_view relative) const;
    // The folder of `other` for a change, where `found` is the one just found for `relative`: the same
    // descriptor when both lie in one folder (one lookup for the two), else found anew on its own.
    Result<std::shared_ptr<Fd>> parent_beside(std::string_view other, std::string_view relative,
                                              std::shared_ptr<Fd> found) const;
    // The folder `key` resolved beneath the root, with its identity; refusals name `relative`.
    Result<Held> resolve_held(const std::string& key, std::string_view relative) const;
    // What `relative`'s last component is, itself (a link not followed), read in its held folder. A folder
    // already held is used under the shared lock, with no count taken on its descriptor: a check reads this
    // for every file on every thread, and each count taken would be one more write they all share. With
    // `inside` judged, `others_may_change` (when given) tells whether others may change the thing or a folder
    // on the way to it.
    Result<struct stat> stat_name(std::string_view relative, bool* others_may_change = nullptr) const;

    // Judgement inside (folder_held.cpp); each is nothing but ok with `inside` as_is.

    // The first folder from the root down to `key` (itself included) that others may change; null when none.
    std::shared_ptr<const FolderDistrust> way_to(const std::string& key) const;
    // The folder `key`'s own judgement, from the cache or judged now by a descriptor opened beneath the root.
    std::shared_ptr<const FolderDistrust> folder_judgement(const std::string& key) const;
    // The file `relative`, opened as `fd` and read as `st`, refused when others may change it or a folder on its
    // way.
    Result<void> judge_opened(std::string_view relative, int fd, const struct stat& st) const;
    // Every folder from the root down to `key` left to the player alone: one others may write loses their
    // write (mode and ACL), one owned by another user is refused.
    Result<void> mend_way(const std::string& key) const;
    // Forgets the held folders at and below `relative`, when they are removed or replaced.
    void forget(std::string_view relative) const;
    // A file opened beneath the root: through its held folder first (found anew for a change), the whole
    // path again when the last component is a link (which may lead elsewhere inside).
    Opened open_file(std::string_view relative, int flags, bool change = false) const;
    // A link at `relative` that leads out of the folder (or names nothing) is not to be moved or removed:
    // it is the player's, and what it points at is not the launcher's to judge.
    int refuse_outward_link(int dir, std::string_view relative) const;
    // The same for a file's final name where the folder keeps a link out there (the game folder); 0 in the
    // launcher's own folders, where the file takes the link's place.
    int refuse_link_at_name(int dir, std::string_view relative) const {
        return link_at_name == LinkAtName::refused ? refuse_outward_link(dir, relative) : 0;
    }
};

// Naming and placing (folder_naming.cpp).

// What a writer asks of its temporary's name.
struct Folder::Asked {
    bool keep = false;    // a regular file there with one name is the writer's own, to resume
    bool append = false;  // a log, written at its end and shared by its writers
    FileAccess access = FileAccess::shared;
    bool seam = true;  // the test seam is asked about the creation (a copy answers to it as a copy)
    // How long another writer that holds the name is waited for before EBUSY.
    std::chrono::milliseconds wait = std::chrono::seconds(5);
};
// A file the launcher writes whole waits for another writer of it that long: the other's flush may be slow.
inline constexpr std::chrono::milliseconds whole_file_wait = std::chrono::minutes(2);

// The open file `fd`, named `from` in `from_dir` by its writer, given the name `to` in `to_dir` (over what lies
// there with `replace`); 0 or the errno.
int place_file(int fd, int from_dir, const char* from, int to_dir, const char* to, bool replace,
               const std::filesystem::path& final_path);
// The folder `dir`'s own entries (a descriptor of any kind) to the disk; 0 or the errno.
int flush_entries(int dir);
// The folder `dir` to the disk after a name went from it, unless `flush` leaves that to the batch; the seam is
// asked with the folder's path `seen_as`.
Result<void> flush_after_removal(int dir, Flush flush, const std::filesystem::path& seen_as);
// The folder `dir` (a descriptor of any kind) to the disk, and the folder above it, which holds its entry when it
// was made for the file just placed; 0 or the errno of the folder's own flush.
int flush_names(int dir);
// The writer's file open as `fd` removed from `dir` while `relative` names it there.
void discard_at(int dir, int fd, std::string_view relative);

}  // namespace vy::platform
