/*
 * Finds the folder that holds a name and keeps its descriptor, with the device, inode and any
 * distrust of the way to it, under the folder's own path as key. Reads are answered from the
 * `folders` map, while changes resolve the path again and compare. Judgements also stand in
 * `judged_folders`, where a null value means judged with nothing held against it. One mutex guards
 * both maps and cannot be taken twice by a thread, so the helpers that lock it are called only
 * while it is free.
 */
#include "platform/linux/folder_state.h"

#include "platform/linux/trust_judgement.h"

#include <mutex>

#include <fcntl.h>
#include <unistd.h>

// The folders below a root, held for reading and found anew by their names for a change.

namespace vy::platform {
namespace {

// Descriptors of the folders reached so far, so that each folder is resolved once per opened `Folder` and
// not once per file; many folders are let go together rather than exhaust the process's descriptors.
constexpr std::size_t most_held_folders = 256;

}  // namespace

Result<std::shared_ptr<Fd>> Folder::State::parent(std::string_view relative) const {
    const std::string key = parent_of(relative);
    {
        std::shared_lock lock(mutex);
        if (auto it = folders.find(key); it != folders.end()) return it->second.fd;
    }
    // Resolved with no lock held, since resolve_held takes the mutex itself; two threads may
    // therefore resolve the same key at once.
    auto held = resolve_held(key, relative);
    if (!held) return std::move(held).error();
    std::unique_lock lock(mutex);
    // Callers still using a folder are not cut off: their shared_ptr keeps its descriptor open
    // after the map lets go.
    if (folders.size() >= most_held_folders) folders.clear();
    // When another thread stored the key first, its entry stays and is returned, and the
    // descriptor opened here is closed.
    return folders.try_emplace(key, std::move(*held)).first->second.fd;
}

Result<std::shared_ptr<Fd>> Folder::State::parent_for_change(std::string_view relative) const {
    struct stat named {};
    // The held root descriptor would go on working after the root was moved or replaced, so a
    // change is refused unless the root's path still names the folder first seen.
    if (::stat(root.c_str(), &named) != 0 || !same_file(named, root_seen)) return os_error(ESTALE);
    const std::string key = parent_of(relative);
    auto fresh = resolve_held(key, relative);
    if (!fresh) return std::move(fresh).error();
    {
        std::shared_lock lock(mutex);
        // The same device and inode mean the path still leads to the held folder, so its
        // descriptor is shared; otherwise the fresh one replaces the entry below.
        if (auto it = folders.find(key);
            it != folders.end() && it->second.dev == fresh->dev && it->second.ino == fresh->ino)
            return it->second.fd;
    }
    std::unique_lock lock(mutex);
    if (folders.size() >= most_held_folders) folders.clear();
    return folders.insert_or_assign(key, std::move(*fresh)).first->second.fd;
}

Result<std::shared_ptr<Fd>> Folder::State::parent_beside(std::string_view other, std::string_view relative,
                                                         std::shared_ptr<Fd> found) const {
    // With one parent for both names, as for "a/x" and "a/y", the folder already found serves
    // both, so the two cannot end up in different folders.
    if (parent_of(other) == parent_of(relative)) return found;
    return parent_for_change(other);
}

Result<Folder::State::Held> Folder::State::resolve_held(const std::string& key, std::string_view relative) const {
    Opened opened = resolve(key, O_PATH | O_DIRECTORY);
    // The error carries the name the caller asked for, not the folder's key.
    if (opened.error != 0) return failure(opened.error, relative);
    struct stat st {};
    if (::fstat(opened.fd.get(), &st) != 0) return os_error(errno);
    std::shared_ptr<const FolderDistrust> distrust;
    // The root was judged by whoever opened it, with the way to it.
    if (inside == Inside::judged && !key.empty()) {
        std::shared_ptr<const FolderDistrust> own;
        if (auto found = distrust_of_stat(opened.fd.get(), st, root / key))
            own = std::make_shared<const FolderDistrust>(std::move(*found));
        {
            std::unique_lock lock(mutex);
            judged_folders.insert_or_assign(key, own);
        }
        // Distrust of a folder higher up goes before the folder's own. way_to locks the mutex,
        // hence the closed block above.
        distrust = way_to(parent_of(key));
        if (!distrust) distrust = std::move(own);
    }
    return Held{std::make_shared<Fd>(std::move(opened.fd)), st.st_dev, st.st_ino, std::move(distrust)};
}

// `others_may_change` is written only when the stat succeeds and the folder is judged, so the
// caller sets its starting value.
Result<struct stat> Folder::State::stat_name(std::string_view relative, bool* others_may_change) const {
    const std::string name = name_of(relative);
    const auto stat_in = [&](int dir, const std::shared_ptr<const FolderDistrust>& way) -> Result<struct stat> {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
        if (others_may_change != nullptr && inside == Inside::judged)
            *others_may_change = way || others_may_change_entry(dir, name, st, player);
        return st;
    };
    {
        // The lock is kept through the stat, so the entry cannot be cleared or forgotten while its
        // descriptor is in use.
        std::shared_lock lock(mutex);
        if (auto it = folders.find(parent_of(relative)); it != folders.end())
            return stat_in(it->second.fd->get(), it->second.distrust);
    }
    auto dir = parent(relative);
    if (!dir) return std::move(dir).error();
    return stat_in((*dir)->get(), way_to(parent_of(relative)));
}

std::shared_ptr<const FolderDistrust> Folder::State::folder_judgement(const std::string& key) const {
    {
        std::shared_lock lock(mutex);
        if (auto it = judged_folders.find(key); it != judged_folders.end()) return it->second;
    }
    Opened opened = resolve(key, O_PATH | O_DIRECTORY);
    std::shared_ptr<const FolderDistrust> own;
    // A folder that cannot be reached holds nothing to read; the open that needs it says why.
    if (opened.error != 0) return own;
    // Only a folder that was reached gets an entry; a failed resolve is tried again on the next
    // call.
    if (auto found = distrust_of_open(opened.fd.get(), root / key))
        own = std::make_shared<const FolderDistrust>(std::move(*found));
    std::unique_lock lock(mutex);
    return judged_folders.try_emplace(key, std::move(own)).first->second;
}

std::shared_ptr<const FolderDistrust> Folder::State::way_to(const std::string& key) const {
    if (inside == Inside::as_is) return nullptr;
    std::shared_ptr<const FolderDistrust> found;
    std::string walked;
    // Judges from the top down: "a/b/c" is taken as "a", "a/b", "a/b/c", and after the first
    // distrust the rest are not judged. An empty key gives null.
    each_component(key, [&](std::string_view c) {
        if (!walked.empty()) walked += '/';
        walked += c;
        if (!found) found = folder_judgement(walked);
    });
    return found;
}

Result<void> Folder::State::judge_opened(std::string_view relative, int fd, const struct stat& st) const {
    if (inside == Inside::as_is) return ok();
    // The way is asked first: a file that is the player's own is still refused when a folder above
    // it is distrusted.
    if (auto way = way_to(parent_of(relative))) return others_can_change(*way);
    if (plainly_the_players(st, player)) return ok();
    if (auto distrust = distrust_of_stat(fd, st, root / std::string(relative))) return others_can_change(*distrust);
    return ok();
}

Result<void> Folder::State::mend_way(const std::string& key) const {
    if (inside == Inside::as_is || !way_to(key)) return ok();
    std::string walked;
    for (const auto& c : components_of(key)) {
        walked += walked.empty() ? c : "/" + c;
        const auto own = folder_judgement(walked);
        if (!own) continue;
        if (own->cause == FolderDistrust::Cause::other_owner) return others_can_change(*own);
        // Opened for the change beneath the root: a folder's mode and ACL are its owner's to set.
        Opened folder = resolve(walked, O_RDONLY | O_DIRECTORY);
        if (folder.error != 0) return failure(folder.error, walked);
        struct stat st {};
        if (::fstat(folder.fd.get(), &st) != 0) return os_error(errno);
        // Only the write bits of group and others are taken away: 0775 becomes 0755, and 01777
        // becomes 01755.
        if (int e = keep_to_owner(folder.fd.get(), st.st_mode & 07777 & ~mode_t{S_IWGRP | S_IWOTH}))
            return Error(others_can_change(*own).display(), os_error(e));
        // Judged anew, with every folder held below it.
        forget(walked);
        if (auto still = folder_judgement(walked)) return others_can_change(*still);
    }
    return ok();
}

void Folder::State::forget(std::string_view relative) const {
    std::unique_lock lock(mutex);
    // The slash keeps siblings out: forgetting "a/b" drops "a/b" and "a/b/c" but not "a/bc".
    const std::string prefix = std::string(relative) + "/";
    const auto below = [&](const auto& item) { return item.first == relative || item.first.starts_with(prefix); };
    std::erase_if(folders, below);
    std::erase_if(judged_folders, below);
}

Opened Folder::State::open_file(std::string_view relative, int flags, bool change) const {
    auto dir = change ? parent_for_change(relative) : parent(relative);
    if (!dir) return failed(dir.error().os_code());
    const std::string name = name_of(relative);
    // No mode is passed, so `flags` must not ask for creation.
    Fd fd(::openat((*dir)->get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) return Opened{std::move(fd), 0};
    // ELOOP here means the last name is a link; it is resolved again from the root, which follows
    // it only while it stays beneath.
    if (errno != ELOOP) return failed(errno);
    return resolve(relative, flags);
}

int Folder::State::refuse_outward_link(int dir, std::string_view relative) const {
    struct stat st {};
    const std::string name = name_of(relative);
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return 0;
    Opened target = resolve(relative, O_PATH);
    // Any failure to reach the target counts, so a link to nothing is refused as well; a missing
    // name or a plain file gives 0.
    return target.error != 0 ? leads_out_errno : 0;
}

}  // namespace vy::platform
