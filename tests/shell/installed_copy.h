#pragma once
// Puts a launcher binary where the self-installation would have put it, so a test start runs as the
// installed copy and does not copy and relaunch itself.

#include <filesystem>

namespace vy::testing {

inline std::filesystem::path install_copy(const std::filesystem::path& local_data, const std::filesystem::path& binary) {
    const auto folder = local_data / "Vy Cindrel";
    std::filesystem::create_directories(folder);
    const auto target = folder / "Vy Cindrel";
    std::filesystem::copy_file(binary, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

}  // namespace vy::testing
