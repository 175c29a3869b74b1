#pragma once
// File operations that every module goes through, so one seam can make any of them fail in tests
// (tests run as root, where permissions cannot make a write fail).

#include "records/error.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vy::platform {

// `flush` hands a stream's data to the system; `durable_flush` waits until the disk holds it;
// `flush_file_system` waits until the disk holds everything written to a folder's file system. `take_name` is
// the moment a written temporary, checked at its name, is about to take its final one (the path is the final
// name's), what lies there judged: a test can change either name there, between the checks and the exchange.
enum class FileOp {
    read,
    create,
    write,
    flush,
    durable_flush,
    flush_folder,
    flush_file_system,
    rename,
    take_name,
    remove,
    create_dirs,
    copy,
    set_permissions,
};

// The system's message for an errno value, a blank and "(os error N)".
std::string os_error_text(int code);
// That text, as an error whose system error number is `code`.
Error os_error(int code);
// The refusal of what lies where a regular file was to be read, of kind not_regular_file: a folder with the
// system's EISDIR, anything else (a pipe, a device, a socket) with EINVAL.
Error not_regular_file(bool folder);
// The refusal of a file over the bound its reader sets, of kind too_large, with the system's EFBIG.
Error file_too_large();

// Test seam: consulted before each operation; a non-zero errno makes that operation fail as the system
// would. Pass an empty function to remove it.
using FileFaultHook = std::function<int(FileOp, const std::filesystem::path&)>;
void set_file_fault_hook(FileFaultHook hook);
// The errno the seam asks for before `op` on `path`, 0 when none: for the layer's other file modules.
int injected_fault(FileOp op, const std::filesystem::path& path);
// What stopped a file operation, in words a player can act on ("ru / en"): something other than a regular
// file, a file too large, a link out of its folder, no permission, a read-only disk, a full disk, a temporary
// another launcher is writing, a file another program changed while it was written. A file's kind
// anywhere down `error`'s chain decides, else its system error number; none for any other cause.
std::optional<std::string_view> player_cause(const Error& error);
// Whether `error` refused a file for what it is, not for where it lies or who may touch it: something other
// than a regular file, or a file over its bound.
bool refused_for_its_kind(const Error& error);
// `error` under the text `context`, with its player's cause after the context when it has one
// ("создание {path}: на диске нет места / no space left on the disk"): only the outer text reaches the page,
// and the system's own message is in English and names no remedy.
Error with_player_cause(Error error, std::string context);
// Installs a hook for the lifetime of the object.
class ScopedFileFault {
public:
    explicit ScopedFileFault(FileFaultHook hook) { set_file_fault_hook(std::move(hook)); }
    ~ScopedFileFault() { set_file_fault_hook({}); }
    ScopedFileFault(const ScopedFileFault&) = delete;
    ScopedFileFault& operator=(const ScopedFileFault&) = delete;
};

Result<std::string> read_file(const std::filesystem::path& path);
// Who may read a file written anew: everyone (the default), its owner alone (files holding secrets that their
// reader needs in the clear), or everyone who may also start it (a program, a desktop's launcher). The writers
// that take it are Folder's (platform/folder_access.h), the one way the launcher writes its files.
enum class FileAccess { shared, owner_only, runnable };

// Removing a file that does not exist succeeds. Answered once its folder is on the disk (platform::Folder
// removes it).
Result<void> remove_file(const std::filesystem::path& path);
// True only when nothing exists at `path` (a dangling link exists): a read that failed for another reason
// must not be taken for a missing file.
bool is_missing(const std::filesystem::path& path);

// Whether the path itself (not what a link there leads to) is a folder owned by this process's user.
bool is_own_folder(const std::filesystem::path& path);
// Who may look into a folder the launcher makes: everyone (the default), or its owner alone (a folder that holds
// secrets). Nobody but its owner may change either, whatever the process's mask.
enum class FolderAccess { shared, owner_only };
// The folder at `path` and every missing one above it, each made with exactly `access`'s mode (0755 or 0700);
// folders that exist are left as they are, links among them followed.
Result<void> create_folder_tree(const std::filesystem::path& path, FolderAccess access = FolderAccess::shared);
// A folder made anew at `path` (the folder above it exists) with exactly `access`'s mode: EEXIST when anything
// lies there already.
Result<void> create_new_folder(const std::filesystem::path& path, FolderAccess access);
// Keeps everything made later by this process, by its libraries and by the programs it starts, from being
// writable by anyone but its owner: the process's mask gains the group's and others' write bits. Called first
// thing at start, while the process has one thread.
void keep_new_files_from_others();

}  // namespace vy::platform
