/*
 * Sorts a manifest's files by class, group and path into the sets to install, protect or treat as
 * critical, and looks up or checks single paths. The set functions share one filter that returns
 * pointers into the manifest's own file list, so the manifest must outlive the results and its
 * list must not change meanwhile. One user-file test feeds several of them, which keeps the
 * player's own files out of the install and critical sets and inside the protected one. Nothing is
 * kept between calls.
 */
#include "manifest/entry_filters.h"

#include "records/unicode_text.h"

#include "manifest/safe_path.h"
#include "manifest/wildcard.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace vy {
namespace {

constexpr std::string_view seed_once = "seed-once";
constexpr std::string_view launcher_owned = "launcher-owned";
constexpr std::string_view optional_class = "optional";

// Compared with the whole path after is_user_file has normalized it, so each name must be lower
// case, use forward slashes and have no leading slash, or it can never match.
constexpr std::array<std::string_view, 14> user_file_names{
    "system/acp.ini",
    "system/user.ini",
    "system/_clip.log",
    "system/s_info.ini",
    "system/option.ini",
    "system/reshade.ini",
    "system/d3d9.dll.off",
    "system/autologin.ini",
    "system/chatfilter.ini",
    "system/windowsinfo.ini",
    "system/reshadepreset.ini",
    "system/accountmanager.ini",
    "system/autologinnames.ini",
    "system/vycompiledshader.bin",
};
// The closing slash limits a prefix to a folder's contents: "save/a.dat" matches, "savegame.dat"
// does not. "system/autologin." covers that name with any extension.
constexpr std::array<std::string_view, 6> user_file_prefixes{
    "save/", "cache/", "system/save/", "system/cache/", "system/autologin.", "system/vylauncher-",
};

std::string forward_slashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// An entry without a class matches no class; the comparison is exact, including case.
bool has_class(const FileEntry& e, std::string_view c) { return e.file_class && *e.file_class == c; }

// Keeps manifest order and stores addresses of the manifest's entries, not copies.
template <class Keep>
EntryRefs entries_where(const Manifest& manifest, Keep&& keep) {
    EntryRefs out;
    for (const FileEntry& e : manifest.files) {
        if (keep(e)) out.push_back(&e);
    }
    return out;
}

// Patterns that do not parse are dropped, so they match nothing. Parsing once here saves doing it
// again for every file.
std::vector<WildcardPattern> critical_patterns(const Manifest& manifest) {
    std::vector<WildcardPattern> out;
    for (const std::string& text : manifest.critical) {
        if (auto p = WildcardPattern::parse(text)) out.push_back(std::move(*p));
    }
    return out;
}

bool matches_any(const std::vector<WildcardPattern>& patterns, std::string_view path) {
    return std::any_of(patterns.begin(), patterns.end(), [path](const auto& p) { return p.matches(path); });
}

}  // namespace

ManifestLayout default_layout() { return ManifestLayout::path; }

// Accepts either slash, any ASCII case and leading slashes: "\System\Option.INI" is tested as
// "system/option.ini".
bool is_user_file(std::string_view relative_path) {
    std::string normal = forward_slashes(relative_path);
    normal = text::ascii_lower(normal);
    // For an empty path or one of slashes only, the search returns npos; the minimum turns that
    // into the length, so substr gives an empty view instead of throwing.
    const std::size_t start = std::min(normal.find_first_not_of('/'), normal.size());
    const std::string_view path = std::string_view(normal).substr(start);
    // The shortest listed text, "save/", has five characters, so nothing shorter can match.
    if (path.size() < 5) return false;
    if (std::find(user_file_names.begin(), user_file_names.end(), path) != user_file_names.end()) return true;
    return std::any_of(user_file_prefixes.begin(), user_file_prefixes.end(),
                       [path](std::string_view prefix) { return path.starts_with(prefix); });
}

bool is_preserved(const FileEntry& entry) { return has_class(entry, seed_once) || is_user_file(entry.path); }

// The packed size counts only for a zstd entry that states one; otherwise the unpacked size is
// used.
std::uint64_t download_size(const FileEntry& entry) {
    if (entry.comp == FileCompression::zstd && entry.csize) return *entry.csize;
    return entry.size;
}

EntryRefs protected_entries(const Manifest& manifest) {
    return entries_where(manifest, [](const FileEntry& e) {
        return has_class(e, seed_once) || has_class(e, launcher_owned) || is_user_file(e.path);
    });
}

EntryRefs install_entries(const Manifest& manifest, bool english, bool ukrainian) {
    return entries_where(manifest, [english, ukrainian](const FileEntry& e) {
        // Group content is described under "_launcher/groups/"; the launcher reads it, never installs it.
        if (forward_slashes(e.path).starts_with("_launcher/groups/")) return false;
        // Entries without a class are the base content, installed unless they are the user's own.
        if (!e.file_class) return !is_user_file(e.path);
        // From here only optional entries with a group can pass, so seed-once and launcher-owned
        // ones are left out.
        if (*e.file_class != optional_class || !e.group) return false;
        const std::string& g = *e.group;
        // The Russian group is always included, the other two only on request: with english alone
        // set, "lang-ru" and "lang-en" pass.
        return g == "lang-ru" || (english && g == "lang-en") || (ukrainian && g == "lang-ua");
    });
}

// Looks at the path alone, unlike critical_entries, which also leaves out classed entries and user
// files.
bool matches_critical(const Manifest& manifest, std::string_view path) {
    for (const std::string& text : manifest.critical) {
        auto pattern = WildcardPattern::parse(text);
        if (pattern && pattern->matches(path)) return true;
    }
    return false;
}

EntryRefs critical_entries(const Manifest& manifest) {
    const auto patterns = critical_patterns(manifest);
    return entries_where(manifest, [&patterns](const FileEntry& e) {
        return !e.file_class && !is_user_file(e.path) && matches_any(patterns, e.path);
    });
}

EntryRefs group_entries(const Manifest& manifest, std::string_view group) {
    return entries_where(manifest, [group](const FileEntry& e) { return e.group && *e.group == group; });
}

// Covers file paths, the launch program, its working folder and the delete list. The text is
// reported as the manifest spells it, even where a trimmed form was tested.
std::vector<std::string> unsafe_paths(const Manifest& manifest) {
    std::vector<std::string> out;
    auto check = [&out](const std::string& text, std::string_view tested) {
        if (!is_safe_relative_path(tested)) out.push_back(text);
    };
    for (const FileEntry& e : manifest.files) check(e.path, e.path);
    check(manifest.launch.exe, manifest.launch.exe);
    if (manifest.launch.cwd) check(*manifest.launch.cwd, *manifest.launch.cwd);
    for (const std::string& d : manifest.delete_paths) {
        std::string_view tested = d;
        // A delete path may end in a slash to name a folder: "data/old/" is tested as "data/old".
        // Only one slash is removed.
        if (tested.ends_with('/')) tested.remove_suffix(1);
        check(d, tested);
    }
    return out;
}

// Counts by path_key first, then lists every entry whose key occurs more than once, so both
// spellings of a clash are reported, in manifest order.
std::vector<std::string> repeated_paths(const Manifest& manifest) {
    std::unordered_map<std::string, std::size_t> named;
    for (const FileEntry& e : manifest.files) ++named[path_key(e.path)];
    std::vector<std::string> out;
    for (const FileEntry& e : manifest.files) {
        if (named[path_key(e.path)] > 1) out.push_back(e.path);
    }
    return out;
}

bool is_launcher_owned_path(const Manifest& manifest, std::string_view relative_path) {
    const PathKey wanted(relative_path);
    return std::any_of(manifest.files.begin(), manifest.files.end(),
                       [&wanted](const FileEntry& e) { return has_class(e, launcher_owned) && wanted.names(e.path); });
}

// Returns the first match, pointing into the manifest, or null when no entry has that name.
const FileEntry* entry_named(const Manifest& manifest, std::string_view relative_path) {
    const PathKey wanted(relative_path);
    const auto found = std::find_if(manifest.files.begin(), manifest.files.end(),
                                    [&wanted](const FileEntry& e) { return wanted.names(e.path); });
    return found == manifest.files.end() ? nullptr : &*found;
}

// Respells the launch program, and its working folder where possible, the way the file entry
// spells them. Without a matching entry or a normal form of its path, the launch settings are
// returned unchanged.
LaunchSpec launch_as_installed(const Manifest& manifest) {
    LaunchSpec launch = manifest.launch;
    const FileEntry* program = entry_named(manifest, launch.exe);
    const auto placed = program ? normal_relative_path(program->path) : std::nullopt;
    if (!placed) return launch;
    launch.exe = *placed;
    if (!launch.cwd) return launch;
    const PathKey cwd(*launch.cwd);
    // Tries each parent folder from the top: for "bin/x64/game.exe" first "bin", then "bin/x64",
    // never the file name. A working folder that is none of these keeps its own spelling.
    for (auto slash = placed->find('/'); slash != std::string::npos; slash = placed->find('/', slash + 1)) {
        const std::string_view folder = std::string_view(*placed).substr(0, slash);
        if (cwd.names(folder)) {
            launch.cwd = std::string(folder);
            break;
        }
    }
    return launch;
}

}  // namespace vy
