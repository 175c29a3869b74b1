#pragma once
// Keeps a copy of each of the player's own game settings files under "_launcher/state-backup" of the game
// folder, and puts a copy back when the live file is missing or has lost its content. Files are raw bytes;
// only the account-manager file is read, to judge whether it still holds a login.

#include "manifest/launcher_names.h"
#include "records/error.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vy {

// The player files relative to the game folder, in the order they are handled.
inline constexpr const auto& player_files = launcher_names::player_files;

struct PlayerStateSync {
    std::size_t restored = 0;
    std::size_t backed_up = 0;
};

// Backs up each meaningful live file that differs from its copy and restores a meaningful copy over a live
// file that is missing or not meaningful. A live file that exists but cannot be read is left alone: it may
// hold newer data than the copy. A file that a link leads, with its copy or either's temporary name, out of
// the game folder is left alone and reported. Never fails; the counters count only writes that succeeded.
PlayerStateSync sync_player_state(const std::filesystem::path& install_dir);

// Not empty, and for the account-manager file at least one "id...=<login>" line.
bool is_meaningful_player_file(std::string_view relative_path, std::string_view content);

// "восстановлено файлов игрока: {}", the callers' report when `restored` is above 0.
std::string restored_player_files_text(std::size_t restored);

}  // namespace vy
