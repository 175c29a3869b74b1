#include "platform/log_file.h"

#include "platform/folder_access.h"

namespace vy::platform {

void append_log_line(const std::filesystem::path& path, std::string_view line) {
    // Opened as every file of the launcher's is, beneath its folder: a link, a second name of another file or
    // a pipe at the log's name is no log to write to, and a fresh log takes its place.
    auto folder = Folder::open(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
    if (!folder) return;
    auto file = folder->open_appending(path.filename().native());
    if (!file) return;
    // One write per line: with O_APPEND every line lands whole at the current end.
    (void)file->write(line);
}

}  // namespace vy::platform
