#pragma once
// The names the launcher itself writes in the game folder: its records, the player-file backups and the
// temporary names every writer goes through. The writers take their names from here, and a manifest that
// names one of them is refused at its fetch: the launcher would replace or remove that file behind the
// update's back, and the update would never end.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vy::launcher_names {

// The launcher's own folder in the game folder.
inline constexpr std::string_view own_folder = "_launcher";

// The records that vouch for the folder and the account-manager sync.
inline constexpr std::string_view download_record = "_launcher/download-paths.txt";
inline constexpr std::string_view installed_record = "_launcher/installed-manifest.txt";
inline constexpr std::string_view account_sync_record = "_launcher/account-sync.json";
inline constexpr std::array<std::string_view, 3> records = {download_record, installed_record, account_sync_record};

// Where the player's own settings files are backed up, each under its file name.
inline constexpr std::string_view backup_folder = "_launcher/state-backup";

// The client files the launcher rewrites whole, each through its `replacement_temp`.
inline constexpr std::string_view launch_file = "system/vellmora.ini";
inline constexpr std::string_view game_settings = "system/vy.ini";
inline constexpr std::string_view user_settings = "system/User.ini";
inline constexpr std::string_view windows_info = "system/WindowsInfo.ini";
inline constexpr std::string_view graphics_library = "system/d3d8.dll";
inline constexpr std::string_view graphics_settings = "system/dgVoodoo.conf";
inline constexpr std::string_view account_manager = "system/AccountManager.ini";
inline constexpr std::string_view localization = "system/Localization.ini";
inline constexpr std::string_view reshade_settings = "system/ReShade.ini";
inline constexpr std::string_view reshade_preset = "system/ReShadePreset.ini";

// The player's own settings files, each backed up under `backup_folder` through its `player_file_temp`, in the
// order they are handled.
inline constexpr std::array<std::string_view, 7> player_files = {
    "system/AccountManager.ini",
    "system/AutoLogin.ini",
    "system/AutoLoginNames.ini",
    "system/ChatFilter.ini",
    "system/Option.ini",
    "system/User.ini",
    "system/acp.ini",
};

// ReShade's library while ReShade is switched off, parked under a name of the launcher's.
inline constexpr std::string_view parked_reshade_library = "system/d3d9.dll.off";

inline constexpr std::array<std::string_view, 10> rewritten_files = {
    launch_file,    game_settings, account_manager, localization,     reshade_settings,
    reshade_preset, user_settings, windows_info,    graphics_library, graphics_settings,
};

// The temporaries' endings. A download's temporary ends its entry's path, an unpack's too; a player file's
// takes the place of its extension.
inline constexpr std::string_view download_suffix = ".part";
inline constexpr std::string_view zstd_download_suffix = ".zst.part";
inline constexpr std::string_view unpack_suffix = ".unpack";
inline constexpr std::string_view player_file_suffix = ".state.tmp";
inline constexpr std::string_view replacement_suffix = ".tmp";

// "{relative}.tmp": what a record or a rewritten file is replaced through.
std::string replacement_temp(std::string_view relative);
// The backup of the player file at `relative`: its file name under `backup_folder`.
std::string backup_of(std::string_view relative);
// `relative` with its extension replaced by "state.tmp": what the player-file backup writes through.
std::string player_file_temp(std::string_view relative);
// "{path}.zst.part" or "{path}.part": the body of an entry's download.
std::string download_temp(std::string_view entry_path, bool zstd);
// "{path}.unpack": a zstd download unpacked.
std::string unpack_temp(std::string_view entry_path);
// The temporary the autologin switch rewrites the game settings through, one of its own per call:
// "system/vy.autologin.{process}.{stamp}.tmp".
std::string autologin_temp(std::uint64_t process, std::string_view stamp);
// Every temporary above that no later run resumes (the downloads' are resumed), as a path in the game folder
// where each "*" stands for what varies.
std::vector<std::string> written_whole_temporaries();

// Whether `relative` names (by `path_key`) a record, a backup, the parked ReShade library, the temporary of a
// record or of a rewritten file, or a folder on the way to one of them. The temporaries of downloads and of player
// files are told by their endings where their entries are known (the sweep's rule).
bool is_launcher_written(std::string_view relative);

}  // namespace vy::launcher_names
