#include "platform/folder_access.h"

#include "platform/linux/folder_state.h"
#include "platform/linux/stat_info.h"
#include "platform/linux/trust_judgement.h"
#include "platform/linux/trusted_walk.h"
#include "platform/regular_file.h"

#include <cerrno>
#include <climits>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The operations of a held folder, each made of the resolution, the held folders and the naming and placing.

namespace vy::platform {
namespace fs = std::filesystem;

// The path is the whole text of the refusal's source, an error of its own with no source: a wrap around the
// refusal has the refusal itself as its source, and names no path.
Error leads_out(std::string_view relative) {
    return Error(os_error_text(leads_out_errno), Error(std::string(relative)))
        .with_kind(ErrorKind::leads_out)
        .with_os_code(leads_out_errno);
}

std::optional<std::string> led_out_path(const Error& error) {
    const Error* path = error.source();
    if (error.kind() != ErrorKind::leads_out || path == nullptr || path->source() != nullptr) return std::nullopt;
    return path->display();
}

namespace {

// The state of a folder held as `fd`, named `root`; the errno when the folder cannot be read.
int hold_root(Folder::State& state, Fd fd, const fs::path& root, Folder::LinkAtName link_at_name,
              Folder::Inside inside) {
    state.root = root;
    state.link_at_name = link_at_name;
    state.inside = inside;
    state.player = ::geteuid();
    const std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
    char real[PATH_MAX];
    const ssize_t n = ::readlink(proc.c_str(), real, sizeof real - 1);
    if (n > 0) state.real_root.assign(real, static_cast<std::size_t>(n));
    std::error_code ec;
    std::string given = fs::absolute(root, ec).lexically_normal().native();
    while (given.size() > 1 && given.ends_with('/')) given.pop_back();
    if (!ec) state.given_root = std::move(given);
    if (::fstat(fd.get(), &state.root_seen) != 0) return errno;
    state.root_fd = std::move(fd);
    return 0;
}

}  // namespace

Result<Folder> Folder::open(const fs::path& root, LinkAtName link_at_name, Inside inside) {
    Fd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return os_error(errno);
    auto state = std::make_shared<State>();
    if (int e = hold_root(*state, std::move(fd), root, link_at_name, inside)) return os_error(e);
    return Folder(std::move(state));
}

Result<std::variant<Folder, FolderDistrust>> Folder::open_judged(const fs::path& root, LinkAtName link_at_name,
                                                                 MissingFolders missing, FolderAccess access) {
    if (missing == MissingFolders::made)
        if (int e = injected_fault(FileOp::create_dirs, root)) return os_error(e);
    WalkEnd end = walk_to_folder(root, missing, access);
    if (end.distrust) return std::variant<Folder, FolderDistrust>(std::move(*end.distrust));
    if (end.error != 0) return os_error(end.error);
    auto state = std::make_shared<State>();
    // A folder reached by the judging walk is the client's: what is read inside it is judged too.
    if (int e = hold_root(*state, std::move(end.folder), root, link_at_name, Inside::judged)) return os_error(e);
    return std::variant<Folder, FolderDistrust>(Folder(std::move(state)));
}

const fs::path& Folder::root() const { return state_->root; }

fs::path Folder::joined(std::string_view relative) const {
    // As `/=` would join them, in one piece: a verification joins a path for every file it looks at.
    std::string text = state_->root.native();
    each_component(relative, [&](std::string_view c) {
        if (!text.empty() && text.back() != '/') text += '/';
        text += c;
    });
    return fs::path(std::move(text));
}

Result<FileInfo> Folder::info(std::string_view relative, bool follow_links) const {
    bool others_may_change = false;
    auto seen = state_->stat_name(relative, &others_may_change);
    if (!seen) return std::move(seen).error();
    struct stat st = *seen;
    if (follow_links && S_ISLNK(st.st_mode)) {
        Opened target = state_->resolve(relative, O_PATH);
        if (target.error != 0) return failure(target.error, relative);
        if (::fstat(target.fd.get(), &st) != 0) return os_error(errno);
        if (state_->inside == Inside::judged)
            others_may_change = others_may_change || distrust_of_stat(target.fd.get(), st, joined(relative));
    }
    FileInfo info = info_of(st);
    info.others_may_change = others_may_change;
    return info;
}

Result<std::string> Folder::read(std::string_view relative, std::uint64_t max_bytes) const {
    // O_NONBLOCK: a pipe put in a file's place must not hang the open; it is refused by its kind.
    Opened opened = state_->open_file(relative, O_RDONLY | O_NONBLOCK);
    if (opened.error != 0) return failure(opened.error, relative);
    if (int e = injected_fault(FileOp::read, joined(relative))) return os_error(e);
    if (state_->inside == Inside::judged) {
        struct stat st {};
        if (::fstat(opened.fd.get(), &st) != 0) return os_error(errno);
        if (auto judged = state_->judge_opened(relative, opened.fd.get(), st); !judged)
            return std::move(judged).error();
    }
    return read_regular_descriptor(opened.fd.get(), max_bytes);
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

Result<HeldFolder> Folder::hold_folder(std::string_view relative) const {
    Opened opened = state_->resolve(relative, O_PATH | O_DIRECTORY);
    if (opened.error != 0) return failure(opened.error, relative);
    return HeldFolder(opened.fd.release(), joined(relative));
}

Result<StreamFile> Folder::open_reading(std::string_view relative) const {
    Opened opened = state_->open_file(relative, O_RDONLY | O_NONBLOCK);
    if (opened.error != 0) return failure(opened.error, relative);
    if (int e = injected_fault(FileOp::read, joined(relative))) return os_error(e);
    struct stat st {};
    if (::fstat(opened.fd.get(), &st) != 0) return os_error(errno);
    if (auto judged = state_->judge_opened(relative, opened.fd.get(), st); !judged) return std::move(judged).error();
    if (!S_ISREG(st.st_mode)) return not_regular_file(S_ISDIR(st.st_mode));
    clear_nonblocking(opened.fd.get());
    return StreamFile(opened.fd.release(), joined(relative));
}

Result<StreamFile> Folder::open_temporary(std::string_view relative, bool keep) const {
    return create_temporary(relative, Asked{.keep = keep});
}

Result<StreamFile> Folder::open_appending(std::string_view relative) const {
    // A log line never fails a step: the seam is not asked.
    return create_temporary(relative, Asked{.keep = true, .append = true, .seam = false});
}

Result<StreamFile> Folder::write_in(int dir, std::string_view temp, std::string_view bytes, FileAccess access) const {
    auto file = create_in(dir, temp, Asked{.access = access, .wait = whole_file_wait});
    if (!file) return std::move(file).error();
    auto written = [&]() -> Result<void> {
        if (int e = injected_fault(FileOp::write, joined(temp))) return os_error(e);
        return file->write(bytes);
    }();
    if (!written) {
        discard_at(dir, file->fd_, temp);
        return std::move(written).error();
    }
    return file;
}

Result<StreamFile> Folder::write_temporary(std::string_view temp, std::string_view bytes, FileAccess access) const {
    auto dir = state_->parent_for_change(temp);
    if (!dir) return std::move(dir).error();
    return write_in((*dir)->get(), temp, bytes, access);
}

Result<void> Folder::write_atomic(std::string_view relative, std::string_view bytes, std::string_view temp,
                                  FileAccess access) const {
    auto dir = state_->parent_for_change(relative);
    if (!dir) return std::move(dir).error();
    if (int e = state_->refuse_link_at_name((*dir)->get(), relative)) return failure(e, relative);
    auto temp_dir_found = state_->parent_beside(temp, relative, *dir);
    if (!temp_dir_found) return std::move(temp_dir_found).error();
    const std::shared_ptr<Fd> temp_dir = std::move(*temp_dir_found);
    auto file = write_in(temp_dir->get(), temp, bytes, access);
    if (!file) return std::move(file).error();
    // Placed in the folder found by its name again: the flush may take long, and a folder moved aside meanwhile
    // must not get the file while the writer answers ok.
    auto placed = place(*file, temp, relative);
    if (!placed) discard_at(temp_dir->get(), file->fd_, temp);
    return placed;
}

Result<void> Folder::copy(std::string_view from, std::string_view to, std::string_view temp,
                          std::uint64_t max_bytes) const {
    auto source = open_reading(from);
    if (!source) return std::move(source).error();
    return copy_in(*source, to, temp, max_bytes, FileAccess::shared);
}

Result<void> Folder::copy_in(StreamFile& source, std::string_view to, std::string_view temp, std::uint64_t max_bytes,
                             FileAccess access) const {
    auto length = source.length();
    if (!length) return std::move(length).error();
    if (*length > max_bytes) return file_too_large();
    auto dir = state_->parent_for_change(to);
    if (!dir) return std::move(dir).error();
    if (int e = state_->refuse_link_at_name((*dir)->get(), to)) return failure(e, to);
    if (int e = injected_fault(FileOp::copy, joined(to))) return os_error(e);
    auto temp_dir_found = state_->parent_beside(temp, to, *dir);
    if (!temp_dir_found) return std::move(temp_dir_found).error();
    const std::shared_ptr<Fd> temp_dir = std::move(*temp_dir_found);
    auto file = create_in(temp_dir->get(), temp, Asked{.access = access, .seam = false, .wait = whole_file_wait});
    if (!file) return std::move(file).error();
    auto copied = [&]() -> Result<void> {
        char buffer[65536];
        std::uint64_t copied = 0;
        for (;;) {
            auto n = source.read(buffer);
            if (!n) return std::move(n).error();
            if (*n == 0) break;
            // The file may grow while it is copied.
            copied += *n;
            if (copied > max_bytes) return file_too_large();
            if (auto w = file->write(std::string_view(buffer, *n)); !w) return w;
        }
        return place(*file, temp, to);
    }();
    if (!copied) discard_at(temp_dir->get(), file->fd_, temp);
    return copied;
}

// The names' folders found anew (see parent_for_change), once where they are the same folder; a link out at
// `from` refused; `move` does the rename itself and answers its errno.
template <class Move>
Result<void> rename_in(const Folder& folder, const Folder::State& state, std::string_view from, std::string_view to,
                       Move&& move) {
    auto to_dir = state.parent_for_change(to);
    if (!to_dir) return std::move(to_dir).error();
    auto from_dir_found = state.parent_beside(from, to, *to_dir);
    if (!from_dir_found) return std::move(from_dir_found).error();
    const std::shared_ptr<Fd> from_dir = std::move(*from_dir_found);
    if (int e = state.refuse_outward_link(from_dir->get(), from)) return failure(e, from);
    if (int e = injected_fault(FileOp::rename, folder.joined(to))) return os_error(e);
    const std::string from_name = name_of(from);
    const std::string to_name = name_of(to);
    if (int e = move(from_dir->get(), from_name.c_str(), (*to_dir)->get(), to_name.c_str())) return os_error(e);
    state.forget(from);
    state.forget(to);
    if (int e = flush_names((*to_dir)->get())) return os_error(e);
    // The old name goes from its own folder: without that flush it may be back after a power cut.
    if (from_dir != *to_dir)
        if (int e = flush_entries(from_dir->get())) return os_error(e);
    return ok();
}

Result<void> Folder::rename(std::string_view from, std::string_view to) const {
    return rename_in(*this, *state_, from, to, [](int from_dir, const char* f, int to_dir, const char* t) {
        return ::renameat(from_dir, f, to_dir, t) == 0 ? 0 : errno;
    });
}

Result<void> Folder::place_by(const StreamFile& file, std::string_view from, std::string_view to, Placing how) const {
    auto to_dir = state_->parent_for_change(to);
    if (!to_dir) return std::move(to_dir).error();
    auto from_dir_found = state_->parent_beside(from, to, *to_dir);
    if (!from_dir_found) return std::move(from_dir_found).error();
    const std::shared_ptr<Fd> from_dir = std::move(*from_dir_found);
    // The bytes on the disk before the name, flushed here alone: no power cut leaves the name on an empty file.
    if (int e = injected_fault(FileOp::durable_flush, file.path_)) return os_error(e);
    if (::fsync(file.fd_) != 0) return os_error(errno);
    if (int e = injected_fault(FileOp::rename, joined(to))) return os_error(e);
    const std::string from_name = name_of(from);
    const std::string to_name = name_of(to);
    // Only a file takes the name (a folder there is refused): no held folder goes stale by it.
    if (int e = place_file(file.fd_, from_dir->get(), from_name.c_str(), (*to_dir)->get(), to_name.c_str(),
                           how != Placing::new_name, joined(to)))
        return os_error(e);
    if (how == Placing::in_batch) return ok();
    if (int e = flush_names((*to_dir)->get())) return os_error(e);
    if (from_dir != *to_dir)
        if (int e = flush_entries(from_dir->get())) return os_error(e);
    return ok();
}

Result<void> Folder::place(const StreamFile& file, std::string_view from, std::string_view to) const {
    return place_by(file, from, to, Placing::replacing);
}

Result<void> Folder::place_in_batch(const StreamFile& file, std::string_view from, std::string_view to) const {
    return place_by(file, from, to, Placing::in_batch);
}

Result<void> Folder::place_new(const StreamFile& file, std::string_view from, std::string_view to) const {
    return place_by(file, from, to, Placing::new_name);
}

Result<void> Folder::discard(const StreamFile& file, std::string_view relative, Flush flush) const {
    // The folder the file was made in is the one held: a file of the writer's own is removed wherever that
    // folder lies by now.
    auto dir = state_->parent(relative);
    if (!dir) return std::move(dir).error();
    discard_at((*dir)->get(), file.fd_, relative);
    return flush_after_removal((*dir)->get(), flush, joined(parent_of(relative)));
}

namespace {

// A name removed by unlinkat with `flags`; a missing one, or one in a missing folder, is no failure. A name
// already missing may have gone by a removal not yet on the disk: its folder is flushed all the same.
Result<void> remove_name(const Folder::State& state, const Folder& folder, std::string_view relative, int flags,
                         Flush flush) {
    auto dir = state.parent_for_change(relative);
    if (!dir) {
        if (dir.error().os_code() == ENOENT) return ok();
        return std::move(dir).error();
    }
    if (int e = injected_fault(FileOp::remove, folder.joined(relative))) return os_error(e);
    const std::string name = name_of(relative);
    if ((flags & AT_REMOVEDIR) != 0) state.forget(relative);
    if (::unlinkat((*dir)->get(), name.c_str(), flags) != 0 && errno != ENOENT) return os_error(errno);
    return flush_after_removal((*dir)->get(), flush, folder.joined(parent_of(relative)));
}

}  // namespace

Result<void> Folder::remove(std::string_view relative, Flush flush) const {
    return remove_name(*state_, *this, relative, 0, flush);
}

Result<void> Folder::remove_empty_folder(std::string_view relative, Flush flush) const {
    return remove_name(*state_, *this, relative, AT_REMOVEDIR, flush);
}

Result<void> Folder::create_folders(std::string_view relative) const {
    // Most calls find the folders there already (every file of a download asks for its own): one resolution.
    if (!relative.empty())
        if (Opened there = state_->resolve(relative, O_PATH | O_DIRECTORY); there.error == 0)
            return state_->mend_way(std::string(relative));
    std::string walked;
    for (const auto& c : components_of(relative)) {
        const std::string here = walked.empty() ? c : walked + "/" + c;
        walked = here;
        auto dir = state_->parent_for_change(here);
        if (!dir) return failure(dir.error().os_code(), relative);
        struct stat st {};
        // A folder is made only in one that is the player's alone.
        if (::fstatat((*dir)->get(), c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (auto mended = state_->mend_way(here); !mended) return mended;
            continue;
        }
        if (int e = injected_fault(FileOp::create_dirs, joined(relative))) return os_error(e);
        constexpr mode_t folder_mode = 0755;
        if (::mkdirat((*dir)->get(), c.c_str(), folder_mode) != 0) {
            if (errno == EEXIST) continue;
            return os_error(errno);
        }
        // Not what the folder's default ACL would hand on to it.
        Fd made(::openat((*dir)->get(), c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (made.get() < 0) return os_error(errno);
        if (int e = keep_to_owner(made.get(), folder_mode)) return os_error(e);
    }
    // What exists there must be a folder inside.
    if (!walked.empty()) {
        Opened folder = state_->resolve(walked, O_PATH | O_DIRECTORY);
        if (folder.error != 0) return failure(folder.error, relative);
    }
    return state_->mend_way(walked);
}

Result<void> Folder::make_runnable(std::string_view relative) const {
    Opened opened = state_->open_file(relative, O_RDONLY | O_NONBLOCK, true);
    if (opened.error != 0) return failure(opened.error, relative);
    if (int e = injected_fault(FileOp::set_permissions, joined(relative))) return os_error(e);
    struct stat st {};
    if (::fstat(opened.fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return not_regular_file(S_ISDIR(st.st_mode));
    if (::fchmod(opened.fd.get(), (st.st_mode & 07777) | S_IXUSR) != 0) return os_error(errno);
    return ok();
}

Result<void> Folder::flush_folder(std::string_view relative) const {
    Opened opened = state_->resolve(relative, O_RDONLY | O_DIRECTORY);
    if (opened.error != 0) return failure(opened.error, relative);
    if (int e = injected_fault(FileOp::flush_folder, joined(relative))) return os_error(e);
    if (::fsync(opened.fd.get()) != 0) return os_error(errno);
    return ok();
}

Result<void> Folder::flush_file_system() const {
    // syncfs takes no O_PATH descriptor: the folder is opened for reading once more, beneath itself.
    Opened opened = state_->resolve("", O_RDONLY | O_DIRECTORY);
    if (opened.error != 0) return os_error(opened.error);
    if (int e = injected_fault(FileOp::flush_file_system, state_->root)) return os_error(e);
    if (::syncfs(opened.fd.get()) != 0) return os_error(errno);
    return ok();
}

Result<std::vector<Folder::Entry>> Folder::list(std::string_view relative) const {
    Opened opened = state_->resolve(relative, O_RDONLY | O_DIRECTORY);
    if (opened.error != 0) return failure(opened.error, relative);
    DIR* dir = ::fdopendir(opened.fd.get());
    if (dir == nullptr) return os_error(errno);
    const int dir_fd = opened.fd.release();
    struct Closer {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            if (errno != 0) return os_error(errno);
            break;
        }
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        Entry entry{std::string(name), FileKind::other};
        struct stat st {};
        if (item->d_type != DT_UNKNOWN) {
            entry.kind = item->d_type == DT_REG   ? FileKind::regular
                         : item->d_type == DT_DIR ? FileKind::folder
                         : item->d_type == DT_LNK ? FileKind::link
                                                  : FileKind::other;
        } else if (::fstatat(dir_fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.kind = kind_of(st.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// The name of `path` in its folder, or EINVAL for a path that names no file (the root, "..").
Result<std::string> file_name_of(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return os_error(EINVAL);
    return name.native();
}

}  // namespace

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes, const fs::path& temp,
                               FileAccess access) {
    auto name = file_name_of(target);
    if (!name) return std::move(name).error();
    auto temp_name = file_name_of(temp);
    if (!temp_name) return std::move(temp_name).error();
    // The temporary is renamed within the folder it was written in.
    if (temp.parent_path() != target.parent_path()) return os_error(EXDEV);
    auto folder = Folder::open(target.has_parent_path() ? target.parent_path() : fs::path("."));
    if (!folder) return std::move(folder).error();
    return folder->write_atomic(*name, bytes, *temp_name, access);
}

Result<void> remove_file(const fs::path& path) {
    auto name = file_name_of(path);
    if (!name) return std::move(name).error();
    auto folder = Folder::open(path.has_parent_path() ? path.parent_path() : fs::path("."));
    if (!folder) return folder.error().os_code() == ENOENT ? ok() : Result<void>(std::move(folder).error());
    return folder->remove(*name);
}

Result<void> write_file(const fs::path& target, std::string_view bytes, FileAccess access) {
    fs::path temp = target;
    temp += ".tmp";
    return write_file_atomic(target, bytes, temp, access);
}

}  // namespace vy::platform
