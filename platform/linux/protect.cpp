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

Result<void> write_private_file(const std::filesystem::path& path, std::string_view content) {
    if (auto r = create_private_folders(path.parent_path()); !r) return r;
    return write_file(path, content, FileAccess::owner_only);
}

Result<void> write_protected_file(const std::filesystem::path& path, std::string_view secret) {
    std::string content;
    content.reserve(protected_header.size() + secret.size());
    content.append(protected_header).append(secret);
    Result<void> r = write_private_file(path, content);
    OPENSSL_cleanse(content.data(), content.size());
    return r;
}

std::optional<std::string> unprotect(std::string_view content) {
    if (!content.starts_with(protected_header)) return std::nullopt;
    return std::string(content.substr(protected_header.size()));
}

}  // namespace vy::platform
