#pragma once
// The game folder as one guarded place: every read and write of the client's files goes through this type.
// Paths follow the manifest's rules (`is_safe_relative_path`) and are resolved beneath the folder's
// descriptor (platform/folder_access.h), so a link that leads out of the folder is refused at the open
// itself, however late it was put there; a link that stays inside is followed. Refusals name the relative
// path: "небезопасный путь: {path}", or "{path}: ссылка ведёт за пределы папки игры / a link leads out of
// the game folder". Other failures are the system's errors, for the caller to put in context.
// What is read inside is judged (platform::Folder::Inside::judged): a file that someone besides the player and
// root may change, itself or through a folder between the game folder and it, is described with
// `others_may_change` and refused when it is read; `create_folders` leaves each folder on its way the player's
// alone.

#include "platform/folder_access.h"
#include "records/error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

class GameFolder {
public:
    // Opens the folder once, by the walk that judges the way to it, and holds the folder that walk ended on: what
    // is put at its name later is never the folder used. Its own path may be a link. A folder someone else can
    // change is refused (check_game_folder_trust's words); one not there fails with ENOENT.
    static Result<GameFolder> open(const std::filesystem::path& root);

    const std::filesystem::path& root() const { return folder_.root(); }
    // The folder's path with `relative` appended, for messages and for handing a checked path on.
    std::filesystem::path path_of(std::string_view relative) const;

    Result<platform::FileInfo> info(std::string_view relative, bool follow_links) const;
    // Whether a regular file lies there (links followed inside the folder): false when nothing or something
    // else does, the refusal when a link leads out.
    Result<bool> is_file(std::string_view relative) const;
    // The same for a folder.
    Result<bool> is_folder(std::string_view relative) const;
    // Whether anything lies at `relative` (links followed inside the folder): false only when nothing does,
    // so that a file of another kind is read, and refused by its kind, rather than taken for a missing one;
    // the refusal when a link leads out, the system's error when the folder cannot tell.
    Result<bool> is_present(std::string_view relative) const;
    // A regular file whole, at most `max_bytes` (see platform::Folder::read).
    Result<std::string> read(std::string_view relative, std::uint64_t max_bytes) const;
    Result<platform::StreamFile> open_reading(std::string_view relative) const;
    // The folder at `relative` held by its descriptor (see platform::Folder::hold_folder).
    Result<platform::HeldFolder> hold_folder(std::string_view relative) const;
    Result<platform::StreamFile> open_temporary(std::string_view relative, bool keep) const;
    Result<platform::StreamFile> write_temporary(std::string_view temp, std::string_view bytes,
                                                 platform::FileAccess access = platform::FileAccess::shared) const;
    // The writer's open temporary put in place of `relative`, or its name removed (see platform::Folder).
    Result<void> place(const platform::StreamFile& file, std::string_view temp, std::string_view relative) const;
    // The same with the folder's flush left to one `flush_folder` of the batch (a download run).
    Result<void> place_in_batch(const platform::StreamFile& file, std::string_view temp,
                                std::string_view relative) const;
    // Removals are answered once their folder is on the disk, unless `flush` leaves that to the batch's
    // `flush_folder` (see platform::Folder).
    Result<void> discard(const platform::StreamFile& file, std::string_view temp,
                         platform::Flush flush = platform::Flush::now) const;
    Result<void> write_atomic(std::string_view relative, std::string_view bytes, std::string_view temp,
                              platform::FileAccess access = platform::FileAccess::shared) const;
    Result<void> copy(std::string_view from, std::string_view to, std::string_view temp, std::uint64_t max_bytes) const;
    Result<void> rename(std::string_view from, std::string_view to) const;
    Result<void> remove(std::string_view relative, platform::Flush flush = platform::Flush::now) const;
    // The launcher's temporary removed unless a writer holds it (see platform::Folder).
    Result<bool> remove_unheld(std::string_view relative, platform::Flush flush = platform::Flush::now) const;
    Result<void> remove_empty_folder(std::string_view relative, platform::Flush flush = platform::Flush::now) const;
    Result<void> create_folders(std::string_view relative) const;
    Result<void> make_runnable(std::string_view relative) const;
    Result<void> flush_folder(std::string_view relative) const;
    Result<void> flush_file_system() const { return folder_.flush_file_system(); }
    Result<std::vector<platform::Folder::Entry>> list(std::string_view relative) const;

private:
    explicit GameFolder(platform::Folder folder) : folder_(std::move(folder)) {}
    // The folder the walk judged, held from its end; the system's failure under `context` when one is given.
    static Result<GameFolder> open_judged(const std::filesystem::path& root, platform::MissingFolders missing,
                                          const std::optional<std::string>& context);
    friend Result<GameFolder> open_game_folder(const std::filesystem::path& root);
    friend Result<GameFolder> make_game_folder(const std::filesystem::path& root, std::string context);
    platform::Folder folder_;
};

// The refusal of a game folder at `root` that someone besides the player (and root) can change, through itself or
// a folder on the way to it (platform/folder_trust.h), in the player's words and naming that folder:
// "Папку игры может изменить другой пользователь: {folder} принадлежит пользователю {user}. ..." or "...: в
// {folder} могут писать другие пользователи. ...". A folder not there yet passes: the launcher makes it.
// The choice of the folder asks it; every road that uses the folder gets it from the same walk's open
// (GameFolder::open), which refuses in these words.
Result<void> check_game_folder_trust(const std::filesystem::path& root);

// The game folder at `root`: one that someone else can change is refused as check_game_folder_trust says; a
// folder that cannot be opened fails as "{root}" (with the player's cause after it where there is one), the
// system's error as the source.
Result<GameFolder> open_game_folder(const std::filesystem::path& root);
// The same where the road installs: each folder not there yet is made in the folder the walk holds above it (with
// the mode platform::create_folder_tree gives) and judged as it was made; a failure other than the refusal is put
// under `context`, with the player's cause after it.
Result<GameFolder> make_game_folder(const std::filesystem::path& root, std::string context);
// Whether a regular file lies at `relative` in the game folder at `root` (links followed inside it): a folder
// that cannot be opened, or a link that leads out of it, holds no file of the client's.
bool file_present(const std::filesystem::path& root, std::string_view relative);

// The most one of the client's settings files, or one of the launcher's own records in the game folder,
// may hold when it is read whole: they hold kilobytes, and anything far larger is no such file.
inline constexpr std::uint64_t client_file_limit = 4 * 1024 * 1024;

// One file of the game folder read whole and replaced through a temporary name beside it.
class ReplacedFile {
public:
    // Through `launcher_names::replacement_temp` of its name, or through `temp` where the writer needs its own.
    static Result<ReplacedFile> open(const std::filesystem::path& root, std::string relative);
    static Result<ReplacedFile> open(const std::filesystem::path& root, std::string relative, std::string temp);

    const GameFolder& folder() const { return folder_; }
    const std::string& relative() const { return relative_; }
    // The file's path, for messages.
    std::filesystem::path target() const { return folder_.path_of(relative_); }
    // The whole file, at most `client_file_limit`.
    Result<std::string> read() const { return folder_.read(relative_, client_file_limit); }
    // True only when nothing lies at its name: a read that failed otherwise is no missing file.
    bool missing() const;
    Result<void> replace(std::string_view bytes, platform::FileAccess access = platform::FileAccess::shared) const {
        return folder_.write_atomic(relative_, bytes, temp_, access);
    }
    // The same in its two steps, for callers that tell their failures apart: the temporary written (and
    // removed again when that fails), then put in place of the file (and removed when that fails).
    std::filesystem::path temp_path() const { return folder_.path_of(temp_); }
    Result<platform::StreamFile> write_temporary(std::string_view bytes) const {
        return folder_.write_temporary(temp_, bytes);
    }
    Result<void> place(const platform::StreamFile& written) const;

private:
    ReplacedFile(GameFolder folder, std::string relative, std::string temp)
        : folder_(std::move(folder)), relative_(std::move(relative)), temp_(std::move(temp)) {}
    GameFolder folder_;
    std::string relative_;
    std::string temp_;
};

}  // namespace vy
