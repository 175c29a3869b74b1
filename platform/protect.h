#pragma once
// Files that hold a secret for the current user only. There is no user-scope encryption on this platform
// once the keyring has refused, so the protection is the file's access: the file is owner-only (0600), the
// folders created for it are owner-only (0700), and the content begins with a header that marks the form.

#include "records/error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vy::platform {

// The first line of a file in the protected form.
inline constexpr std::string_view protected_header = "vy-protected-v1\n";

// Creates the missing folders of `path` (owner-only), then writes `secret` there anew in the protected
// form, whole or not at all. Errors are the system's, in the "(os error N)" form.
Result<void> write_protected_file(const std::filesystem::path& path, std::string_view secret);
// The same for `content` exactly as given, without the header: an owner-only file that holds no secret of its
// own but stands where one was.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view content);

// The file at `path` that holds a secret removed (a missing one is no failure), and with it whatever a writer
// killed before its placing left at its temporary's name ("<path>.tmp"), unless a writer holds that: no copy of
// the secret outlives its removal.
Result<void> remove_secret_file(const std::filesystem::path& path);

// The secret held by `content` when it is in the protected form; nothing when it is not.
std::optional<std::string> unprotect(std::string_view content);

}  // namespace vy::platform
