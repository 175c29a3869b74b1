#include "platform/linux/folder_state.h"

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
    auto held = resolve_held(key, relative);
    if (!held) return std::move(held).error();
    std::unique_lock lock(mutex);
    if (folders.size() >= most_held_folders) folders.clear();
    return folders.try_emplace(key, std::move(*held)).first->second.fd;
}

Result<std::shared_ptr<Fd>> Folder::State::parent_for_change(std::string_view relative) const {
    struct stat named {};
    if (::stat(root.c_str(), &named) != 0 || !same_file(named, root_seen)) return os_error(ESTALE);
    const std::string key = parent_of(relative);
    auto fresh = resolve_held(key, relative);
    if (!fresh) return std::move(fresh).error();
    {
        std::shared_lock lock(mutex);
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
    if (parent_of(other) == parent_of(relative)) return found;
    return parent_for_change(other);
}

Result<Folder::State::Held> Folder::State::resolve_held(const std::string& key, std::string_view relative) const {
    Opened opened = resolve(key, O_PATH | O_DIRECTORY);
    if (opened.error != 0) return failure(opened.error, relative);
    struct stat st {};
    if (::fstat(opened.fd.get(), &st) != 0) return os_error(errno);
    return Held{std::make_shared<Fd>(std::move(opened.fd)), st.st_dev, st.st_ino};
}

Result<struct stat> Folder::State::stat_name(std::string_view relative) const {
    const std::string name = name_of(relative);
    const auto stat_in = [&](int dir) -> Result<struct stat> {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
        return st;
    };
    {
        std::shared_lock lock(mutex);
        if (auto it = folders.find(parent_of(relative)); it != folders.end()) return stat_in(it->second.fd->get());
    }
    auto dir = parent(relative);
    if (!dir) return std::move(dir).error();
    return stat_in((*dir)->get());
}

void Folder::State::forget(std::string_view relative) const {
    std::unique_lock lock(mutex);
    const std::string prefix = std::string(relative) + "/";
    std::erase_if(folders, [&](const auto& item) { return item.first == relative || item.first.starts_with(prefix); });
}

Opened Folder::State::open_file(std::string_view relative, int flags, bool change) const {
    auto dir = change ? parent_for_change(relative) : parent(relative);
    if (!dir) return failed(dir.error().os_code());
    const std::string name = name_of(relative);
    Fd fd(::openat((*dir)->get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) return Opened{std::move(fd), 0};
    if (errno != ELOOP) return failed(errno);
    return resolve(relative, flags);
}

int Folder::State::refuse_outward_link(int dir, std::string_view relative) const {
    struct stat st {};
    const std::string name = name_of(relative);
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return 0;
    Opened target = resolve(relative, O_PATH);
    return target.error != 0 ? leads_out_errno : 0;
}

}  // namespace vy::platform
