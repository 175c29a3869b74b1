#pragma once
// Putting a newly downloaded launcher in place of the program file this process runs, and starting it.

#include "records/error.h"

#include <filesystem>

namespace vy::platform {

// Makes the file at `replacement` executable and puts it in place of `target` (which may be the running
// program) in one step, so `target` always holds a whole program: the old one on failure, the new one
// after success. `replacement` must lie in `target`'s folder. The running process goes on unharmed.
Result<void> replace_program_file(const std::filesystem::path& replacement, const std::filesystem::path& target);

// Starts `program` (an absolute path) without arguments and leaves it to run on its own.
Result<void> start_detached_program(const std::filesystem::path& program);

}  // namespace vy::platform
