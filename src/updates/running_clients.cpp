/*
 * Matches running processes to folders by comparing text keys. running_clients turns the folders
 * into keys, then hands them to count_running_clients with the process list and process_image_path
 * as the lookup. Folder and image paths must both pass through process_path_key, or the comparison
 * in lies_inside fails. Links are resolved here for folders only.
 */
#include "src/updates/running_clients.h"

#include "records/unicode_text.h"

#include <algorithm>
#include <system_error>

namespace vy {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool is_game_exe_name(std::string_view name) {
    constexpr std::string_view game = "vy.exe";
    if (name.size() != game.size()) return false;
    for (std::size_t i = 0; i < game.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != game[i]) return false;
    }
    return true;
}

bool lies_inside(std::string_view key, std::string_view folder) {
    // The size test comes first, so the index stays in range and the folder itself is not inside.
    // The slash test keeps "/games/vy2/vy.exe" out of "/games/vy".
    return key.size() > folder.size() && starts_with(key, folder) && key[folder.size()] == '/';
}

// The longest image path the system's query hands back into its 1024-unit buffer (one unit is the end mark).
constexpr std::size_t image_path_limit_units = 1023;

}  // namespace

std::string process_path_key(std::string_view path) {
    std::string key(path);
    std::replace(key.begin(), key.end(), '\\', '/');
    key = text::to_lower_full(key);
    if (starts_with(key, "//?/")) key.erase(0, 4);
    // "\\?\Z:\Games\vy.exe" ends as "/games/vy.exe", the form a Unix folder path takes. The drive
    // is only at the front once "//?/" is gone.
    if (starts_with(key, "z:")) key.erase(0, 2);
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

std::vector<std::string> client_folder_keys(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::string> keys;
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        std::error_code ec;
        const auto canonical = std::filesystem::canonical(folder, ec);
        std::string key = process_path_key(text::from_utf8_lossy((ec ? folder : canonical).string()));
        // The root "/" is trimmed to an empty key, which would otherwise match every key beginning
        // with '/'.
        if (!key.empty()) keys.push_back(std::move(key));
    }
    return keys;
}

std::optional<std::string> process_image_path(std::uint32_t pid) {
    auto image = platform::process_image(pid);
    // The conversion yields two bytes per unit: 2046 bytes are 1023 units and pass, 2048 do not.
    if (image && text::to_utf16le(*image).size() / 2 > image_path_limit_units) return std::nullopt;
    return image;
}

std::uint64_t count_running_clients(const std::vector<platform::RunningProcess>& processes,
                                    const std::vector<std::string>& folder_keys, const ImageLookup& image_of) {
    std::uint64_t count = 0;
    for (const auto& process : processes) {
        if (!is_game_exe_name(process.exe_name)) continue;
        const auto image = image_of(process.pid);
        if (!image) continue;
        const std::string key = process_path_key(*image);
        // any_of counts a process once even when the folders overlap.
        const bool inside = std::any_of(folder_keys.begin(), folder_keys.end(),
                                        [&](const std::string& folder) { return lies_inside(key, folder); });
        if (inside) ++count;
    }
    return count;
}

std::uint64_t running_clients(const std::vector<std::filesystem::path>& folders) {
    const auto keys = client_folder_keys(folders);
    if (keys.empty()) return 0;
    return count_running_clients(platform::running_processes(), keys, process_image_path);
}

}  // namespace vy
