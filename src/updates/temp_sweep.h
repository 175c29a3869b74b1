#pragma once
// Removes the temporary files that interrupted downloads, unpacks and player-file backups leave in the game
// folder, sparing those a pending download will resume. Only names the launcher can have made go: the game
// folder may hold other programs' files, whatever their names. Stays away while a download runs or a game
// client started from the folder is running, and never follows a link out of the folder.

#include "records/game_manifest.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// Manifest paths whose partial downloads must survive, each as `path_key` gives it.
using KeepSet = std::set<std::string>;

// For a relative name already in `path_key` form: the name without its temporary suffix, or nothing when it
// carries none or what is left is empty or ends with '/'.
std::optional<std::string> temp_base_name(std::string_view test_name);

// The entries whose names collide with another entry's on the disk, as written and in manifest order: one
// named like a temporary the launcher makes (the sweep would remove it after every update), and a file where
// another entry needs a folder. Empty when no two collide.
std::vector<std::string> colliding_paths(const Manifest& manifest);

// Deletes the abandoned temporary files below `install_dir` that the launcher can have made: the temporaries
// of `manifest`'s entries, those of the player-file backup beside the player's settings files, and any below
// "_launcher/". Other files stay, and folders that can hold none of these are not even read, and so does a
// temporary a writer holds, in any process of any user. The number deleted; a failed deletion is reported on
// standard error and the walk goes on.
std::uint64_t remove_abandoned_temp_files(const std::string& install_dir, const Manifest& manifest,
                                          const KeepSet& keep);

// The sweep unless a game client runs from `install_dir`; logs the count when something went.
void sweep_temp_files(const std::string& install_dir, const Manifest& manifest, const KeepSet& keep);

// The sweep at the end of an update or repair: nothing is kept.
void temp_sweep_task(const std::string& install_dir, const Manifest& manifest);

}  // namespace vy
