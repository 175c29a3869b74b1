#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/linux/fd_io.h"
#include "platform/linux/made_folder.h"
#include "platform/linux/trust_judgement.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vy::platform {
namespace {

std::mutex hook_mutex;
FileFaultHook fault_hook;

int injected(FileOp op, const std::filesystem::path& path) {
    std::lock_guard lock(hook_mutex);
    return fault_hook ? fault_hook(op, path) : 0;
}

}  // namespace

std::string os_error_text(int code) {
    char buf[256];
    const char* msg = strerror_r(code, buf, sizeof buf);
    return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) { return Error(os_error_text(code)).with_os_code(code); }

Error not_regular_file(bool folder) {
    return os_error(folder ? EISDIR : EINVAL).with_kind(ErrorKind::not_regular_file);
}

Error file_too_large() { return os_error(EFBIG).with_kind(ErrorKind::too_large); }

std::optional<std::string_view> player_cause(const Error& error) {
    // A kind given deep down may lie under a wrap that set a kind of its own (the device key's).
    for (const Error* e = &error; e != nullptr; e = e->source()) {
        switch (e->kind()) {
            case ErrorKind::not_regular_file: return "не обычный файл / not a regular file";
            case ErrorKind::too_large: return "файл слишком большой / the file is too large";
            case ErrorKind::others_can_change:
                return "его может изменить другой пользователь / another user can change it";
            case ErrorKind::leads_out:
                // Only a folder's own refusal: a text that says it already (the game folder's) needs no second.
                if (led_out_path(*e)) return "ссылка ведёт за пределы папки / a link leads out of the folder";
                break;
            default: break;
        }
    }
    switch (error.os_code()) {
        // A folder where a file is to be written: the writer's rename over it says so.
        case EISDIR: return "не обычный файл / not a regular file";
        case EACCES:
        case EPERM: return "нет прав доступа / no permission";
        case EROFS: return "диск только для чтения / the disk is read-only";
        case ENOSPC:
        case EDQUOT: return "на диске нет места / no space left on the disk";
        // A temporary another writer still held when the wait for it ended.
        case EBUSY: return "этот файл записывает другой лаунчер / another launcher is writing this file";
        // The file a writer wrote was no longer at its name when it was to be placed.
        case ESTALE:
            return "файл изменила другая программа, пока он записывался / the file was changed by another program "
                   "while it was written";
        default: return std::nullopt;
    }
}

bool refused_for_its_kind(const Error& error) {
    return error.kind() == ErrorKind::not_regular_file || error.kind() == ErrorKind::too_large;
}

Error with_player_cause(Error error, std::string context) {
    if (auto cause = player_cause(error)) context.append(": ").append(*cause);
    return std::move(error).wrap(std::move(context));
}

int injected_fault(FileOp op, const std::filesystem::path& path) { return injected(op, path); }

void set_file_fault_hook(FileFaultHook hook) {
    std::lock_guard lock(hook_mutex);
    fault_hook = std::move(hook);
}

Result<std::string> read_file(const std::filesystem::path& path) {
    if (int e = injected(FileOp::read, path)) return os_error(e);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return os_error(errno);
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool is_missing(const std::filesystem::path& path) {
    std::error_code ec;  // set for a missing path too; the type tells "not found" from other failures
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
}

bool is_own_folder(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

int make_folder_in(int at, const std::string& name, mode_t mode, bool must_be_new, Fd& opened, bool& made) {
    made = false;
    if (name != ".." && ::mkdirat(at, name.c_str(), mode) == 0) {
        made = true;
    } else if (name != ".." && (errno != EEXIST || must_be_new)) {
        return errno;
    }
    // The folder just made is opened without following a link: only the one made here gets its mode.
    opened = Fd(::openat(at, name.c_str(), (made ? O_RDONLY | O_NOFOLLOW : O_PATH) | O_DIRECTORY | O_CLOEXEC));
    if (opened.get() < 0) return errno;
    if (!made) return 0;
    struct stat st {};
    if (::fstat(opened.get(), &st) != 0) return errno;
    // Another's folder put in place of the one made a moment ago is never taken for it.
    if (st.st_uid != ::geteuid()) return EEXIST;
    // Exactly `mode`, and none of the ACL a folder's default one would hand on to it.
    return keep_to_owner(opened.get(), mode);
}

namespace {

// The folder `path` is found in, opened: the root for an absolute path, else the working folder.
Fd starting_folder(const std::filesystem::path& path) {
    return Fd(::open(path.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

Result<void> create_folder_tree(const std::filesystem::path& path, FolderAccess access) {
    if (int e = injected(FileOp::create_dirs, path)) return os_error(e);
    Fd at = starting_folder(path);
    if (at.get() < 0) return os_error(errno);
    for (const auto& part : path.relative_path()) {
        const std::string name = part.native();
        if (name.empty() || name == ".") continue;
        Fd next;
        bool made = false;
        if (int e = make_folder_in(at.get(), name, folder_mode(access), false, next, made)) return os_error(e);
        at = std::move(next);
    }
    return ok();
}

Result<void> create_new_folder(const std::filesystem::path& path, FolderAccess access) {
    if (int e = injected(FileOp::create_dirs, path)) return os_error(e);
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") return os_error(EEXIST);
    Fd at(::open(path.has_parent_path() ? path.parent_path().c_str() : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return os_error(errno);
    Fd made_folder;
    bool made = false;
    if (int e = make_folder_in(at.get(), name, folder_mode(access), true, made_folder, made)) return os_error(e);
    return ok();
}

void keep_new_files_from_others() {
    const mode_t mask = ::umask(S_IWGRP | S_IWOTH);
    ::umask(mask | S_IWGRP | S_IWOTH);
}

}  // namespace vy::platform
