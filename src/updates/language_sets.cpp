#include "src/updates/language_sets.h"

#include <system_error>

namespace vy {
namespace {

std::filesystem::path system_dir(const std::filesystem::path& install_dir) { return install_dir / "system"; }

bool is_regular(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec));
}

}  // namespace

bool english_set_present(const std::filesystem::path& install_dir) {
    return is_regular(system_dir(install_dir) / "SysString-eu.dat");
}

bool ukrainian_files_present(const std::filesystem::path& install_dir) {
    return is_regular(system_dir(install_dir) / "SysString-ua.dat");
}

std::pair<bool, bool> language_sets_available(const std::filesystem::path& install_dir, std::string_view lang) {
    if (lang == "en") return {true, ukrainian_files_present(install_dir)};
    if (lang == "ua" || lang == "uk") return {english_set_present(install_dir), true};
    return {english_set_present(install_dir), ukrainian_files_present(install_dir)};
}

}  // namespace vy
