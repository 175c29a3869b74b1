#include "platform/folder_trust.h"

#include "platform/linux/fd_io.h"
#include "platform/linux/made_folder.h"
#include "platform/linux/trusted_walk.h"
#include "platform/linux/trust_judgement.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// How long what the user and group databases said of a group is taken as still true: a walk over thousands of
// group-writable files asks once, and a change of membership is seen within seconds.
constexpr auto group_answer_life = std::chrono::seconds(5);

// Whether a user besides the player has `gid` as their primary group in the password database.
bool others_have_as_primary(gid_t gid, uid_t player) {
    // The enumeration's place is the process's own: one walker at a time.
    static std::mutex enumeration;
    std::lock_guard lock(enumeration);
    std::array<char, 16384> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    bool others = false;
    ::setpwent();
    while (::getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        if (found->pw_gid == gid && found->pw_uid != player && found->pw_uid != 0) {
            others = true;
            break;
        }
    }
    ::endpwent();
    return others;
}

// A group nobody but the player is in: the group a system makes for each user, named as the user, with no
// other members listed, and no other user's primary group.
bool players_own_group_now(gid_t gid) {
    const uid_t player = ::geteuid();
    const std::string name = user_name(player);
    std::array<char, 16384> buffer{};
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    if (found->gr_name == nullptr || name != found->gr_name) return false;
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (name != *member) return false;
    }
    return !others_have_as_primary(gid, player);
}

bool players_own_group(gid_t gid) {
    struct Answer {
        gid_t gid;
        uid_t player;
        bool own;
        std::chrono::steady_clock::time_point at;
    };
    static std::mutex guard;
    static std::vector<Answer> answers;
    const auto now = std::chrono::steady_clock::now();
    const uid_t player = ::geteuid();
    {
        std::lock_guard lock(guard);
        for (const auto& answer : answers)
            if (answer.gid == gid && answer.player == player && now - answer.at < group_answer_life) return answer.own;
    }
    const bool own = players_own_group_now(gid);
    std::lock_guard lock(guard);
    std::erase_if(answers, [&](const Answer& answer) { return answer.gid == gid && answer.player == player; });
    answers.push_back({gid, player, own, now});
    return own;
}

// The access ACL's entries as the kernel keeps them in its extended attribute.
constexpr std::uint32_t acl_version = 2;
constexpr std::uint16_t acl_user = 0x02;
constexpr std::uint16_t acl_group_obj = 0x04;
constexpr std::uint16_t acl_group = 0x08;
constexpr std::uint16_t acl_mask = 0x10;
constexpr std::uint16_t acl_write = 0x02;
// Far more entries than any system lets a file carry.
constexpr std::size_t acl_bytes_limit = 64 * 1024;

struct AclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};

enum class AclRead { none, read, unreadable };

// The access ACL of what `fd` holds; none when it has only its mode (or the file system keeps no ACLs).
AclRead read_access_acl(int fd, std::vector<AclEntry>& entries) {
    // An O_PATH descriptor takes no attribute calls of its own; its name under /proc reaches the same file.
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    std::vector<char> bytes(512);
    for (;;) {
        const ssize_t n = ::getxattr(name.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.resize(static_cast<std::size_t>(n));
            break;
        }
        if (errno == ENODATA || errno == ENOTSUP) return AclRead::none;
        if (errno != ERANGE || bytes.size() >= acl_bytes_limit) return AclRead::unreadable;
        bytes.resize(std::min(bytes.size() * 4, acl_bytes_limit));
    }
    constexpr std::size_t entry_size = 8;
    if (bytes.size() < 4 || (bytes.size() - 4) % entry_size != 0) return AclRead::unreadable;
    std::uint32_t version = 0;
    std::memcpy(&version, bytes.data(), 4);
    if (version != acl_version) return AclRead::unreadable;
    for (std::size_t at = 4; at < bytes.size(); at += entry_size) {
        AclEntry entry{};
        std::memcpy(&entry.tag, bytes.data() + at, 2);
        std::memcpy(&entry.perm, bytes.data() + at + 2, 2);
        std::memcpy(&entry.id, bytes.data() + at + 4, 4);
        entries.push_back(entry);
    }
    return AclRead::read;
}

// Whether anyone besides the player and root may write what `fd` holds, by its mode and its access ACL. With a
// mask in the ACL the mode's group bits are the mask: where they grant no write, no entry can, and the ACL is not
// read at all (the warm re-check of thousands of files keeps its pace).
bool others_may_write(int fd, const struct stat& st) {
    if ((st.st_mode & S_IWOTH) != 0) return true;
    if ((st.st_mode & S_IWGRP) == 0) return false;
    std::vector<AclEntry> entries;
    switch (read_access_acl(fd, entries)) {
        case AclRead::none: return !players_own_group(st.st_gid);
        case AclRead::unreadable: return true;
        case AclRead::read: break;
    }
    bool masked_write = true;
    for (const auto& entry : entries)
        if (entry.tag == acl_mask) masked_write = (entry.perm & acl_write) != 0;
    if (!masked_write) return false;
    const uid_t player = ::geteuid();
    for (const auto& entry : entries) {
        if ((entry.perm & acl_write) == 0) continue;
        if (entry.tag == acl_user && entry.id != player && entry.id != 0) return true;
        if (entry.tag == acl_group_obj && !players_own_group(st.st_gid)) return true;
        if (entry.tag == acl_group && !players_own_group(static_cast<gid_t>(entry.id))) return true;
    }
    return false;
}

// Why someone besides the player and root may change what `fd` holds (`st` its reading).
std::optional<FolderDistrust> judged(int fd, const struct stat& st, const fs::path& where, bool sticky_exempts) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return FolderDistrust{FolderDistrust::Cause::other_owner, where, user_name(st.st_uid)};
    // A link's own mode means nothing; its owner alone may have made it.
    if (S_ISLNK(st.st_mode)) return std::nullopt;
    if (sticky_exempts && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) return std::nullopt;
    if (others_may_write(fd, st)) return FolderDistrust{FolderDistrust::Cause::others_write, where, {}};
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

// How often a name found missing and then taken by someone else before it could be made is looked up again.
constexpr int make_attempts = 8;

std::mutex walk_hook_guard;
std::function<void(const fs::path&)> walk_hook;

WalkEnd ended(const fs::path& path, WalkEnd end) {
    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lock(walk_hook_guard);
        hook = walk_hook;
    }
    if (hook) hook(path);
    return end;
}

WalkEnd stopped(int error) { return WalkEnd{Fd(), std::nullopt, error}; }
WalkEnd refused(FolderDistrust distrust) { return WalkEnd{Fd(), std::move(distrust), 0}; }

WalkEnd walk(const fs::path& path, MissingFolders missing, FolderAccess access) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return stopped(ec.value());
    std::vector<Step> way;
    way.push_back({Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"});
    if (way.back().fd.get() < 0) return stopped(errno);
    std::deque<std::string> rest;
    for (const auto& part : absolute.relative_path()) rest.push_back(part.native());
    int links = 0;
    int attempts = 0;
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
        if (::fstat(holder.fd.get(), &st) != 0) return stopped(errno);
        if (auto distrust = judged(holder.fd.get(), st, holder.where, true)) return refused(std::move(*distrust));
        const fs::path where = holder.where / name;
        Fd next(::openat(holder.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0 && errno == ENOENT && missing == MissingFolders::made) {
            bool made = false;
            const int error = make_folder_in(holder.fd.get(), name, folder_mode(access), true, next, made);
            if (error == EEXIST && ++attempts < make_attempts) {
                // Made by someone else in between: what is there now is judged like anything found.
                rest.push_front(name);
                continue;
            }
            if (error != 0) return stopped(error);
            if (auto distrust = distrust_of_open(next.get(), where)) return refused(std::move(*distrust));
            way.push_back({std::move(next), where});
            continue;
        }
        if (next.get() < 0) return stopped(errno);
        if (::fstat(next.get(), &st) != 0) return stopped(errno);
        if (S_ISLNK(st.st_mode)) {
            if (auto distrust = judged(next.get(), st, where, true)) return refused(std::move(*distrust));
            const auto target = link_target(next.get());
            if (!target) return stopped(EINVAL);
            if (++links > link_limit) return stopped(ELOOP);
            const fs::path led(*target);
            std::vector<std::string> parts;
            for (const auto& part : led.relative_path()) parts.push_back(part.native());
            rest.insert(rest.begin(), parts.begin(), parts.end());
            if (led.is_absolute()) way.resize(1);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return stopped(ENOTDIR);
        way.push_back({std::move(next), where});
    }
    struct stat st {};
    if (::fstat(way.back().fd.get(), &st) != 0) return stopped(errno);
    if (auto distrust = judged(way.back().fd.get(), st, way.back().where, false)) return refused(std::move(*distrust));
    return WalkEnd{std::move(way.back().fd), std::nullopt, 0};
}

}  // namespace

WalkEnd walk_to_folder(const fs::path& path, MissingFolders missing, FolderAccess access) {
    return ended(path, walk(path, missing, access));
}

void set_walk_end_hook(std::function<void(const fs::path&)> hook) {
    std::lock_guard lock(walk_hook_guard);
    walk_hook = std::move(hook);
}

std::optional<FolderDistrust> distrusted_folder_on_way(const fs::path& path) {
    // A way the walk cannot go on is nobody's to judge here: the open that follows says why.
    return walk_to_folder(path, MissingFolders::absent, FolderAccess::shared).distrust;
}

std::optional<FolderDistrust> distrust_of_open(int fd, const fs::path& where, bool sticky_exempts) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FolderDistrust{FolderDistrust::Cause::others_write, where, {}};
    return judged(fd, st, where, sticky_exempts);
}

std::optional<FolderDistrust> distrust_of_stat(int fd, const struct stat& st, const fs::path& where) {
    return judged(fd, st, where, false);
}

bool others_may_change_entry(int dir, const std::string& name, const struct stat& st, uid_t player) {
    // A check of thousands of files reads each once.
    if (plainly_the_players(st, player)) return false;
    const bool acl_may_grant = !S_ISLNK(st.st_mode) && (st.st_mode & S_IWOTH) == 0 && (st.st_mode & S_IWGRP) != 0;
    if (!acl_may_grant) return judged(-1, st, {}, false).has_value();
    Fd held(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat now {};
    // Nothing there by now is nothing to trust; another thing is judged as it is.
    if (held.get() < 0 || ::fstat(held.get(), &now) != 0) return true;
    return judged(held.get(), now, {}, false).has_value();
}

Error others_can_change(const FolderDistrust& distrust) {
    const std::string where = distrust.folder.string();
    std::string text = "Файлы игры может изменить другой пользователь: ";
    if (distrust.cause == FolderDistrust::Cause::other_owner) {
        text.append(where).append(" принадлежит пользователю ").append(distrust.owner);
        text.append(" / Another user can change the game's files: ").append(where);
        text.append(" belongs to the user ").append(distrust.owner);
    } else {
        text.append("в ").append(where).append(" могут писать другие пользователи");
        text.append(" / Another user can change the game's files: other users can write in ").append(where);
    }
    return Error(std::move(text)).with_kind(ErrorKind::others_can_change);
}

int keep_to_owner(int fd, mode_t mode) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    // A file system that keeps no ACLs has none to drop.
    for (const char* acl : {"system.posix_acl_access", "system.posix_acl_default"}) {
        if (!S_ISDIR(st.st_mode) && std::strcmp(acl, "system.posix_acl_default") == 0) continue;
        if (::fremovexattr(fd, acl) != 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
    }
    // The mode read again: dropping the ACL leaves its mask in the group's bits.
    if (::fstat(fd, &st) != 0) return errno;
    if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) {
        // A disk that keeps no modes (FAT) refuses the change: fine while it lets nobody else write, nor read
        // what is to be the owner's alone.
        const mode_t denied = (mode & 077) == 0 ? mode_t{077} : mode_t{S_IWGRP | S_IWOTH};
        if ((st.st_mode & ~mode & denied) != 0) return errno;
    }
    return 0;
}

}  // namespace vy::platform
