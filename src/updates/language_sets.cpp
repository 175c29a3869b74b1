/*
 * Tells whether a text set is installed by looking for a single file of it, and combines the two
 * answers into the pair an update works from.
 */
#include "src/updates/language_sets.h"

#include "manifest/game_folder.h"

namespace vy {

bool english_set_present(const std::filesystem::path& install_dir) {
    return file_present(install_dir, "system/SysString-eu.dat");
}

bool ukrainian_files_present(const std::filesystem::path& install_dir) {
    return file_present(install_dir, "system/SysString-ua.dat");
}

std::pair<bool, bool> language_sets_available(const std::filesystem::path& install_dir, std::string_view lang) {
    if (lang == "en") return {true, ukrainian_files_present(install_dir)};
    // The chosen language's own set is wanted even when absent.
    if (lang == "ua" || lang == "uk") return {english_set_present(install_dir), true};
    return {english_set_present(install_dir), ukrainian_files_present(install_dir)};
}

}  // namespace vy
