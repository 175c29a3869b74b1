#include "platform/protect.h"

#include "platform/file_ops.h"
#include "platform/folder_access.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace vy::platform {
namespace {

// Creates each missing folder from the top down with mode 0700; folders that exist are left as they are.
Result<void> create_private_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return ok();
    if (int e = injected_fault(FileOp::create_dirs, folder)) return os_error(e);
    std::vector<std::filesystem::path> missing;
    for (auto p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        if (errno != ENOENT) return os_error(errno);
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
    }
    return ok();
}

}  // namespace

Result<void> write_protected_file(const std::filesystem::path& path, std::string_view secret) {
    if (auto r = create_private_folders(path.parent_path()); !r) return r;
    std::string content;
    content.reserve(protected_header.size() + secret.size());
    content.append(protected_header).append(secret);
    Result<void> r = write_file(path, content, FileAccess::owner_only);
    OPENSSL_cleanse(content.data(), content.size());
    return r;
}

Result<void> remove_secret_file(const std::filesystem::path& path) {
    const Result<void> removed = remove_file(path);
    if (auto folder = Folder::open(path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")))
        (void)folder->remove_unheld(path.filename().native() + ".tmp");
    return removed;
}

std::optional<std::string> unprotect(std::string_view content) {
    if (!content.starts_with(protected_header)) return std::nullopt;
    return std::string(content.substr(protected_header.size()));
}

}  // namespace vy::platform
