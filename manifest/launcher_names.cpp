/*
 * Builds the names of the launcher's temporaries and backups in the game folder, and answers
 * whether a path counts as written by the launcher. The builders only join strings: they neither
 * check a path nor touch the disk. The question is answered on the `path_key` form, first against
 * a set of fixed names made on first use, then by prefix for the backup folder and the autologin
 * temporaries, whose names vary.
 */
#include "manifest/launcher_names.h"

#include "manifest/safe_path.h"

#include <set>

namespace vy::launcher_names {
namespace {

constexpr std::string_view autologin_prefix = "system/vy.autologin.";

// The folders on the way to `key` ("a/b/c" gives "a" and "a/b").
void add_folders_of(const std::string& key, std::set<std::string>& names) {
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
        names.insert(key.substr(0, slash));
}

// The fixed names as `path_key` gives them, made once.
const std::set<std::string>& fixed_keys() {
    static const std::set<std::string> keys = [] {
        std::set<std::string> out;
        const auto add = [&out](std::string_view name) {
            const std::string key = path_key(name);
            out.insert(key);
            add_folders_of(key, out);
        };
        for (std::string_view record : records) {
            add(record);
            add(replacement_temp(record));
        }
        add(backup_folder);
        add(parked_reshade_library);
        for (std::string_view file : rewritten_files) {
            // Only the folders and the temporary of a rewritten file are added here, not the
            // file's own name.
            add_folders_of(path_key(file), out);
            add(replacement_temp(file));
        }
        return out;
    }();
    return keys;
}

}  // namespace

std::string replacement_temp(std::string_view relative) { return std::string(relative).append(replacement_suffix); }

// The backup folder is flat: "a/b/x.ini" and "c/x.ini" both become "x.ini" in it, so files backed
// up this way need distinct last names.
std::string backup_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    return std::string(backup_folder).append("/").append(name);
}

std::string player_file_temp(std::string_view relative) {
    // As the file name's extension: after its last dot, unless that dot begins the name.
    const auto slash = relative.rfind('/');
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const auto dot = relative.rfind('.');
    // In "a.b/file" the last dot is at 1 and the name starts at 4, so the dot belongs to a folder.
    // In "a/.cfg" both are 2, so the name is kept whole.
    const bool has_extension = dot != std::string_view::npos && dot > name_start;
    return std::string(has_extension ? relative.substr(0, dot) : relative).append(player_file_suffix);
}

std::string download_temp(std::string_view entry_path, bool zstd) {
    return std::string(entry_path).append(zstd ? zstd_download_suffix : download_suffix);
}

std::string unpack_temp(std::string_view entry_path) { return std::string(entry_path).append(unpack_suffix); }

std::string autologin_temp(std::uint64_t process, std::string_view stamp) {
    return std::string(autologin_prefix)
        .append(std::to_string(process))
        .append(".")
        .append(stamp)
        .append(replacement_suffix);
}

std::vector<std::string> written_whole_temporaries() {
    std::vector<std::string> out;
    for (std::string_view record : records) out.push_back(replacement_temp(record));
    for (std::string_view file : rewritten_files) out.push_back(replacement_temp(file));
    out.push_back(replacement_temp(backup_of(account_manager)));
    for (std::string_view file : player_files) {
        out.push_back(player_file_temp(file));
        out.push_back(player_file_temp(backup_of(file)));
    }
    // Makes a pattern with the builder itself: the process number 0 is the one character right
    // after the prefix, so replacing it turns "0.*" into "*.*" and the rest keeps the form of the
    // real names.
    out.push_back(autologin_temp(0, "*").replace(autologin_prefix.size(), 1, "*"));
    return out;
}

bool is_launcher_written(std::string_view relative) {
    const std::string key = path_key(relative);
    if (fixed_keys().contains(key)) return true;
    if (key.starts_with(path_key(backup_folder) + "/")) return true;
    // The prefix is compared as written against a key, so it must itself stay in the form
    // `path_key` gives.
    return key.starts_with(autologin_prefix) && key.ends_with(replacement_suffix);
}

}  // namespace vy::launcher_names
