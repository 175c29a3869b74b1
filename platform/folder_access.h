#pragma once
// A folder opened once and reached only beneath itself: every path below it is resolved relative to the
// folder's descriptor, so no link swapped in between a check and an open can lead a read or a write out of
// it. A link that stays inside the folder is followed. The launcher's own temporary files are created anew
// (never through an existing name, so never through a link of either kind, never opening a pipe) and placed
// as the open file the writer wrote, never as whatever bears its name by then; renames and removals act on
// names within the folder. The folders below are held for reading; a change
// (a create, a rename, a removal) finds its folder by its name again, so a folder moved aside and replaced
// meanwhile is never written, and the root itself moved aside fails the change with ESTALE.
//
// Relative paths given here are "/"-separated ordinary names (no "..", no leading separator): the caller
// checks them by its own rules first. Errors are the system's (os_error); a path that leads out of the
// folder, through a link or otherwise, fails with `leads_out` (kind leads_out), which names the path for the
// caller's own words. Every operation consults the test seam of file_ops.h with the folder's path joined with the
// relative one, after the path was found inside.

#include "platform/file_info.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/folder_trust.h"
#include "records/error.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vy::platform {

inline constexpr int leads_out_errno = EXDEV;

// The refusal of `relative`, a path that leads out of its folder: of kind leads_out, with the system's
// `leads_out_errno`, and `relative` kept for `led_out_path`.
Error leads_out(std::string_view relative);
// The relative path a refusal made by `leads_out` names, as the folder returned it; none for any other error
// (a wrap around the refusal included).
std::optional<std::string> led_out_path(const Error& error);

// Test seam: with `on`, paths are resolved by the walk that stands in where the kernel has no openat2.
void resolve_by_walk_only(bool on);

// When the folder of a removal is flushed: before the removal is answered, or once for each folder of a batch
// (a delete list, a download run's thousands) by the caller's `flush_folder`, before the batch is answered.
enum class Flush { now, with_batch };

// A folder held open by its descriptor, for what takes a folder by its descriptor: a program started in it runs
// in the very folder that was found, whatever has been renamed or put at its name since. The descriptor is this
// object's: valid while it lives.
class HeldFolder {
public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int descriptor() const { return fd_; }
    // Where it was found, for messages.
    const std::filesystem::path& path() const { return path_; }

private:
    friend class Folder;
    HeldFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

class Folder {
public:
    // What a file written whole does with a link out of the folder at its final name: in the launcher's own
    // folders the file takes the link's place (the link's target left as it is), in the game folder the link is
    // the player's and the write refused.
    enum class LinkAtName { replaced, refused };
    // What is read inside: taken as it is (the launcher's own folders), or used only while nobody but the player
    // and root may change it (the game folder, whose files another user's copy of an old client may have left
    // open to all): a file read, described or opened, and every folder between the root and it, is judged by
    // platform/folder_trust.h, each folder once while the Folder lives, and refused with kind others_can_change
    // when others may change it. `create_folders` then leaves each folder on its way writable by the player
    // alone (its ACL dropped), and refuses one owned by another user.
    enum class Inside { as_is, judged };
    // Opens `root` (a link to a folder is followed here, once). An absolute link inside that names a place below
    // `root`, as written or as resolved, stays inside.
    static Result<Folder> open(const std::filesystem::path& root, LinkAtName link_at_name = LinkAtName::replaced,
                               Inside inside = Inside::as_is);

    // `root` reached by the walk that judges the way to it (folder_trust.h) and held from the descriptor that walk
    // ended on: the folder used is the very one judged, whatever is put at its name afterwards. The way refused
    // comes back as its distrust. A folder not there fails with ENOENT, or with `missing` made is made (each missing
    // one in the folder held above it, with `access`'s mode) and judged as it was opened; the making consults the
    // test seam (create_dirs) with `root`. What is read inside is judged (Inside::judged).
    static Result<std::variant<Folder, FolderDistrust>> open_judged(const std::filesystem::path& root,
                                                                    LinkAtName link_at_name, MissingFolders missing,
                                                                    FolderAccess access = FolderAccess::shared);

    const std::filesystem::path& root() const;
    // `root` with `relative` appended, for messages and the test seam; names nothing on its own.
    std::filesystem::path joined(std::string_view relative) const;

    // What lies at `relative`; with `follow_links` false a link in the last place is described itself.
    Result<FileInfo> info(std::string_view relative, bool follow_links) const;
    // The whole of a regular file (opened without blocking, so a pipe in its place is refused at once), at
    // most `max_bytes`: any other kind fails with not_regular_file, a larger file with file_too_large.
    Result<std::string> read(std::string_view relative, std::uint64_t max_bytes) const;
    // The folder at `relative` ("" for this folder itself) held, links inside followed; anything else there fails
    // with ENOTDIR.
    Result<HeldFolder> hold_folder(std::string_view relative) const;
    // A regular file opened for reading piece by piece.
    Result<StreamFile> open_reading(std::string_view relative) const;
    // The launcher's own temporary file at `relative`, for reading and writing, held by this writer alone
    // while it is open: with `keep` (the caller noted the file as its own) a regular file there with no second
    // name is kept, to resume; anything else at the name is removed (a folder is refused with EISDIR; a link,
    // wherever it leads, is the launcher's own name and goes, never followed) and the file created exclusively. Only
    // the very thing judged unfit is removed, never a file another writer put there since; a temporary another writer
    // (a thread or a process) still holds open is waited for a few seconds, then refused with EBUSY (a file written
    // whole, below, waits until its holder lets go, within a bound long enough for a slow disk's flush).
    Result<StreamFile> open_temporary(std::string_view relative, bool keep) const;
    // The launcher's own file at `relative` for writing at its end (a log, outside the test seam): kept on the
    // terms of a resumed temporary, else created anew the same way; shared by every writer of the log.
    Result<StreamFile> open_appending(std::string_view relative) const;
    // `bytes` written to the launcher's temporary file `temp`, the file still open for `place` (which takes it
    // to the disk); the file is removed when that fails.
    Result<StreamFile> write_temporary(std::string_view temp, std::string_view bytes,
                                       FileAccess access = FileAccess::shared) const;
    // `bytes` written to the temporary `temp` beside it, flushed to the disk and placed over `relative`.
    Result<void> write_atomic(std::string_view relative, std::string_view bytes, std::string_view temp,
                              FileAccess access = FileAccess::shared) const;
    // A copy of the regular file `from` written as `to` through the temporary `temp`; a source above
    // `max_bytes` fails with file_too_large and leaves `to` as it was.
    Result<void> copy(std::string_view from, std::string_view to, std::string_view temp, std::uint64_t max_bytes) const;
    // The same from a file opened elsewhere (read from where it stands), the copy given `access`.
    Result<void> copy_in(StreamFile& source, std::string_view to, std::string_view temp, std::uint64_t max_bytes,
                         FileAccess access = FileAccess::shared) const;
    // Acts on the names themselves: a link at `to` is replaced; a link at `from` that leads out of the folder
    // is refused and left (it is the player's, and what it names is no file of the folder). For files the
    // launcher found, not ones it wrote: those are placed. Answered once both names' folders are on the disk.
    Result<void> rename(std::string_view from, std::string_view to) const;
    // `file`, opened by open_temporary or written by write_temporary at `from`, put in place of `to`: only the
    // open file itself, and only while `from` names it alone; anything swapped in at `from` since (a link, a
    // second name, another file) is refused with ESTALE and is never moved over `to`. A link at `to` is
    // replaced, a folder refused with EISDIR. Answered once the file and its folder are on the disk: what was
    // placed survives a power cut. The file's data is flushed here, once, before it takes the name: writers
    // leave that to the placing.
    Result<void> place(const StreamFile& file, std::string_view from, std::string_view to) const;
    // The same with the folder's flush left to the caller: one `flush_folder` for each folder of a batch of
    // files (a download run's thousands), done before the batch is answered.
    Result<void> place_in_batch(const StreamFile& file, std::string_view from, std::string_view to) const;
    // The same where nothing may lie at `to` yet: EEXIST when something does, which stays as it was.
    Result<void> place_new(const StreamFile& file, std::string_view from, std::string_view to) const;
    // The name `relative` removed only while it names `file`: whatever was put at the name since is left.
    // Every removal here is answered once its folder is on the disk, unless `flush` leaves that to the batch.
    Result<void> discard(const StreamFile& file, std::string_view relative, Flush flush = Flush::now) const;
    // A file, or a link as a link; a missing one is no failure.
    Result<void> remove(std::string_view relative, Flush flush = Flush::now) const;
    // The launcher's temporary at `relative` removed unless a writer holds it, in this process or another, of
    // any user: the claim every writer tests is tested, and taken while the name goes. True when it went (or
    // nothing was there), false when it is held, or another user's that cannot be opened to tell, and stays. A
    // link at the name is removed as a link.
    Result<bool> remove_unheld(std::string_view relative, Flush flush = Flush::now) const;
    // An empty folder; a missing one is no failure.
    Result<void> remove_empty_folder(std::string_view relative, Flush flush = Flush::now) const;
    // The folder at `relative` and every missing one above it.
    Result<void> create_folders(std::string_view relative) const;
    // The regular file at `relative` made runnable by its owner.
    Result<void> make_runnable(std::string_view relative) const;
    // A folder's entries to the disk.
    Result<void> flush_folder(std::string_view relative) const;
    // Everything written to the file system the folder lies on, by this process or another, to the disk:
    // one call however many files and folders a run left unflushed (the seam sees the folder's own path).
    Result<void> flush_file_system() const;

    struct Entry {
        std::string name;
        FileKind kind = FileKind::other;
    };
    // The entries of the folder at `relative` ("" for the folder itself), "." and ".." left out; kinds as
    // the names are (links not followed).
    Result<std::vector<Entry>> list(std::string_view relative) const;

    struct State;
    // What a writer asks of its temporary's name (folder_state.h).
    struct Asked;

private:
    Result<StreamFile> create_temporary(std::string_view relative, const Asked& asked) const;
    // The same, in the folder `dir` already found for the change.
    Result<StreamFile> create_in(int dir, std::string_view relative, const Asked& asked) const;
    Result<StreamFile> write_in(int dir, std::string_view temp, std::string_view bytes, FileAccess access) const;
    enum class Placing { replacing, in_batch, new_name };
    Result<void> place_by(const StreamFile& file, std::string_view from, std::string_view to, Placing how) const;
    explicit Folder(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// One file of the launcher's own, outside any folder held for longer, written by its path: the folder that holds
// it opened for the one write (its path may go through links; nothing below it does), then
// Folder::write_atomic with the temporary `temp`, a name in the same folder.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               const std::filesystem::path& temp, FileAccess access = FileAccess::shared);
// The same with the temporary "<target>.tmp".
Result<void> write_file(const std::filesystem::path& target, std::string_view bytes,
                        FileAccess access = FileAccess::shared);

}  // namespace vy::platform
