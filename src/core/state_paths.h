#pragma once
// Where the launcher keeps its own files: the configuration, the stored session, the saved game passwords'
// files and the verify cache.

#include <filesystem>

namespace vy {

struct StatePaths {
    std::filesystem::path config_path;
    std::filesystem::path session_path;
    std::filesystem::path saved_password_folder;
    std::filesystem::path verify_cache_path;
};

// The roaming data folder joined with the application identifier, "." when it cannot be resolved.
StatePaths resolve_state_paths();
StatePaths state_paths_in(const std::filesystem::path& folder);

}  // namespace vy
