/*
 * Collects the folders into a map keyed by kind, from the state paths, the configuration and what
 * the platform reports; a reader must expect kinds to be absent.
 */
#include "src/app/own_folders.h"

#include "platform/process.h"
#include "platform/shortcuts.h"
#include "src/app/self_install.h"

#include <system_error>

namespace vy {

OwnFolders own_folders(const StatePaths& paths, const LauncherConfig& config) {
    OwnFolders folders;
    auto& where = folders.where;
    where[OwnFolder::configuration] = paths.config_path.parent_path();
    where[OwnFolder::saved_passwords] = paths.saved_password_folder;
    if (auto copy = install_folder()) where[OwnFolder::installed_copy] = *copy;
    // For a program file named launcher.exe the stem kept beside the map is "launcher".
    if (auto program = platform::current_executable_path(); program && program->has_filename()) {
        where[OwnFolder::program] = program->parent_path();
        folders.program_stem = program->stem().string();
    }
    if (auto desktop = platform::desktop_folder()) where[OwnFolder::desktop] = *desktop;
    if (auto menu = platform::applications_menu_folder()) where[OwnFolder::menu] = *menu;
    if (!config.install_dir.empty()) where[OwnFolder::game] = config.install_dir;
    std::error_code ec;
    // The call has to come before the test of `ec`, which it sets; a failure leaves the entry out
    // instead of throwing.
    if (auto temp = std::filesystem::temp_directory_path(ec); !ec) where[OwnFolder::system_temp] = temp;
    return folders;
}

}  // namespace vy
