#include "src/updates/durable_record.h"

#include "manifest/launcher_names.h"

#include <cerrno>
#include <string>

namespace vy {
namespace {

std::string_view folder_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view(".") : relative.substr(0, slash);
}

}  // namespace

Result<void> write_durable_record(const GameFolder& folder, std::string_view relative, std::string_view bytes) {
    if (auto flushed = folder.flush_file_system(); !flushed) return flushed;
    const std::string_view record_folder = folder_of(relative);
    if (auto made = folder.create_folders(record_folder); !made) return made;
    // Placed, the record and its folder are on the disk.
    return folder.write_atomic(relative, bytes, launcher_names::replacement_temp(relative));
}

Result<void> remove_durable_record(const GameFolder& folder, std::string_view relative) {
    if (auto flushed = folder.flush_file_system(); !flushed) return flushed;
    // Answered once its folder is on the disk.
    return folder.remove(relative);
}

}  // namespace vy
