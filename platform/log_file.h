#pragma once
// Appending whole lines to the diagnostic log, outside the file seam of file_ops.h (a log line never fails a step).

#include <filesystem>
#include <string_view>

namespace vy::platform {

// Appends `line` to `path` in one write, so lines of concurrent writers never interleave; the file is made
// when missing, or when something else lies at its name. Does nothing when the file cannot be opened (its
// folder missing, say).
void append_log_line(const std::filesystem::path& path, std::string_view line);

}  // namespace vy::platform
