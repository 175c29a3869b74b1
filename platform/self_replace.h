#pragma once
// Putting a newly downloaded launcher in place of the program file this process runs, and starting it.

#include "platform/folder_access.h"
#include "records/error.h"

#include <filesystem>
#include <string_view>

namespace vy::platform {

// Makes `replacement` (the launcher's file, opened by `folder.open_temporary` at `from`) runnable as the
// program `to` of the same folder was, and puts it in place of `to` (which may be the running program) in one
// step, so `to` always holds a whole program: the old one on failure, the new one after success. The mode is
// set on the open file and the name is moved only while it still names that file. The running process goes on
// unharmed.
Result<void> replace_program_file(const Folder& folder, StreamFile& replacement, std::string_view from,
                                  std::string_view to);

// Starts `program` (an absolute path) without arguments and leaves it to run on its own.
Result<void> start_detached_program(const std::filesystem::path& program);

}  // namespace vy::platform
