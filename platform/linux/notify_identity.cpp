#include "platform/notify_identity.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"
#include "platform/linux/desktop_entry.h"

namespace vy::platform {

std::optional<std::filesystem::path> notification_identity_file(std::string_view identifier) {
    auto data = desktop_entry::data_home();
    if (!data) return std::nullopt;
    return *data / "applications" / (std::string(identifier) + ".desktop");
}

Result<void> register_notification_identity(std::string_view identifier, std::string_view display_name,
                                            const std::filesystem::path& program) {
    const auto file = notification_identity_file(identifier);
    if (!file) return Error("no folder for desktop entries (neither XDG_DATA_HOME nor HOME is set)");
    if (auto made = create_folder_tree(file->parent_path()); !made) return made;
    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.5\n";
    entry += "Name=" + desktop_entry::value(display_name) + "\n";
    entry += "Exec=" + desktop_entry::exec_argument(program.native()) + "\n";
    // The identity is no second menu entry beside the launcher; it only names the notifications' sender
    // and lists it among the programs with notification settings.
    entry += "NoDisplay=true\n";
    entry += "X-GNOME-UsesNotifications=true\n";
    return write_file(*file, entry, FileAccess::shared);
}

}  // namespace vy::platform
