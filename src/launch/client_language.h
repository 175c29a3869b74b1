#pragma once
// The game client's language: its scrambled system/Localization.ini and its optional text sets
// ("SysString-eu.dat", "SysString-ua.dat").

#include "records/error.h"
#include "src/updates/language_sets.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vy {

// The byte the body of Localization.ini is scrambled with (after its 28-byte header).
std::uint8_t localization_key();
inline constexpr std::size_t localization_header_size = 28;

// Rewrites Localization.ini so the client starts in `lang` ("ru", "uk", "en", "ua"); the file is
// untouched unless every check passes.
Result<void> apply_client_language(const std::filesystem::path& install_dir, std::string_view lang);
// The client's launch code: "ru", "en" or "ua". Never fails.
std::string launch_lang_code(const std::filesystem::path& install_dir, std::string_view lang);
// "ru", "en", and "ua" when the Ukrainian set is installed.
std::vector<std::string> installed_client_languages(const std::filesystem::path& install_dir);
bool localization_supports_ua(const std::filesystem::path& install_dir);
bool ukrainian_set_installed(const std::filesystem::path& install_dir, std::string_view body);
// The number of the set `name` under [LanguageSet], or nothing.
std::optional<std::string> find_language_set_index(std::string_view body, std::string_view name);
// The body with "Russia_Code=" set to `code`, or nothing when the body has none.
std::optional<std::string> set_russia_code(std::string_view body, std::string_view code);

// The body of a Localization.ini file's bytes (empty for 28 bytes or fewer), and back.
std::string unscramble_localization(std::string_view file);
std::string scramble_localization(std::string_view header, std::string_view body);

}  // namespace vy
