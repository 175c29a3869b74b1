#pragma once
// The manifest's list of obsolete paths, removed from the game folder after an update.

#include "records/game_manifest.h"

#include <filesystem>

namespace vy {

// Removes each `delete` text of the manifest below `install_dir`, in list order: a text ending in '/' or
// naming a real folder goes with all its contents (links inside removed, never followed); anything else,
// a link included, is removed as a file. Unsafe texts and failed removals are reported on standard error;
// a path that is not there is passed over silently. Never fails.
void apply_delete_list(const std::filesystem::path& install_dir, const Manifest& manifest);

// The blocking step after a download.
void delete_list_task(const std::filesystem::path& install_dir, const Manifest& manifest);

}  // namespace vy
