#pragma once
// The entry paths whose download temporaries may lie in the game folder, kept in
// "_launcher/download-paths.txt": every download run notes its entries before it makes the first temporary,
// so the sweep still knows them as the launcher's own once the manifest no longer names them, and the sweep
// narrows the record to the temporaries it left.

#include "manifest/game_folder.h"
#include "records/game_manifest.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vy {

// The record as read, with the number of notes made in this process by then.
struct DownloadRecord {
    std::set<std::string> paths;  // as `path_key` gives them
    std::uint64_t notes = 0;
};

DownloadRecord read_download_record(const GameFolder& folder);
// Adds the entries' paths and answers the paths noted before (the entries whose temporaries an earlier run
// made). Best effort: a record that cannot be written is reported and the run goes on.
std::set<std::string> note_downloads(const GameFolder& folder, const std::vector<FileEntry>& entries);
// Drops from the record the paths `read` holds and `left` does not (their temporaries are gone), unless a
// download run noted more since `read` was read.
void narrow_download_record(const GameFolder& folder, const DownloadRecord& read, const std::set<std::string>& left);

}  // namespace vy
