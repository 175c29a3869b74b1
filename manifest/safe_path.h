#pragma once
// Relative paths from manifests and the site meet the file system only through `safe_join`.
// They follow the Windows rules on every host, whatever the host's own path type would say:
// "/" and "\" both separate; a drive ("C:"), network or device prefix ("\\server\share", "\\?\...",
// "\\.\..."), a leading separator, ".." anywhere and a NUL byte make a path unsafe.

#include <filesystem>
#include <optional>
#include <string_view>

namespace vy {

// True when the text is not empty and every component is an ordinary name or ".".
bool is_safe_relative_path(std::string_view relative);

// `base` with the components of `relative` appended (empty and "." components dropped), or nothing when
// `relative` is not a safe relative path. Touches no file and resolves no link.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

}  // namespace vy
