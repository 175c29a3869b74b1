#pragma once
// The launcher's records in the game folder that vouch for what the folder holds (the installed-manifest
// record: these files are complete; the download record: these are all the temporaries a run may have left).
// A run killed after placing or removing files never flushed those folders, so before a record says anything
// of them, everything written to the folder's file system is made durable; only then is the record replaced
// through a temporary name and its folder flushed. A record that could not be vouched for is not written.

#include "manifest/game_folder.h"
#include "records/error.h"

#include <string_view>

namespace vy {

// `bytes` as the record at `relative` (its folder made when missing, the temporary "{relative}.tmp").
Result<void> write_durable_record(const GameFolder& folder, std::string_view relative, std::string_view bytes);
// The record at `relative` removed, once what it would have said is durable; a missing one is no failure.
Result<void> remove_durable_record(const GameFolder& folder, std::string_view relative);

}  // namespace vy
