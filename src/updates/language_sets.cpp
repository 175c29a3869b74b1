#include "src/updates/language_sets.h"

#include "manifest/game_folder.h"

namespace vy {
namespace {

// A set's file is there when a regular file lies at its name inside the game folder; one that a link leads
// out of the folder is no file of the client's.
bool set_file_present(const std::filesystem::path& install_dir, std::string_view relative) {
    const auto folder = GameFolder::open(install_dir);
    if (!folder) return false;
    const auto present = folder->is_file(relative);
    return present && *present;
}

}  // namespace

bool english_set_present(const std::filesystem::path& install_dir) {
    return set_file_present(install_dir, "system/SysString-eu.dat");
}

bool ukrainian_files_present(const std::filesystem::path& install_dir) {
    return set_file_present(install_dir, "system/SysString-ua.dat");
}

std::pair<bool, bool> language_sets_available(const std::filesystem::path& install_dir, std::string_view lang) {
    if (lang == "en") return {true, ukrainian_files_present(install_dir)};
    if (lang == "ua" || lang == "uk") return {english_set_present(install_dir), true};
    return {english_set_present(install_dir), ukrainian_files_present(install_dir)};
}

}  // namespace vy
