#include "platform/folder_access.h"

#include "platform/linux/fd_io.h"
#include "platform/linux/stat_info.h"
#include "platform/regular_file.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vy::platform {
namespace fs = std::filesystem;

namespace {

// A descriptor, or the errno that kept it from being opened.
struct Opened {
    Fd fd;
    int error = 0;
};

Opened failed(int code) { return Opened{Fd(), code}; }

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

std::vector<std::string> components_of(std::string_view path) {
    std::vector<std::string> parts;
    each_component(path, [&](std::string_view c) { parts.emplace_back(c); });
    return parts;
}

std::string parent_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(relative.substr(0, slash));
}

std::string name_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
}

// Whether the kernel offers openat2; learnt at the first call (or set by the test seam).
std::atomic<bool> openat2_missing{false};
std::atomic<bool> walk_only{false};

// The refusal of `relative` when it leads out of the folder; any other errno as the system says it.
Error failure(int code, std::string_view relative) {
    if (code == leads_out_errno) return leads_out(relative);
    return os_error(code);
}

// Descriptors of the folders reached so far, so that each folder is resolved once per opened `Folder` and
// not once per file; many folders are let go together rather than exhaust the process's descriptors.
constexpr std::size_t most_held_folders = 256;

// Whether the absolute `target` names `root` or a place below it.
bool lies_below(std::string_view target, std::string_view root) {
    return !root.empty() && target.starts_with(root) &&
           (target.size() == root.size() || target[root.size()] == '/' || root == "/");
}

// The mode a file written anew is made with, whatever the process's mask.
mode_t mode_of(FileAccess access) {
    switch (access) {
        case FileAccess::owner_only: return 0600;
        case FileAccess::runnable: return 0755;
        case FileAccess::shared: break;
    }
    return 0644;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Reads and writes on `fd` wait again, once what was opened without waiting is known to be a regular file.
void clear_nonblocking(int fd) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) (void)::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
}

}  // namespace

struct Folder::State {
    fs::path root;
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
    };
    mutable std::unordered_map<std::string, Held> folders;

    // `relative` resolved beneath the root with `flags` (O_NOFOLLOW in them keeps a link in the last place
    // from being followed): openat2 where the kernel has it, else one component at a time.
    Opened resolve(std::string_view relative, int flags, mode_t mode = 0) const {
        if (relative.empty()) {
            Fd here(::openat(root_fd.get(), ".", (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_CLOEXEC));
            if (here.get() < 0) return failed(errno);
            return Opened{std::move(here), 0};
        }
        if (!openat2_missing.load(std::memory_order_relaxed) && !walk_only.load(std::memory_order_relaxed)) {
            struct open_how how {};
            how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
            how.mode = (flags & O_CREAT) ? mode : 0;
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
            const std::string text(relative);
            for (;;) {
                const long fd = ::syscall(SYS_openat2, root_fd.get(), text.c_str(), &how, sizeof how);
                if (fd >= 0) return Opened{Fd(static_cast<int>(fd)), 0};
                if (errno == EINTR || errno == EAGAIN) continue;
                break;
            }
            if (errno == ENOSYS || errno == EPERM) {
                // No openat2 here (or a filter forbids it): the walk below does the same.
                openat2_missing.store(true, std::memory_order_relaxed);
            } else if (errno != EXDEV && errno != EINVAL && errno != E2BIG) {
                return failed(errno);
            }
            // EXDEV: out of the folder, or through an absolute link that the walk may find inside.
        }
        return walk(relative, flags, mode);
    }

    // The walk: each folder opened below the last with O_NOFOLLOW | O_DIRECTORY, each link read and its
    // target taken apart here, so that no step can leave the root.
    Opened walk(std::string_view relative, int flags, mode_t mode) const {
        std::deque<std::string> rest;
        for (auto& c : components_of(relative)) rest.push_back(std::move(c));
        const bool follow_last = (flags & O_NOFOLLOW) == 0;
        std::vector<Fd> stack;  // the folders below the root that the walk stands in
        auto current = [&] { return stack.empty() ? root_fd.get() : stack.back().get(); };
        int links = 0;
        // Replaces what is left by the link's target followed by it; false when the target leads out.
        auto expand = [&](const std::string& name, int& error) {
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(current(), name.c_str(), target, sizeof target - 1);
            if (n < 0) {
                error = errno == EINVAL ? ELOOP : errno;
                return false;
            }
            if (++links > 40) {
                error = ELOOP;
                return false;
            }
            std::string_view text(target, static_cast<std::size_t>(n));
            if (text.starts_with('/')) {
                // Absolute: only a target below the root's own place stays inside. What follows the root's
                // name is walked beneath the root's descriptor, whatever that name names by now.
                if (lies_below(text, real_root)) {
                    text.remove_prefix(real_root.size());
                } else if (lies_below(text, given_root)) {
                    text.remove_prefix(given_root.size());
                } else {
                    error = leads_out_errno;
                    return false;
                }
                stack.clear();
            }
            auto parts = components_of(text);
            rest.insert(rest.begin(), parts.begin(), parts.end());
            return true;
        };
        while (!rest.empty()) {
            std::string c = std::move(rest.front());
            rest.pop_front();
            if (c == ".") continue;
            if (c == "..") {
                if (stack.empty()) return failed(leads_out_errno);
                stack.pop_back();
                continue;
            }
            const bool last = rest.empty();
            if (!last) {
                Fd next(::openat(current(), c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (next.get() >= 0) {
                    stack.push_back(std::move(next));
                    continue;
                }
                const int error = errno;
                if (error != ENOTDIR && error != ELOOP) return failed(error);
                int link_error = 0;
                if (!expand(c, link_error))
                    return failed(link_error == ELOOP && error == ENOTDIR ? ENOTDIR : link_error);
                continue;
            }
            Fd opened(::openat(current(), c.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
            const int error = opened.get() >= 0 ? 0 : errno;
            // A link shows as ELOOP, as ENOTDIR when a folder was asked for, or opened itself with O_PATH.
            bool is_link = error == ELOOP;
            struct stat st {};
            if (opened.get() >= 0 && (flags & O_PATH) != 0 && follow_last) {
                is_link = ::fstat(opened.get(), &st) == 0 && S_ISLNK(st.st_mode);
            } else if (error == ENOTDIR) {
                is_link = ::fstatat(current(), c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            }
            if (!follow_last || !is_link) {
                if (error != 0) return failed(error);
                return Opened{std::move(opened), 0};
            }
            int link_error = 0;
            if (!expand(c, link_error)) return failed(link_error);
        }
        // The path named a folder reached through ".." or a link: open it as asked.
        Fd here(::openat(current(), ".", (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_CLOEXEC));
        if (here.get() < 0) return failed(errno);
        return Opened{std::move(here), 0};
    }

    // The folder that holds `relative`'s last component, resolved once and kept.
    Result<std::shared_ptr<Fd>> parent(std::string_view relative) const {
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

    // The folder that holds `relative`'s last component for a change in it: found by its name anew (the held
    // one may have been moved aside and replaced), the root checked against its own name, and held from now.
    // The map is written only when the folder found is another than the one held: a verification reads it
    // under the shared lock for every file.
    Result<std::shared_ptr<Fd>> parent_for_change(std::string_view relative) const {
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

    // The folder of `other` for a change, where `found` is the one just found for `relative`: the same
    // descriptor when both lie in one folder (one lookup for the two), else found anew on its own.
    Result<std::shared_ptr<Fd>> parent_beside(std::string_view other, std::string_view relative,
                                              std::shared_ptr<Fd> found) const {
        if (parent_of(other) == parent_of(relative)) return found;
        return parent_for_change(other);
    }

    // The folder `key` resolved beneath the root, with its identity; refusals name `relative`.
    Result<Held> resolve_held(const std::string& key, std::string_view relative) const {
        Opened opened = resolve(key, O_PATH | O_DIRECTORY);
        if (opened.error != 0) return failure(opened.error, relative);
        struct stat st {};
        if (::fstat(opened.fd.get(), &st) != 0) return os_error(errno);
        return Held{std::make_shared<Fd>(std::move(opened.fd)), st.st_dev, st.st_ino};
    }

    // What `relative`'s last component is, itself (a link not followed), read in its held folder. A folder
    // already held is used under the shared lock, with no count taken on its descriptor: a check reads this
    // for every file on every thread, and each count taken would be one more write they all share.
    Result<struct stat> stat_name(std::string_view relative) const {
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

    // Forgets the held folders at and below `relative`, when they are removed or replaced.
    void forget(std::string_view relative) const {
        std::unique_lock lock(mutex);
        const std::string prefix = std::string(relative) + "/";
        std::erase_if(folders,
                      [&](const auto& item) { return item.first == relative || item.first.starts_with(prefix); });
    }

    // A file opened beneath the root: through its held folder first (found anew for a change), the whole
    // path again when the last component is a link (which may lead elsewhere inside).
    Opened open_file(std::string_view relative, int flags, bool change = false) const {
        auto dir = change ? parent_for_change(relative) : parent(relative);
        if (!dir) return failed(dir.error().os_code());
        const std::string name = name_of(relative);
        Fd fd(::openat((*dir)->get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() >= 0) return Opened{std::move(fd), 0};
        if (errno != ELOOP) return failed(errno);
        return resolve(relative, flags);
    }

    // A link at `relative` that leads out of the folder (or names nothing) is not to be moved or removed:
    // it is the player's, and what it points at is not the launcher's to judge.
    int refuse_outward_link(int dir, std::string_view relative) const {
        struct stat st {};
        const std::string name = name_of(relative);
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return 0;
        Opened target = resolve(relative, O_PATH);
        return target.error != 0 ? leads_out_errno : 0;
    }
};

void resolve_by_walk_only(bool on) { walk_only.store(on); }

// The path is the whole text of the refusal's source, an error of its own with no source: a wrap around the
// refusal has the refusal itself as its source, and names no path.
Error leads_out(std::string_view relative) {
    return Error(os_error_text(leads_out_errno), Error(std::string(relative)))
        .with_kind(ErrorKind::leads_out)
        .with_os_code(leads_out_errno);
}

std::optional<std::string> led_out_path(const Error& error) {
    const Error* path = error.source();
    if (error.kind() != ErrorKind::leads_out || path == nullptr || path->source() != nullptr) return std::nullopt;
    return path->display();
}

Result<Folder> Folder::open(const fs::path& root) {
    Fd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return os_error(errno);
    auto state = std::make_shared<State>();
    state->root = root;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
    char real[PATH_MAX];
    const ssize_t n = ::readlink(proc.c_str(), real, sizeof real - 1);
    if (n > 0) state->real_root.assign(real, static_cast<std::size_t>(n));
    std::error_code ec;
    std::string given = fs::absolute(root, ec).lexically_normal().native();
    while (given.size() > 1 && given.ends_with('/')) given.pop_back();
    if (!ec) state->given_root = std::move(given);
    if (::fstat(fd.get(), &state->root_seen) != 0) return os_error(errno);
    state->root_fd = std::move(fd);
    return Folder(std::move(state));
}

const fs::path& Folder::root() const { return state_->root; }

fs::path Folder::joined(std::string_view relative) const {
    // As `/=` would join them, in one piece: a verification joins a path for every file it looks at.
    std::string text = state_->root.native();
    each_component(relative, [&](std::string_view c) {
        if (!text.empty() && text.back() != '/') text += '/';
        text += c;
    });
    return fs::path(std::move(text));
}

Result<FileInfo> Folder::info(std::string_view relative, bool follow_links) const {
    auto seen = state_->stat_name(relative);
    if (!seen) return std::move(seen).error();
    struct stat st = *seen;
    if (follow_links && S_ISLNK(st.st_mode)) {
        Opened target = state_->resolve(relative, O_PATH);
        if (target.error != 0) return failure(target.error, relative);
        if (::fstat(target.fd.get(), &st) != 0) return os_error(errno);
    }
    return info_of(st);
}

Result<std::string> Folder::read(std::string_view relative, std::uint64_t max_bytes) const {
    // O_NONBLOCK: a pipe put in a file's place must not hang the open; it is refused by its kind.
    Opened opened = state_->open_file(relative, O_RDONLY | O_NONBLOCK);
    if (opened.error != 0) return failure(opened.error, relative);
    if (int e = injected_fault(FileOp::read, joined(relative))) return os_error(e);
    return read_regular_descriptor(opened.fd.get(), max_bytes);
}

Result<StreamFile> Folder::open_reading(std::string_view relative) const {
    Opened opened = state_->open_file(relative, O_RDONLY | O_NONBLOCK);
    if (opened.error != 0) return failure(opened.error, relative);
    if (int e = injected_fault(FileOp::read, joined(relative))) return os_error(e);
    struct stat st {};
    if (::fstat(opened.fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return not_regular_file(S_ISDIR(st.st_mode));
    clear_nonblocking(opened.fd.get());
    return StreamFile(opened.fd.release(), joined(relative));
}

Result<StreamFile> Folder::open_temporary(std::string_view relative, bool keep) const {
    return create_temporary(relative, keep, false, FileAccess::shared, true);
}

Result<StreamFile> Folder::open_appending(std::string_view relative) const {
    // A log line never fails a step: the seam is not asked.
    return create_temporary(relative, true, true, FileAccess::shared, false);
}

namespace {

// Within the process one writer at a time looks at a temporary's name and creates, keeps or removes what lies
// there: so no writer removes a file another has just made there and not yet claimed, nor a fresh file that took
// the place of the thing both found unfit. Between processes the claim (below) keeps a temporary another writer
// holds open from being taken.
std::mutex naming_mutex;

// How long a writer waits for another that holds the temporary it wants, before it refuses with EBUSY.
constexpr auto held_temporary_wait = std::chrono::seconds(5);
// How often a name that changes under the writer is looked at again before it gives up.
constexpr int most_name_changes = 8;

// Claims the open file for its writer, for as long as it is open (an exclusive lock other writers test):
// false while another writer holds it. A file system without locks claims nothing and refuses nobody.
bool claim(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno != EWOULDBLOCK;
    }
    return true;
}

// Whether `name` in `dir` is, itself, the file described by `held`.
bool names(int dir, const char* name, const struct stat& held) {
    struct stat named {};
    return ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, held);
}

// `name` removed only while it names the thing described by `judged`; the caller holds naming_mutex.
void remove_named(int dir, const char* name, const struct stat& judged) {
    if (names(dir, name, judged)) (void)::unlinkat(dir, name, 0);
}

void remove_if_named(int dir, const char* name, const struct stat& judged) {
    std::lock_guard lock(naming_mutex);
    remove_named(dir, name, judged);
}

// renameat2's flags; the C library may not name the call.
constexpr unsigned rename_keeping_target = 1;  // RENAME_NOREPLACE
constexpr unsigned rename_exchanging = 2;      // RENAME_EXCHANGE

int rename_without_replacing(int from_dir, const char* from, int to_dir, const char* to) {
    if (::syscall(SYS_renameat2, from_dir, from, to_dir, to, rename_keeping_target) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a second name (which never replaces), then the first one goes.
    if (::linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
    (void)::unlinkat(from_dir, from, 0);
    return 0;
}

// The open file `fd`, named `from` in `from_dir` by its writer, given the name `to` in `to_dir` (over what lies
// there with `replace`); 0 or the errno. No call renames a descriptor, so where nothing bears `to` the file itself
// is linked there (through /proc/self/fd, which names the open file and nothing else), and where something does
// the two names are exchanged (renameat2), then what took `to` is checked and the exchange undone when it is not
// the file: a file swapped in at `from` at any moment is never left in place of `to`, and never answered ok.
int place_file(int fd, int from_dir, const char* from, int to_dir, const char* to, bool replace) {
    // Two writers placing one name at once would undo each other's exchange: one at a time in this process.
    std::lock_guard lock(naming_mutex);
    struct stat held {};
    if (::fstat(fd, &held) != 0) return errno;
    // The writer's file with no second name: one made for it since would let another change it once placed.
    if (!S_ISREG(held.st_mode) || held.st_nlink != 1 || !names(from_dir, from, held)) return ESTALE;
    for (int attempt = 0; attempt < most_name_changes; ++attempt) {
        struct stat old {};
        if (::fstatat(to_dir, to, &old, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return errno;
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            if (::linkat(AT_FDCWD, self.c_str(), to_dir, to, AT_SYMLINK_FOLLOW) == 0) {
                remove_named(from_dir, from, held);
                return 0;
            }
            if (errno == EEXIST) continue;  // taken meanwhile: looked at again
            if (errno != ENOENT && errno != EPERM && errno != EACCES) return errno;
            // No /proc to link through: the name is moved, then checked, and moved back when it was not the file.
            if (const int e = rename_without_replacing(from_dir, from, to_dir, to)) {
                if (e == EEXIST) continue;
                return e;
            }
            if (names(to_dir, to, held)) return 0;
            (void)rename_without_replacing(to_dir, to, from_dir, from);
            return ESTALE;
        }
        if (!replace) return EEXIST;
        if (S_ISDIR(old.st_mode)) return EISDIR;
        if (::syscall(SYS_renameat2, from_dir, from, to_dir, to, rename_exchanging) != 0) {
            if (errno == ENOENT) continue;  // `to` went meanwhile
            if (errno != EINVAL && errno != ENOSYS) return errno;
            // A file system without the exchange: the check above is the last word.
            return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
        }
        if (!names(to_dir, to, held)) {
            // Another file had taken `from`: both names back as they were.
            (void)::syscall(SYS_renameat2, from_dir, from, to_dir, to, rename_exchanging);
            return ESTALE;
        }
        // The old file bears the temporary's name now, and goes.
        remove_named(from_dir, from, old);
        return 0;
    }
    return ESTALE;
}

// The writer's file open as `fd` removed from `dir` while `relative` names it there.
void discard_at(int dir, int fd, std::string_view relative) {
    struct stat held {};
    if (::fstat(fd, &held) == 0) remove_if_named(dir, name_of(relative).c_str(), held);
}

}  // namespace

// The launcher's own file at `relative`, for reading and writing (at its end with `append`); the test seam
// consulted for its creation when `seam` is set (a copy answers to the seam as a copy).
Result<StreamFile> Folder::create_temporary(std::string_view relative, bool keep, bool append, FileAccess access,
                                            bool seam) const {
    auto dir = state_->parent_for_change(relative);
    if (!dir) return std::move(dir).error();
    return create_in((*dir)->get(), relative, keep, append, access, seam);
}

Result<StreamFile> Folder::create_in(int at, std::string_view relative, bool keep, bool append, FileAccess access,
                                     bool seam) const {
    const int flags = append ? O_APPEND : 0;
    // A writer's temporary is claimed for as long as it is open; a log is shared by all its lines.
    const bool claimed = !append;
    const std::string name = name_of(relative);
    if (int e = state_->refuse_outward_link(at, relative)) return failure(e, relative);
    if (seam)
        if (int e = injected_fault(FileOp::create, joined(relative))) return os_error(e);

    enum class Look { made, held_by_another, changed };
    std::optional<StreamFile> made;
    // One look at the name: the file kept or created, or the thing found unfit there removed.
    const auto look = [&]() -> Result<Look> {
        std::lock_guard lock(naming_mutex);
        // Why the file at the name could not be opened to be kept: one the player cannot write (left by another
        // user, made read-only) is no file to keep, and is made anew like any other unfit one.
        int not_kept = 0;
        if (keep) {
            // The launcher's own file: a regular file with that one name. O_NONBLOCK: a pipe at the name is never
            // waited for; what is opened is judged by the descriptor.
            Fd existing(::openat(at, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags));
            if (existing.get() < 0) not_kept = errno;
            struct stat st {};
            if (existing.get() >= 0 && ::fstat(existing.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
                if (claimed && !claim(existing.get())) return Look::held_by_another;
                clear_nonblocking(existing.get());
                made.emplace(StreamFile(existing.release(), joined(relative)));
                return Look::made;
            }
        }
        const int fd =
            ::openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | flags, mode_of(access));
        if (fd >= 0) {
            StreamFile file(fd, joined(relative));
            if (claimed) (void)claim(fd);
            // The mode asked for, whatever the process's mask.
            if (access != FileAccess::shared)
                if (auto r = file.set_permissions(mode_of(access)); !r) return std::move(r).error();
            made.emplace(std::move(file));
            return Look::made;
        }
        if (errno != EEXIST) return os_error(errno);
        // A leftover of an earlier run, a link that stays inside, a second name of another file, a pipe: the
        // name goes, never what it names. The thing is judged by what it is, held open without following it.
        Fd found(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat judged {};
        if (found.get() < 0 || ::fstat(found.get(), &judged) != 0) {
            if (errno == ENOENT) return Look::changed;
            return os_error(errno);
        }
        if (S_ISDIR(judged.st_mode)) return os_error(EISDIR);
        const bool fit = S_ISREG(judged.st_mode) && judged.st_nlink == 1;
        // A file fit to keep, made by another process since the first look: kept on the next one.
        if (fit && keep && (not_kept == 0 || not_kept == ENOENT)) return Look::changed;
        // A regular file with one name is what another writer's temporary is: taken only while nobody holds it.
        Fd tried;
        if (fit) {
            tried = Fd(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat opened {};
            if (tried.get() >= 0 && ::fstat(tried.get(), &opened) == 0 && same_file(opened, judged) &&
                !claim(tried.get()))
                return Look::held_by_another;
        }
        // Only the very thing judged: whatever bears the name by now is looked at anew.
        if (names(at, name.c_str(), judged) && ::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT)
            return os_error(errno);
        return Look::changed;
    };

    const auto until = std::chrono::steady_clock::now() + held_temporary_wait;
    auto pause = std::chrono::milliseconds(1);
    int changes = 0;
    for (;;) {
        auto step = look();
        if (!step) return std::move(step).error();
        if (*step == Look::made) return std::move(*made);
        if (*step == Look::changed) {
            if (++changes > most_name_changes) return os_error(EEXIST);
            continue;
        }
        if (std::chrono::steady_clock::now() >= until) return os_error(EBUSY);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

Result<StreamFile> Folder::write_in(int dir, std::string_view temp, std::string_view bytes, FileAccess access) const {
    auto file = create_in(dir, temp, false, false, access, true);
    if (!file) return std::move(file).error();
    auto written = [&]() -> Result<void> {
        if (int e = injected_fault(FileOp::write, joined(temp))) return os_error(e);
        if (auto r = file->write(bytes); !r) return r;
        return file->sync();
    }();
    if (!written) {
        discard_at(dir, file->fd_, temp);
        return std::move(written).error();
    }
    return file;
}

Result<StreamFile> Folder::write_temporary(std::string_view temp, std::string_view bytes, FileAccess access) const {
    auto dir = state_->parent_for_change(temp);
    if (!dir) return std::move(dir).error();
    return write_in((*dir)->get(), temp, bytes, access);
}

Result<void> Folder::write_atomic(std::string_view relative, std::string_view bytes, std::string_view temp,
                                  FileAccess access) const {
    auto dir = state_->parent_for_change(relative);
    if (!dir) return std::move(dir).error();
    if (int e = state_->refuse_outward_link((*dir)->get(), relative)) return failure(e, relative);
    auto temp_dir_found = state_->parent_beside(temp, relative, *dir);
    if (!temp_dir_found) return std::move(temp_dir_found).error();
    const std::shared_ptr<Fd> temp_dir = std::move(*temp_dir_found);
    auto file = write_in(temp_dir->get(), temp, bytes, access);
    if (!file) return std::move(file).error();
    // Placed in the folder found by its name again: the flush may take long, and a folder moved aside meanwhile
    // must not get the file while the writer answers ok.
    auto placed = place(*file, temp, relative);
    if (!placed) discard_at(temp_dir->get(), file->fd_, temp);
    return placed;
}

Result<void> Folder::copy(std::string_view from, std::string_view to, std::string_view temp,
                          std::uint64_t max_bytes) const {
    auto source = open_reading(from);
    if (!source) return std::move(source).error();
    return copy_in(*source, to, temp, max_bytes, FileAccess::shared);
}

Result<void> Folder::copy_in(StreamFile& source, std::string_view to, std::string_view temp, std::uint64_t max_bytes,
                             FileAccess access) const {
    auto length = source.length();
    if (!length) return std::move(length).error();
    if (*length > max_bytes) return file_too_large();
    auto dir = state_->parent_for_change(to);
    if (!dir) return std::move(dir).error();
    if (int e = state_->refuse_outward_link((*dir)->get(), to)) return failure(e, to);
    if (int e = injected_fault(FileOp::copy, joined(to))) return os_error(e);
    auto temp_dir_found = state_->parent_beside(temp, to, *dir);
    if (!temp_dir_found) return std::move(temp_dir_found).error();
    const std::shared_ptr<Fd> temp_dir = std::move(*temp_dir_found);
    auto file = create_in(temp_dir->get(), temp, false, false, access, false);
    if (!file) return std::move(file).error();
    auto copied = [&]() -> Result<void> {
        char buffer[65536];
        std::uint64_t copied = 0;
        for (;;) {
            auto n = source.read(buffer);
            if (!n) return std::move(n).error();
            if (*n == 0) break;
            // The file may grow while it is copied.
            copied += *n;
            if (copied > max_bytes) return file_too_large();
            if (auto w = file->write(std::string_view(buffer, *n)); !w) return w;
        }
        if (auto r = file->sync(); !r) return r;
        return place(*file, temp, to);
    }();
    if (!copied) discard_at(temp_dir->get(), file->fd_, temp);
    return copied;
}

// The names' folders found anew (see parent_for_change), once where they are the same folder; a link out at
// `from` refused; `move` does the rename itself and answers its errno.
template <class Move>
Result<void> rename_in(const Folder& folder, const Folder::State& state, std::string_view from, std::string_view to,
                       Move&& move) {
    auto to_dir = state.parent_for_change(to);
    if (!to_dir) return std::move(to_dir).error();
    auto from_dir_found = state.parent_beside(from, to, *to_dir);
    if (!from_dir_found) return std::move(from_dir_found).error();
    const std::shared_ptr<Fd> from_dir = std::move(*from_dir_found);
    if (int e = state.refuse_outward_link(from_dir->get(), from)) return failure(e, from);
    if (int e = injected_fault(FileOp::rename, folder.joined(to))) return os_error(e);
    const std::string from_name = name_of(from);
    const std::string to_name = name_of(to);
    if (int e = move(from_dir->get(), from_name.c_str(), (*to_dir)->get(), to_name.c_str())) return os_error(e);
    state.forget(from);
    state.forget(to);
    return ok();
}

Result<void> Folder::rename(std::string_view from, std::string_view to) const {
    return rename_in(*this, *state_, from, to, [](int from_dir, const char* f, int to_dir, const char* t) {
        return ::renameat(from_dir, f, to_dir, t) == 0 ? 0 : errno;
    });
}

Result<void> Folder::place_by(const StreamFile& file, std::string_view from, std::string_view to, bool replace) const {
    auto to_dir = state_->parent_for_change(to);
    if (!to_dir) return std::move(to_dir).error();
    auto from_dir_found = state_->parent_beside(from, to, *to_dir);
    if (!from_dir_found) return std::move(from_dir_found).error();
    const std::shared_ptr<Fd> from_dir = std::move(*from_dir_found);
    if (int e = injected_fault(FileOp::rename, joined(to))) return os_error(e);
    const std::string from_name = name_of(from);
    const std::string to_name = name_of(to);
    // Only a file takes the name (a folder there is refused): no held folder goes stale by it.
    if (int e = place_file(file.fd_, from_dir->get(), from_name.c_str(), (*to_dir)->get(), to_name.c_str(), replace))
        return os_error(e);
    return ok();
}

Result<void> Folder::place(const StreamFile& file, std::string_view from, std::string_view to) const {
    return place_by(file, from, to, true);
}

Result<void> Folder::place_new(const StreamFile& file, std::string_view from, std::string_view to) const {
    return place_by(file, from, to, false);
}

Result<void> Folder::discard(const StreamFile& file, std::string_view relative) const {
    // The folder the file was made in is the one held: a file of the writer's own is removed wherever that
    // folder lies by now.
    auto dir = state_->parent(relative);
    if (!dir) return std::move(dir).error();
    discard_at((*dir)->get(), file.fd_, relative);
    return ok();
}

namespace {

// A name removed by unlinkat with `flags`; a missing one, or one in a missing folder, is no failure.
Result<void> remove_name(const Folder::State& state, const Folder& folder, std::string_view relative, int flags) {
    auto dir = state.parent_for_change(relative);
    if (!dir) {
        if (dir.error().os_code() == ENOENT) return ok();
        return std::move(dir).error();
    }
    if (int e = injected_fault(FileOp::remove, folder.joined(relative))) return os_error(e);
    const std::string name = name_of(relative);
    if ((flags & AT_REMOVEDIR) != 0) state.forget(relative);
    if (::unlinkat((*dir)->get(), name.c_str(), flags) != 0 && errno != ENOENT) return os_error(errno);
    return ok();
}

}  // namespace

Result<void> Folder::remove(std::string_view relative) const { return remove_name(*state_, *this, relative, 0); }

Result<void> Folder::remove_empty_folder(std::string_view relative) const {
    return remove_name(*state_, *this, relative, AT_REMOVEDIR);
}

Result<void> Folder::create_folders(std::string_view relative) const {
    // Most calls find the folders there already (every file of a download asks for its own): one resolution.
    if (!relative.empty())
        if (Opened there = state_->resolve(relative, O_PATH | O_DIRECTORY); there.error == 0) return ok();
    std::string walked;
    for (const auto& c : components_of(relative)) {
        const std::string here = walked.empty() ? c : walked + "/" + c;
        walked = here;
        auto dir = state_->parent_for_change(here);
        if (!dir) return failure(dir.error().os_code(), relative);
        struct stat st {};
        if (::fstatat((*dir)->get(), c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (int e = injected_fault(FileOp::create_dirs, joined(relative))) return os_error(e);
        if (::mkdirat((*dir)->get(), c.c_str(), 0755) != 0 && errno != EEXIST) return os_error(errno);
    }
    // What exists there must be a folder inside.
    if (!walked.empty()) {
        Opened folder = state_->resolve(walked, O_PATH | O_DIRECTORY);
        if (folder.error != 0) return failure(folder.error, relative);
    }
    return ok();
}

Result<void> Folder::make_runnable(std::string_view relative) const {
    Opened opened = state_->open_file(relative, O_RDONLY | O_NONBLOCK, true);
    if (opened.error != 0) return failure(opened.error, relative);
    if (int e = injected_fault(FileOp::set_permissions, joined(relative))) return os_error(e);
    struct stat st {};
    if (::fstat(opened.fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return not_regular_file(S_ISDIR(st.st_mode));
    if (::fchmod(opened.fd.get(), (st.st_mode & 07777) | S_IXUSR) != 0) return os_error(errno);
    return ok();
}

Result<void> Folder::flush_folder(std::string_view relative) const {
    Opened opened = state_->resolve(relative, O_RDONLY | O_DIRECTORY);
    if (opened.error != 0) return failure(opened.error, relative);
    if (int e = injected_fault(FileOp::flush_folder, joined(relative))) return os_error(e);
    if (::fsync(opened.fd.get()) != 0) return os_error(errno);
    return ok();
}

Result<void> Folder::flush_file_system() const {
    // syncfs takes no O_PATH descriptor: the folder is opened for reading once more, beneath itself.
    Opened opened = state_->resolve("", O_RDONLY | O_DIRECTORY);
    if (opened.error != 0) return os_error(opened.error);
    if (int e = injected_fault(FileOp::flush_file_system, state_->root)) return os_error(e);
    if (::syncfs(opened.fd.get()) != 0) return os_error(errno);
    return ok();
}

Result<std::vector<Folder::Entry>> Folder::list(std::string_view relative) const {
    Opened opened = state_->resolve(relative, O_RDONLY | O_DIRECTORY);
    if (opened.error != 0) return failure(opened.error, relative);
    DIR* dir = ::fdopendir(opened.fd.get());
    if (dir == nullptr) return os_error(errno);
    const int dir_fd = opened.fd.release();
    struct Closer {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            if (errno != 0) return os_error(errno);
            break;
        }
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        Entry entry{std::string(name), FileKind::other};
        struct stat st {};
        if (item->d_type != DT_UNKNOWN) {
            entry.kind = item->d_type == DT_REG   ? FileKind::regular
                         : item->d_type == DT_DIR ? FileKind::folder
                         : item->d_type == DT_LNK ? FileKind::link
                                                  : FileKind::other;
        } else if (::fstatat(dir_fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.kind = kind_of(st.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// The name of `path` in its folder, or EINVAL for a path that names no file (the root, "..").
Result<std::string> file_name_of(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return os_error(EINVAL);
    return name.native();
}

}  // namespace

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes, const fs::path& temp,
                               FileAccess access) {
    auto name = file_name_of(target);
    if (!name) return std::move(name).error();
    auto temp_name = file_name_of(temp);
    if (!temp_name) return std::move(temp_name).error();
    // The temporary is renamed within the folder it was written in.
    if (temp.parent_path() != target.parent_path()) return os_error(EXDEV);
    auto folder = Folder::open(target.has_parent_path() ? target.parent_path() : fs::path("."));
    if (!folder) return std::move(folder).error();
    return folder->write_atomic(*name, bytes, *temp_name, access);
}

Result<void> write_file(const fs::path& target, std::string_view bytes, FileAccess access) {
    fs::path temp = target;
    temp += ".tmp";
    return write_file_atomic(target, bytes, temp, access);
}

}  // namespace vy::platform
