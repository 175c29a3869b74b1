#pragma once
// The fingerprint of the manifest the install folder was last found complete against, kept in
// "_launcher/installed-manifest.txt", so a later command can tell cheaply whether an update is out.

#include "records/game_manifest.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vy {

// SHA-256 over the sorted "path\tsize\tsha256\n" lines (paths with "/", ASCII lower-cased).
std::string manifest_fingerprint(const Manifest& manifest);
// The stored fingerprint with the white space around it removed; nothing when the record is absent,
// unreadable, not UTF-8, longer than any fingerprint could be, or led out of the game folder by a link.
std::optional<std::string> stored_manifest_fingerprint(const std::filesystem::path& install_dir);
// True when the stored fingerprint is absent, unreadable or different.
bool installed_manifest_differs(const std::filesystem::path& install_dir, const Manifest& manifest);
// Best effort: a folder that cannot be written simply keeps no record; one that a link leads out of the game
// folder keeps none either, and the refusal is reported. A record that holds the fingerprint already stays.
void write_installed_manifest(const std::filesystem::path& install_dir, const Manifest& manifest);

}  // namespace vy
