#pragma once
// How many game clients run from given folders: the processes named as the client whose program file lies
// inside one of them.

#include "platform/game_process.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// The match key of a path: '\' as '/', fully lower-cased, without a leading "//?/", then without a
// leading "z:", and without trailing '/'.
std::string process_path_key(std::string_view path);

// The keys of the folders in order (each resolved with its links when it can be), empty ones left out.
std::vector<std::string> client_folder_keys(const std::vector<std::filesystem::path>& folders);

// The full path of the program a process runs, when it can be read and is under 1024 UTF-16 units.
std::optional<std::string> process_image_path(std::uint32_t pid);

using ImageLookup = std::function<std::optional<std::string>(std::uint32_t pid)>;

// The processes named "vy.exe" (ASCII case ignored) whose image lies inside one of the folders.
std::uint64_t count_running_clients(const std::vector<platform::RunningProcess>& processes,
                                    const std::vector<std::string>& folder_keys, const ImageLookup& image_of);

// Blocking: the game clients running now from the folders; never fails.
std::uint64_t running_clients(const std::vector<std::filesystem::path>& folders);

}  // namespace vy
