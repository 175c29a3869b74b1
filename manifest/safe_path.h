#pragma once
// Relative paths from manifests and the site meet the file system only through `safe_join`.
// They follow the Windows rules on every host, whatever the host's own path type would say:
// "/" and "\" both separate; a drive ("C:"), network or device prefix ("\\server\share", "\\?\...",
// "\\.\..."), a leading separator, ".." anywhere and a NUL byte make a path unsafe.

#include "records/error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vy {

// True when the text is not empty and every component is an ordinary name or ".".
bool is_safe_relative_path(std::string_view relative);

// `base` with the components of `relative` appended (empty and "." components dropped), or nothing when
// `relative` is not a safe relative path. Touches no file and resolves no link.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

// Whether a link in the last component of a joined path matters: a file opened or created there is written
// wherever the link points, while a removal or a rename onto it acts on the link itself.
enum class LastComponent { followed, acted_on };

// `safe_join`, and nothing as well when the joined path leads out of `base` through a link on the disk: a link
// among its components (the last one only when `followed`) whose target lies outside `base`, or that names
// nothing (what is created through it lands wherever it points). Links that stay inside `base` are followed;
// `base` may itself be one. Reads the disk.
std::optional<std::filesystem::path> join_inside(const std::filesystem::path& base, std::string_view relative,
                                                 LastComponent last = LastComponent::followed);

// The refusal of a path that a link leads out of the game folder, in the player's words, naming `relative`.
Error link_out_of_game_folder(std::string_view relative);

// `join_inside` for the launcher's own reads and writes in the game folder, with the refusal as an error that
// names `relative`: the text above, or "небезопасный путь: {relative}" when it is no safe relative path.
Result<std::filesystem::path> game_folder_path(const std::filesystem::path& base, std::string_view relative,
                                               LastComponent last = LastComponent::followed);

// Two paths of the game folder, each joined by `game_folder_path`; the first refusal is the answer.
Result<std::pair<std::filesystem::path, std::filesystem::path>> game_folder_paths(const std::filesystem::path& base,
                                                                                  std::string_view first,
                                                                                  std::string_view second);

// A file of the game folder replaced through a temporary file beside it, which is opened and written where it
// resolves: both are joined by `game_folder_path`.
struct ReplacedPath {
    std::filesystem::path target;
    std::filesystem::path temp;
};
Result<ReplacedPath> game_folder_replaced_path(const std::filesystem::path& base, std::string_view relative,
                                               std::string_view temp_relative);

// The form that two relative paths naming one file share: the components as `safe_join` takes them, joined
// by "/", ASCII letters in lower case (the Windows file system does not tell them apart). "A\b", "a//b" and
// "./a/B" all give "a/b".
std::string path_key(std::string_view relative);

}  // namespace vy
