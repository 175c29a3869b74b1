#pragma once
// What the launcher decides about manifest entries without touching the network or the disk: player
// files, protected, installed, critical and language-group entries, download sizes and unsafe paths.
// Comparisons of `class`, `group` and `comp` are byte-exact and case-sensitive. Entry lists are pointers
// into the manifest, in manifest order: valid while the manifest lives, and never copies.

#include "records/game_manifest.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

using EntryRefs = std::vector<const FileEntry*>;

// The layout of a manifest that names none.
ManifestLayout default_layout();

// A player-owned client file (settings, saves, caches, logs), whatever the case and separators.
bool is_user_file(std::string_view relative_path);
// Seeded once or a player file: an existing copy is never replaced.
bool is_preserved(const FileEntry& entry);
// Bytes to fetch: the compressed size for a zstd download that gives one, else the file's size.
std::uint64_t download_size(const FileEntry& entry);

// Entries the launcher must not overwrite or remove: "seed-once", "launcher-owned" and player files.
EntryRefs protected_entries(const Manifest& manifest);
// Entries to install: ordinary game files that are not player files, and the language content of the
// sets present (Russian always).
EntryRefs install_entries(const Manifest& manifest, bool english, bool ukrainian);
// True when `path`, exactly as written, matches one of the well-formed `critical` patterns.
bool matches_critical(const Manifest& manifest, std::string_view path);
// Ordinary game files (no class, not player files) that match a critical pattern.
EntryRefs critical_entries(const Manifest& manifest);
EntryRefs group_entries(const Manifest& manifest, std::string_view group);

// Every path text of the manifest that is not a safe relative path, as written and in this order: file
// paths, the launch `exe`, the launch `cwd`, the `delete` entries (tested without one trailing "/").
// Empty when the manifest is safe.
std::vector<std::string> unsafe_paths(const Manifest& manifest);

// The paths of the file entries that name a file another entry names too (by `path_key`), as written and in
// manifest order: two downloads of one file would race on one temporary. Empty when every file is named once.
std::vector<std::string> repeated_paths(const Manifest& manifest);

// True when a "launcher-owned" entry names this path (by `path_key`).
bool is_launcher_owned_path(const Manifest& manifest, std::string_view relative_path);

// The entry that names `relative_path` (by `path_key`), or nothing.
const FileEntry* entry_named(const Manifest& manifest, std::string_view relative_path);

// The manifest's launch with `exe` written as the program's own entry writes it, which is the name the download
// placed the program under, and a `cwd` that names a folder on the way to it written the same way. As the
// manifest has it when `exe` names no entry.
LaunchSpec launch_as_installed(const Manifest& manifest);

}  // namespace vy
