#pragma once
// The page's language choice: which client languages it may offer, and switching the client's language,
// downloading a missing language pack first.

#include "records/command_results.h"
#include "records/error.h"
#include "records/command_args.h"
#include "src/updates/file_task_parts.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vy {

class AppHandle;

inline constexpr std::string_view ukrainian_not_installed_text =
    "В клиенте нет украинского набора / Ukrainian files are not installed";
inline constexpr std::string_view language_download_cancelled_text =
    "Загрузка языка отменена / Language download cancelled";

// Brings the missing and damaged files of one manifest group into the game folder, with progress on
// "update:progress". A pack that is complete downloads nothing and reports nothing.
Result<void> download_language_pack(AppHandle& app, FileTaskParts parts, const std::filesystem::path& install_dir,
                                    std::string_view group, std::uint64_t concurrency);

Result<std::vector<std::string>> game_languages(FileTaskParts parts);
Result<void> set_client_language(FileTaskParts parts, AppHandle& app, const LanguageArgs& args);

}  // namespace vy
