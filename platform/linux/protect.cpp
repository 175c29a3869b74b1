/*
 * Writes, reads back and removes files readable by their owner alone. A protected file is a fixed
 * header followed by the secret as it is: the protection lies in the file's access rights, and
 * `unprotect` uses the header just to tell such content from other text.
 */
#include "platform/protect.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"

#include <openssl/crypto.h>

namespace vy::platform {

Result<void> write_private_file(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) {
        if (auto r = create_folder_tree(path.parent_path(), FolderAccess::owner_only); !r) return r;
    }
    return write_file(path, content, FileAccess::owner_only);
}

Result<void> write_protected_file(const std::filesystem::path& path, std::string_view secret) {
    std::string content;
    // Reserving the full size keeps the appends from moving the text, which would leave a copy of
    // the secret that the cleanse below doesn't reach.
    content.reserve(protected_header.size() + secret.size());
    content.append(protected_header).append(secret);
    Result<void> r = write_private_file(path, content);
    OPENSSL_cleanse(content.data(), content.size());
    return r;
}

Result<void> remove_secret_file(const std::filesystem::path& path) {
    auto folder = Folder::open(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
    // A missing folder means there is nothing to remove, which counts as success.
    if (!folder) return folder.error().os_code() == ENOENT ? ok() : Result<void>(std::move(folder).error());
    const std::string name = path.filename().native();
    // Both names go before the one flush of their folder.
    Result<void> removed = folder->remove(name, Flush::with_batch);
    (void)folder->remove_unheld(name + ".tmp", Flush::with_batch);
    // The first failure is the one reported: a flush error doesn't replace a removal error.
    if (auto flushed = folder->flush_folder(""); !flushed && removed) removed = std::move(flushed);
    return removed;
}

std::optional<std::string> unprotect(std::string_view content) {
    if (!content.starts_with(protected_header)) return std::nullopt;
    return std::string(content.substr(protected_header.size()));
}

}  // namespace vy::platform
