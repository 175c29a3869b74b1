#include "platform/self_replace.h"

#include "platform/process.h"

namespace vy::platform {

Result<void> replace_program_file(const Folder& folder, StreamFile& replacement, std::string_view from,
                                  std::string_view to) {
    // The new program keeps the old one's permission bits, and can always be run by its owner.
    std::uint32_t mode = 0755;
    if (auto existing = folder.info(to, false); existing && existing->kind == FileKind::regular)
        mode = existing->permissions | 0500;
    if (auto r = replacement.set_permissions(mode); !r) return r;
    // A rename over a running program is allowed here: the process keeps the old file open until it ends.
    return folder.place(replacement, from, to);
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
