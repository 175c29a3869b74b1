#pragma once
// Whether two folder paths from the configuration name the same place as written, with no file-system access.

#include <filesystem>

namespace vy {

// The same prefix (drive letter or network share) and root and the same components in the same order;
// '\' and '/' both separate, and repeated separators and "." components after the first do not count.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vy
