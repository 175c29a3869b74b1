#include "src/launch/player_backup.h"

#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "records/unicode_text.h"
#include "src/core/chore_report.h"
#include "src/launch/account_manager.h"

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
// must never let an older copy replace it.
FileState read_state(const fs::path& path) {
    auto read = platform::read_file(path);
    if (read) return {Presence::read, std::move(*read)};
    if (platform::is_missing(path)) return {Presence::missing, {}};
    return {Presence::unreadable, {}};
}

// The file at `relative` in the game folder; refused when a link leads it, or the temporary name that
// write_file_atomic replaces it through, out of the folder.
Result<fs::path> player_file_path(const fs::path& install_dir, const std::string& relative) {
    fs::path temp(relative);
    temp.replace_extension("state.tmp");
    auto paths = game_folder_replaced_path(install_dir, relative, temp.generic_string());
    if (!paths) return std::move(paths).error();
    return std::move(paths->target);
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

Result<void> write_file_atomic(const fs::path& target, std::string_view content) {
    if (auto made = platform::create_folder_tree(target.parent_path()); !made) return made;
    fs::path temp = target;
    temp.replace_extension("state.tmp");
    return platform::write_file_atomic(target, content, temp);
}

PlayerStateSync sync_player_state(const fs::path& install_dir) {
    PlayerStateSync result;
    for (std::string_view relative : player_files) {
        const auto live_file = player_file_path(install_dir, std::string(relative));
        const auto copy_file =
            player_file_path(install_dir, "_launcher/state-backup/" + fs::path(relative).filename().string());
        // Neither is read nor written: a copy taken from outside, or put there, is no copy of the player's file.
        if (!live_file || !copy_file) {
            report_chore((live_file ? copy_file : live_file).error().display());
            continue;
        }
        const fs::path& live_path = *live_file;
        const fs::path& copy_path = *copy_file;
        const FileState live = read_state(live_path);
        if (live.presence == Presence::unreadable) continue;
        const FileState copy = read_state(copy_path);

        const bool live_ok = live.presence == Presence::read && is_meaningful_player_file(relative, live.content);
        const bool copy_read = copy.presence == Presence::read;
        if (copy_read && !live_ok && is_meaningful_player_file(relative, copy.content)) {
            if (write_file_atomic(live_path, copy.content)) ++result.restored;
        } else if (live_ok && (!copy_read || copy.content != live.content)) {
            if (write_file_atomic(copy_path, live.content)) ++result.backed_up;
        }
    }
    return result;
}

std::string restored_player_files_text(std::size_t restored) {
    return "восстановлено файлов игрока: " + std::to_string(restored);
}

}  // namespace vy
