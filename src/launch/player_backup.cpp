#include "src/launch/player_backup.h"

#include "manifest/game_folder.h"
#include "manifest/launcher_names.h"
#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "records/unicode_text.h"
#include "src/core/chore_report.h"
#include "src/launch/account_manager.h"

#include <cerrno>

namespace vy {
namespace {

namespace fs = std::filesystem;

bool is_login_line(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string trimmed = text::trim_white_space(line);
    if (trimmed.size() < 2 || (trimmed[0] != 'i' && trimmed[0] != 'I') || (trimmed[1] != 'd' && trimmed[1] != 'D'))
        return false;
    const std::size_t eq = trimmed.find('=');
    return eq != std::string::npos && !text::trim_white_space(std::string_view(trimmed).substr(eq + 1)).empty();
}

enum class Presence { read, missing, unreadable };

struct FileState {
    Presence presence = Presence::missing;
    std::string content;
};

// Only a file that is known not to exist counts as missing; any other read failure is "unreadable", which
// must never let an older copy replace it. A path that a link leads out of the folder is refused.
Result<FileState> read_state(const GameFolder& folder, const std::string& relative) {
    auto read = folder.read(relative, client_file_limit);
    if (read) return FileState{Presence::read, std::move(*read)};
    if (is_link_out_of_game_folder(read.error())) return std::move(read).error();
    const auto info = folder.info(relative, false);
    if (!info && info.error().os_code() == ENOENT) return FileState{Presence::missing, {}};
    return FileState{Presence::unreadable, {}};
}

// Creates the parent folders, writes "<name>.state.tmp" beside the file and renames it over it; a refusal
// for a link out of the folder is reported.
bool write_player_file(const GameFolder& folder, const std::string& relative, std::string_view content) {
    const auto slash = relative.rfind('/');
    auto written = [&]() -> Result<void> {
        if (slash != std::string::npos)
            if (auto made = folder.create_folders(relative.substr(0, slash)); !made) return made;
        return folder.write_atomic(relative, content, launcher_names::player_file_temp(relative));
    }();
    if (!written && is_link_out_of_game_folder(written.error())) report_chore(written.error().display());
    return written.ok();
}

}  // namespace

bool is_meaningful_player_file(std::string_view relative_path, std::string_view content) {
    if (content.empty()) return false;
    if (!text::ascii_iends_with(relative_path, "accountmanager.ini")) return true;
    const std::string text = decode_account_manager_text(content).text;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        if (is_login_line(rest.substr(0, lf))) return true;
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    return false;
}

PlayerStateSync sync_player_state(const fs::path& install_dir) {
    PlayerStateSync result;
    auto folder = GameFolder::open(install_dir);
    if (!folder) return result;
    for (std::string_view relative : player_files) {
        const std::string live_name(relative);
        const std::string copy_name = launcher_names::backup_of(relative);
        // Neither is read nor written when either lies behind a link out of the folder: a copy taken from
        // outside, or put there, is no copy of the player's file.
        const auto live = read_state(*folder, live_name);
        if (!live) {
            report_chore(live.error().display());
            continue;
        }
        if (live->presence == Presence::unreadable) continue;
        const auto copy = read_state(*folder, copy_name);
        if (!copy) {
            report_chore(copy.error().display());
            continue;
        }

        const bool live_ok = live->presence == Presence::read && is_meaningful_player_file(relative, live->content);
        const bool copy_read = copy->presence == Presence::read;
        if (copy_read && !live_ok && is_meaningful_player_file(relative, copy->content)) {
            if (write_player_file(*folder, live_name, copy->content)) ++result.restored;
        } else if (live_ok && (!copy_read || copy->content != live->content)) {
            if (write_player_file(*folder, copy_name, live->content)) ++result.backed_up;
        }
    }
    return result;
}

std::string restored_player_files_text(std::size_t restored) {
    return "восстановлено файлов игрока: " + std::to_string(restored);
}

}  // namespace vy
