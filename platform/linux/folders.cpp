#include "platform/folders.h"

#include <cstdlib>

namespace vy::platform {

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::optional<std::filesystem::path> local_data_folder() {
    if (auto v = env_var("LOCALAPPDATA")) return std::filesystem::path(*v);
    if (auto v = env_var("XDG_DATA_HOME"); v && !v->empty()) return std::filesystem::path(*v);
    if (auto home = env_var("HOME"); home && !home->empty()) return std::filesystem::path(*home) / ".local" / "share";
    return std::nullopt;
}

}  // namespace vy::platform
