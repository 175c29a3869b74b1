#pragma once
// Which of the client's optional text sets ("SysString-eu.dat", "SysString-ua.dat") are installed, and which
// of them an update fetches for a language.

#include <filesystem>
#include <string_view>
#include <utility>

namespace vy {

bool english_set_present(const std::filesystem::path& install_dir);
bool ukrainian_files_present(const std::filesystem::path& install_dir);
// Which optional packs (english, ukrainian) the update must install for `lang`.
std::pair<bool, bool> language_sets_available(const std::filesystem::path& install_dir, std::string_view lang);

}  // namespace vy
