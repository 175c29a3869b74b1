#include "platform/self_replace.h"

#include "platform/file_ops.h"
#include "platform/process.h"

#include <cerrno>
#include <sys/stat.h>

namespace vy::platform {

Result<void> replace_program_file(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    // The new program keeps the old one's permission bits, and can always be run by its owner.
    mode_t mode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) mode = (existing.st_mode & 07777) | S_IRUSR | S_IXUSR;
    if (int e = injected_fault(FileOp::set_permissions, replacement)) return os_error(e);
    if (::chmod(replacement.c_str(), mode) != 0) return os_error(errno);
    // A rename over a running program is allowed here: the process keeps the old file open until it ends.
    return rename_file(replacement, target);
}

Result<void> start_detached_program(const std::filesystem::path& program) {
    ProgramStart start;
    start.program = program;
    auto pid = start_program(start);
    if (!pid) return std::move(pid).error();
    release_started_process(*pid);
    return ok();
}

}  // namespace vy::platform
