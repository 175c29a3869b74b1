#include "platform/folder_trust.h"

#include "platform/linux/fd_io.h"

#include <array>
#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vy::platform {
namespace {

namespace fs = std::filesystem;

// As the kernel's own resolution allows.
constexpr int link_limit = 40;

std::string user_name(uid_t uid) {
    std::array<char, 16384> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return found->pw_name;
    }
    return std::to_string(uid);
}

// A group nobody but the player is in: the group a system makes for each user, named as the user, with no
// other members listed.
bool players_own_group(gid_t gid) {
    const std::string player = user_name(::geteuid());
    std::array<char, 16384> buffer{};
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    if (found->gr_name == nullptr || player != found->gr_name) return false;
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (player != *member) return false;
    }
    return true;
}

// Why someone besides the player and root may change what `st` describes. A folder on the way (`last` false)
// may be writable by all when it is sticky: then only a name's owner may rename or remove it.
std::optional<FolderDistrust> judged(const struct stat& st, const fs::path& where, bool last) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return FolderDistrust{FolderDistrust::Cause::other_owner, where, user_name(st.st_uid)};
    // A link's own mode means nothing; its owner alone may have made it.
    if (S_ISLNK(st.st_mode)) return std::nullopt;
    const bool others_write =
        (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && !players_own_group(st.st_gid));
    if (others_write && (last || (st.st_mode & S_ISVTX) == 0))
        return FolderDistrust{FolderDistrust::Cause::others_write, where, {}};
    return std::nullopt;
}

std::optional<std::string> link_target(int link) {
    std::vector<char> text(PATH_MAX);
    const ssize_t n = ::readlinkat(link, "", text.data(), text.size());
    if (n < 0 || static_cast<std::size_t>(n) >= text.size()) return std::nullopt;
    return std::string(text.data(), static_cast<std::size_t>(n));
}

struct Step {
    Fd fd;
    fs::path where;
};

}  // namespace

std::optional<FolderDistrust> distrusted_folder_on_way(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    std::vector<Step> way;
    way.push_back({Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"});
    if (way.back().fd.get() < 0) return std::nullopt;
    std::deque<std::string> rest;
    for (const auto& part : absolute.relative_path()) rest.push_back(part.native());
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (way.size() > 1) way.pop_back();
            continue;
        }
        const Step& holder = way.back();
        struct stat st {};
        // The folder a name is looked up in decides what the name leads to.
        if (::fstat(holder.fd.get(), &st) != 0) return std::nullopt;
        if (auto distrust = judged(st, holder.where, false)) return distrust;
        Fd next(::openat(holder.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0 || ::fstat(next.get(), &st) != 0) return std::nullopt;
        const fs::path where = holder.where / name;
        if (S_ISLNK(st.st_mode)) {
            if (auto distrust = judged(st, where, false)) return distrust;
            const auto target = link_target(next.get());
            if (!target || ++links > link_limit) return std::nullopt;
            const fs::path led(*target);
            std::vector<std::string> parts;
            for (const auto& part : led.relative_path()) parts.push_back(part.native());
            rest.insert(rest.begin(), parts.begin(), parts.end());
            if (led.is_absolute()) way.resize(1);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return std::nullopt;
        way.push_back({std::move(next), where});
    }
    struct stat st {};
    if (::fstat(way.back().fd.get(), &st) != 0) return std::nullopt;
    return judged(st, way.back().where, true);
}

}  // namespace vy::platform
