#include "platform/linux/folder_state.h"

#include <atomic>
#include <climits>
#include <deque>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

// Resolution beneath a folder's descriptor: the kernel's openat2 where it has one, else a walk that takes each
// link apart itself.

namespace vy::platform {
namespace {

// Whether the kernel offers openat2; learnt at the first call (or set by the test seam).
std::atomic<bool> openat2_missing{false};
std::atomic<bool> walk_only{false};

// Whether the absolute `target` names `root` or a place below it.
bool lies_below(std::string_view target, std::string_view root) {
    return !root.empty() && target.starts_with(root) &&
           (target.size() == root.size() || target[root.size()] == '/' || root == "/");
}

}  // namespace

void resolve_by_walk_only(bool on) { walk_only.store(on); }

Opened Folder::State::resolve(std::string_view relative, int flags, mode_t mode) const {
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

Opened Folder::State::walk(std::string_view relative, int flags, mode_t mode) const {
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
            if (!expand(c, link_error)) return failed(link_error == ELOOP && error == ENOTDIR ? ENOTDIR : link_error);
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

}  // namespace vy::platform
