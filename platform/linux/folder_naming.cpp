#include "platform/linux/folder_state.h"

#include "platform/linux/trust_judgement.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

// The naming and placing of the launcher's own files: a temporary created, kept or cleared at its name, and the
// written file given its final name.

namespace vy::platform {
namespace fs = std::filesystem;

void clear_nonblocking(int fd) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) (void)::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
}

namespace {

// The mode a file written anew is made with, whatever the process's mask.
mode_t mode_of(FileAccess access) {
    switch (access) {
        case FileAccess::owner_only: return 0600;
        case FileAccess::runnable: return 0755;
        case FileAccess::shared: break;
    }
    return 0644;
}

// Within the process one writer at a time looks at a temporary's name and creates, keeps or removes what lies
// there: so no writer removes a file another has just made there and not yet claimed, nor a fresh file that took
// the place of the thing both found unfit. Between processes the claim (below) keeps a temporary another writer
// holds open from being taken.
std::mutex naming_mutex;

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

// `name` removed unless a writer holds it (true when it went or was not there); the caller holds naming_mutex.
Result<bool> remove_unless_held(int at, const char* name) {
    // Opened to test the claim on it, never followed; a link at the name is the name alone, and goes.
    Fd found(::openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat judged {};
    if (found.get() < 0) {
        if (errno == ENOENT) return true;
        // A file the launcher cannot open may be another user's writer's: without its claim tested, it stays.
        if (errno != ELOOP || ::fstatat(at, name, &judged, AT_SYMLINK_NOFOLLOW) != 0) return false;
    } else if (::fstat(found.get(), &judged) != 0) {
        return os_error(errno);
    }
    // Held while its claim stands: the test takes the claim itself, so no writer can take it up meanwhile.
    if (found.get() >= 0 && S_ISREG(judged.st_mode) && !claim(found.get())) return false;
    if (names(at, name, judged) && ::unlinkat(at, name, 0) != 0 && errno != ENOENT) return os_error(errno);
    return true;
}

// What one look at the name came to.
enum class Look { made, held_by_another, changed };

// One look at a temporary's name, under naming_mutex; `made` gets the file when the look made or kept it. The
// thing at the name is judged by what it is, held open without following it:
//
//   found at the name                              | becomes
//   -----------------------------------------------+---------------------------------------------------------
//   nothing                                        | the file, created exclusively with the access asked for
//   a regular file with one name, asked to keep    | kept (claimed), unless another writer holds it: wait
//   the same, that the player cannot write         | removed, and made anew on the next look
//   a regular file with one name, not to keep      | removed unless another writer holds it (then: wait)
//   a second name of a file, a link, a pipe, ...   | the name removed, never what it names
//   a folder                                       | refused with EISDIR
//   something that changed during the look         | looked at again
Result<Look> look_at_name(int at, const std::string& name, const fs::path& path, const Folder::Asked& want, Fd& made) {
    std::lock_guard lock(naming_mutex);
    const int flags = want.append ? O_APPEND : 0;
    // A writer's temporary is claimed for as long as it is open; a log is shared by all its lines.
    const bool claimed = !want.append;
    // Why the file at the name could not be opened to be kept: one the player cannot write (left by another
    // user, made read-only) is no file to keep, and is made anew like any other unfit one.
    int not_kept = 0;
    if (want.keep) {
        // The launcher's own file: a regular file with that one name. O_NONBLOCK: a pipe at the name is never
        // waited for; what is opened is judged by the descriptor.
        Fd existing(::openat(at, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags));
        if (existing.get() < 0) not_kept = errno;
        struct stat st {};
        // One that others may write is theirs as much as the writer's: whoever holds it open for writing keeps
        // that, whatever its mode becomes, so it is made anew.
        if (existing.get() >= 0 && !want.append && ::fstat(existing.get(), &st) == 0 &&
            distrust_of_stat(existing.get(), st, path))
            not_kept = EPERM;
        if (not_kept == 0 && existing.get() >= 0 && ::fstat(existing.get(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_nlink == 1) {
            if (claimed && !claim(existing.get())) return Look::held_by_another;
            // Removed between the open and the claim (a sweep, another process's writer): looked at anew.
            if (claimed && !names(at, name.c_str(), st)) return Look::changed;
            clear_nonblocking(existing.get());
            made = std::move(existing);
            return Look::made;
        }
    }
    Fd created(
        ::openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | flags, mode_of(want.access)));
    if (created.get() >= 0) {
        // Another process that found the new file before its claim (a sweep testing whether it is held) may be
        // removing it: the name is looked at anew unless the claim is the writer's and the name still the file's.
        struct stat st {};
        if (claimed && (::fstat(created.get(), &st) != 0 || !claim(created.get()) || !names(at, name.c_str(), st)))
            return Look::changed;
        // The mode asked for and no ACL, whatever the process's mask and the folder's default ACL.
        if (want.access != FileAccess::shared)
            if (int e = injected_fault(FileOp::set_permissions, path)) return os_error(e);
        if (int e = keep_to_owner(created.get(), mode_of(want.access))) return os_error(e);
        made = std::move(created);
        return Look::made;
    }
    if (errno != EEXIST) return os_error(errno);
    Fd found(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat judged {};
    if (found.get() < 0 || ::fstat(found.get(), &judged) != 0) {
        if (errno == ENOENT) return Look::changed;
        return os_error(errno);
    }
    if (S_ISDIR(judged.st_mode)) return os_error(EISDIR);
    const bool fit = S_ISREG(judged.st_mode) && judged.st_nlink == 1;
    // A file fit to keep, made by another process since the first look: kept on the next one.
    if (fit && want.keep && (not_kept == 0 || not_kept == ENOENT)) return Look::changed;
    // A regular file with one name is what another writer's temporary is: taken only while nobody holds it.
    Fd tried;
    if (fit) {
        tried = Fd(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (tried.get() >= 0 && ::fstat(tried.get(), &opened) == 0 && same_file(opened, judged) && !claim(tried.get()))
            return Look::held_by_another;
    }
    // Only the very thing judged: whatever bears the name by now is looked at anew.
    if (names(at, name.c_str(), judged) && ::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT)
        return os_error(errno);
    return Look::changed;
}

}  // namespace

// The open file `fd`, named `from` in `from_dir` by its writer, given the name `to` in `to_dir` (over what lies
// there with `replace`); 0 or the errno. No call renames a descriptor, so where nothing bears `to` the file itself
// is linked there (through /proc/self/fd, which names the open file and nothing else), and where something does
// the two names are exchanged (renameat2), then what took `to` is checked and the exchange undone when it is not
// the file: a file swapped in at `from` at any moment is never left in place of `to`, and never answered ok.
int place_file(int fd, int from_dir, const char* from, int to_dir, const char* to, bool replace,
               const fs::path& final_path) {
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
            if (int e = injected_fault(FileOp::take_name, final_path)) return e;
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
        if (int e = injected_fault(FileOp::take_name, final_path)) return e;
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
        // What lay at `to` bears the temporary's name now, and goes: the file judged before, or anything put
        // there since (a link swapped in at the final name is never left at the temporary's).
        (void)remove_unless_held(from_dir, from);
        return 0;
    }
    return ESTALE;
}

void discard_at(int dir, int fd, std::string_view relative) {
    struct stat held {};
    if (::fstat(fd, &held) == 0) remove_if_named(dir, name_of(relative).c_str(), held);
}

Result<bool> Folder::remove_unheld(std::string_view relative, Flush flush) const {
    auto dir = state_->parent_for_change(relative);
    if (!dir) {
        if (dir.error().os_code() == ENOENT) return true;
        return std::move(dir).error();
    }
    if (int e = injected_fault(FileOp::remove, joined(relative))) return os_error(e);
    const int at = (*dir)->get();
    const std::string name = name_of(relative);
    Result<bool> gone = [&] {
        std::lock_guard lock(naming_mutex);
        return remove_unless_held(at, name.c_str());
    }();
    if (!gone || !*gone) return gone;
    if (auto flushed = flush_after_removal(at, flush, joined(parent_of(relative))); !flushed)
        return std::move(flushed).error();
    return true;
}

int flush_entries(int dir) {
    Fd here(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (here.get() < 0) return errno;
    return ::fsync(here.get()) == 0 ? 0 : errno;
}

Result<void> flush_after_removal(int dir, Flush flush, const fs::path& seen_as) {
    if (flush == Flush::with_batch) return ok();
    if (int e = injected_fault(FileOp::flush_folder, seen_as)) return os_error(e);
    if (int e = flush_entries(dir)) return os_error(e);
    return ok();
}

int flush_names(int dir) {
    if (int e = flush_entries(dir)) return e;
    // The folder above may lie outside a held folder, or be closed to the player: its flush is a courtesy.
    Fd above(::openat(dir, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (above.get() >= 0) (void)::fsync(above.get());
    return 0;
}

// The launcher's own file at `relative`, for reading and writing (at its end when appending).
Result<StreamFile> Folder::create_temporary(std::string_view relative, const Asked& asked) const {
    auto dir = state_->parent_for_change(relative);
    if (!dir) return std::move(dir).error();
    return create_in((*dir)->get(), relative, asked);
}

Result<StreamFile> Folder::create_in(int at, std::string_view relative, const Asked& asked) const {
    const std::string name = name_of(relative);
    if (asked.seam)
        if (int e = injected_fault(FileOp::create, joined(relative))) return os_error(e);
    const auto until = std::chrono::steady_clock::now() + asked.wait;
    auto pause = std::chrono::milliseconds(1);
    int changes = 0;
    for (;;) {
        Fd made;
        auto step = look_at_name(at, name, joined(relative), asked, made);
        if (!step) return std::move(step).error();
        if (*step == Look::made) return StreamFile(made.release(), joined(relative));
        if (*step == Look::changed) {
            if (++changes > most_name_changes) return os_error(EEXIST);
            continue;
        }
        if (std::chrono::steady_clock::now() >= until) return os_error(EBUSY);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

}  // namespace vy::platform
