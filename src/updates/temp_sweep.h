#pragma once
// Removes the temporary files that interrupted downloads, unpacks and player-file backups leave in the game
// folder, sparing those a pending download will resume. Stays away while a download runs or a game client
// started from the folder is running, and never follows a link out of the folder.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vy {

// Manifest paths whose partial downloads must survive, each as `temp_keep_key` gives it.
using KeepSet = std::set<std::string>;

// A path as the sweep compares it: every '\' as '/', ASCII letters in lower case.
std::string temp_keep_key(std::string_view path);

// For a relative name already in `temp_keep_key` form: the name without its temporary suffix, or nothing
// when it carries none or what is left is empty or ends with '/'.
std::optional<std::string> temp_base_name(std::string_view test_name);

// Deletes the abandoned temporary files below `install_dir`; the number deleted. A failed deletion is
// reported on standard error and the walk goes on.
std::uint64_t remove_abandoned_temp_files(const std::string& install_dir, const KeepSet& keep);

// The sweep unless a game client runs from `install_dir`; logs the count when something went.
void sweep_temp_files(const std::string& install_dir, const KeepSet& keep);

// The sweep at the end of an update or repair: nothing is kept.
void temp_sweep_task(const std::string& install_dir);

}  // namespace vy
