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

namespace vy {

// True when the text is not empty and every component is an ordinary name or ".".
bool is_safe_relative_path(std::string_view relative);

// `base` with the components of `relative` appended (empty and "." components dropped), or nothing when
// `relative` is not a safe relative path. Touches no file and resolves no link.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

// The components of a safe relative path joined by "/" ("." and empty ones dropped; "" for the folder
// itself), or nothing when it is not one.
std::optional<std::string> normal_relative_path(std::string_view relative);

// The refusal of a path that a link leads out of the game folder, in the player's words, naming `relative`;
// of kind leads_out.
Error link_out_of_game_folder(std::string_view relative);
// Whether `error` is that refusal, or a failure made from it (its kind).
bool is_link_out_of_game_folder(const Error& error);

// The form that two relative paths naming one file share: the components as `safe_join` takes them, joined
// by "/", ASCII letters in lower case (the Windows file system does not tell them apart). "A\b", "a//b" and
// "./a/B" all give "a/b".
std::string path_key(std::string_view relative);

// One manifest path's `path_key`, made once, to ask of other path texts whether they name the same file. The
// question builds no key of its own, so a check made once per file of a run costs no allocation.
class PathKey {
public:
    // Names no file.
    PathKey() = default;
    explicit PathKey(std::string_view relative) : key_(path_key(relative)) {}

    const std::string& text() const { return key_; }
    // Whether `path_key(relative)` equals this key; never for an empty key.
    bool names(std::string_view relative) const;

private:
    std::string key_;
};

}  // namespace vy
