#include "platform/protect.h"

#include "platform/file_ops.h"
#include "platform/linux/fd_io.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

Result<void> write_private(const std::filesystem::path& temp, std::string_view bytes) {
    if (int e = injected_fault(FileOp::create, temp)) return os_error(e);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return os_error(errno);
    Result<void> r = ok();
    // A temporary file left by an earlier run may carry a wider mode.
    if (::fchmod(fd, 0600) != 0) {
        r = os_error(errno);
    } else if (int e = injected_fault(FileOp::write, temp)) {
        r = os_error(e);
    } else if (r = write_all(fd, bytes); r) {
        if (int e2 = injected_fault(FileOp::durable_flush, temp)) {
            r = os_error(e2);
        } else if (::fsync(fd) != 0) {
            r = os_error(errno);
        }
    }
    if (::close(fd) != 0 && r) r = os_error(errno);
    return r;
}

}  // namespace

Result<void> write_protected_file(const std::filesystem::path& path, std::string_view secret) {
    if (auto r = create_private_folders(path.parent_path()); !r) return r;
    std::string content;
    content.reserve(protected_header.size() + secret.size());
    content.append(protected_header).append(secret);
    std::filesystem::path temp = path;
    temp += ".tmp";
    Result<void> r = write_private(temp, content);
    OPENSSL_cleanse(content.data(), content.size());
    if (r) r = rename_file(temp, path);
    if (!r) ::unlink(temp.c_str());
    return r;
}

std::optional<std::string> unprotect(std::string_view content) {
    if (!content.starts_with(protected_header)) return std::nullopt;
    return std::string(content.substr(protected_header.size()));
}

}  // namespace vy::platform
