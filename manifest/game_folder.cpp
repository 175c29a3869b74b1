/*
 * Takes the client's file operations from a relative path to the folder held open: the path is
 * brought to normal form, handed to the `platform::Folder` call, and a failure comes back as it
 * was or reworded as a link out of the game folder. One shared routine opens the folder and
 * refuses one that others can change. A file replacement keeps that opened folder, the target name
 * and the temporary name together through all its steps.
 */
#include "manifest/game_folder.h"

#include "manifest/launcher_names.h"
#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "platform/folder_trust.h"

#include <cerrno>
#include <optional>
#include <variant>
#include <utility>

namespace vy {
namespace {

// The relative path in the one form the platform takes ("/" between ordinary names), or the refusal.
Result<std::string> checked(std::string_view relative) {
    auto key = normal_relative_path(relative);
    if (!key) return Error("небезопасный путь: " + std::string(relative));
    return std::move(*key);
}

// Runs `op` on the checked forms of `paths`; a resolution out of the folder names the path it was given.
template <class Op, class... Paths>
auto beneath(Op&& op, Paths... paths) -> decltype(op((std::string(paths))...)) {
    // Holds the first refusal met while the paths are brought to form. One is enough to keep `op`
    // from running, so an operation on several names never starts with only some of them accepted.
    std::optional<Error> refused;
    auto form = [&](std::string_view relative) {
        auto key = checked(relative);
        if (!key && !refused) refused = std::move(key).error();
        // The empty string only fills the argument's place: `refused` is set whenever it is
        // returned, and `op` is then not called.
        return key ? std::move(*key) : std::string();
    };
    // The arguments `form(paths)...` are evaluated before the lambda's body runs, so `refused` is
    // settled when it is tested. The refusal is built into whatever `Result` type `op` returns, so
    // one helper serves them all.
    auto result = [&](auto... keys) {
        return refused ? decltype(op(keys...))(std::move(*refused)) : op(keys...);
    }(form(paths)...);
    // Only a resolution that left the folder is reworded. Any other failure passes through with
    // its system code, which `is_present` and `ReplacedFile::missing` read.
    if (!result)
        if (auto led_out = platform::led_out_path(result.error())) return link_out_of_game_folder(*led_out);
    return result;
}

// The refusal of a folder `distrust` says someone else can change, in the player's words.
Error refusal(const platform::FolderDistrust& distrust) {
    const std::string folder = excerpt(distrust.folder.string());
    constexpr std::string_view lead = "Папку игры может изменить другой пользователь: ";
    constexpr std::string_view lead_en = "Another user can change the game folder: ";
    constexpr std::string_view choose = ". Выберите папку, которую можете менять только вы / ";
    constexpr std::string_view choose_en = ". Choose a folder only you can change";
    // The Russian sentence comes first and the English one after the slash that ends `choose`.
    // With folder "/games" and owner "bob" the English half reads "Another user can change the
    // game folder: /games belongs to the user bob", and the closing advice is appended once for
    // both branches.
    std::string text(lead);
    if (distrust.cause == platform::FolderDistrust::Cause::other_owner) {
        const std::string owner = excerpt(distrust.owner);
        text.append(folder).append(" принадлежит пользователю ").append(owner).append(choose).append(lead_en);
        text.append(folder).append(" belongs to the user ").append(owner);
    } else {
        text.append("в ").append(folder).append(" могут писать другие пользователи").append(choose).append(lead_en);
        text.append("other users can write in ").append(folder);
    }
    return Error(text.append(choose_en));
}

}  // namespace

Result<void> check_game_folder_trust(const std::filesystem::path& root) {
    const auto distrust = platform::distrusted_folder_on_way(root);
    if (!distrust) return ok();
    return refusal(*distrust);
}

// The three ways to open a game folder meet here and differ only in whether missing folders are
// made and in the context a failure gets. The platform call ends in a failure, a verdict of
// distrust or the held folder.
Result<GameFolder> GameFolder::open_judged(const std::filesystem::path& root, platform::MissingFolders missing,
                                           const std::optional<std::string>& context) {
    auto opened = platform::Folder::open_judged(root, platform::Folder::LinkAtName::refused, missing);
    if (!opened) {
        // Without a context the system's error goes back bare, so a caller of `GameFolder::open`
        // can still see ENOENT for a folder that is not there.
        if (!context) return std::move(opened).error();
        return platform::with_player_cause(std::move(opened).error(), *context);
    }
    // Distrust arrives as a successful result of the walk, not as an error, so it must be tested
    // before the `std::get` below, which throws on the other alternative. The refusal is returned
    // without `context`.
    if (auto* distrust = std::get_if<platform::FolderDistrust>(&*opened)) return refusal(*distrust);
    return GameFolder(std::get<platform::Folder>(std::move(*opened)));
}

Result<GameFolder> GameFolder::open(const std::filesystem::path& root) {
    return open_judged(root, platform::MissingFolders::absent, std::nullopt);
}

Result<GameFolder> open_game_folder(const std::filesystem::path& root) {
    // The refusal is the player's to read as it stands.
    return GameFolder::open_judged(root, platform::MissingFolders::absent, root.string());
}

Result<GameFolder> make_game_folder(const std::filesystem::path& root, std::string context) {
    return GameFolder::open_judged(root, platform::MissingFolders::made, std::move(context));
}

bool file_present(const std::filesystem::path& root, std::string_view relative) {
    const auto folder = GameFolder::open(root);
    if (!folder) return false;
    const auto present = folder->is_file(relative);
    return present && *present;
}

Result<ReplacedFile> ReplacedFile::open(const std::filesystem::path& root, std::string relative) {
    // Made before `relative` is moved into the call below; afterwards the string may no longer
    // hold the name.
    std::string temp = launcher_names::replacement_temp(relative);
    return open(root, std::move(relative), std::move(temp));
}

Result<ReplacedFile> ReplacedFile::open(const std::filesystem::path& root, std::string relative, std::string temp) {
    auto folder = open_game_folder(root);
    if (!folder) return std::move(folder).error();
    return ReplacedFile(std::move(*folder), std::move(relative), std::move(temp));
}

Result<void> ReplacedFile::place(const platform::StreamFile& written) const {
    auto placed = folder_.place(written, temp_, relative_);
    // The result of the clean-up is dropped so that the caller learns why the placing failed, not
    // what became of the temporary.
    if (!placed) (void)folder_.discard(written, temp_);
    return placed;
}

bool ReplacedFile::missing() const {
    // Links are not followed, so the question is about the name itself and not about what a link
    // there points to. Failures other than ENOENT, denied access for instance, answer false.
    const auto info = folder_.info(relative_, false);
    return !info && info.error().os_code() == ENOENT;
}

std::filesystem::path GameFolder::path_of(std::string_view relative) const {
    // A path the rules reject is appended as written instead of failing, so a message can still
    // name it. A returned path is therefore no sign that the check passed.
    auto key = normal_relative_path(relative);
    return folder_.joined(key ? *key : std::string(relative));
}

Result<platform::FileInfo> GameFolder::info(std::string_view relative, bool follow_links) const {
    return beneath([&](const std::string& p) { return folder_.info(p, follow_links); }, relative);
}

namespace {

// Whether something of `kind` lies at `relative`: false when nothing or something else does, the refusal
// when a link leads out.
Result<bool> holds(const GameFolder& folder, std::string_view relative, platform::FileKind kind) {
    // A link inside the folder is judged by what it points to. Failures other than a link leading
    // out, denied access among them, read as false; `is_present` is the stricter question.
    const auto seen = folder.info(relative, true);
    if (seen) return seen->kind == kind;
    if (is_link_out_of_game_folder(seen.error())) return seen.error();
    return false;
}

}  // namespace

Result<bool> GameFolder::is_file(std::string_view relative) const {
    return holds(*this, relative, platform::FileKind::regular);
}

Result<bool> GameFolder::is_folder(std::string_view relative) const {
    return holds(*this, relative, platform::FileKind::folder);
}

Result<bool> GameFolder::is_present(std::string_view relative) const {
    auto seen = info(relative, true);
    if (seen) return true;
    const int code = seen.error().os_code();
    // ENOTDIR means that something on the way is not a folder: when "a" is a plain file, nothing
    // can lie at "a/b", so the answer is as certain as with ENOENT.
    if (code == ENOENT || code == ENOTDIR) return false;
    return std::move(seen).error();
}

Result<std::string> GameFolder::read(std::string_view relative, std::uint64_t max_bytes) const {
    return beneath([&](const std::string& p) { return folder_.read(p, max_bytes); }, relative);
}

Result<platform::StreamFile> GameFolder::open_reading(std::string_view relative) const {
    return beneath([&](const std::string& p) { return folder_.open_reading(p); }, relative);
}

Result<platform::HeldFolder> GameFolder::hold_folder(std::string_view relative) const {
    return beneath([&](const std::string& p) { return folder_.hold_folder(p); }, relative);
}

Result<platform::StreamFile> GameFolder::open_temporary(std::string_view relative, bool keep) const {
    return beneath([&](const std::string& p) { return folder_.open_temporary(p, keep); }, relative);
}

Result<platform::StreamFile> GameFolder::write_temporary(std::string_view temp, std::string_view bytes,
                                                         platform::FileAccess access) const {
    return beneath([&](const std::string& t) { return folder_.write_temporary(t, bytes, access); }, temp);
}

Result<void> GameFolder::place(const platform::StreamFile& file, std::string_view temp,
                               std::string_view relative) const {
    return beneath([&](const std::string& t, const std::string& p) { return folder_.place(file, t, p); }, temp,
                   relative);
}

Result<void> GameFolder::place_in_batch(const platform::StreamFile& file, std::string_view temp,
                                        std::string_view relative) const {
    return beneath([&](const std::string& t, const std::string& p) { return folder_.place_in_batch(file, t, p); },
                   temp, relative);
}

Result<void> GameFolder::discard(const platform::StreamFile& file, std::string_view temp, platform::Flush flush) const {
    return beneath([&](const std::string& t) { return folder_.discard(file, t, flush); }, temp);
}

Result<void> GameFolder::write_atomic(std::string_view relative, std::string_view bytes, std::string_view temp,
                                      platform::FileAccess access) const {
    // The paths after the lambda must keep the order of its parameters: both are strings, so a
    // swap would still compile and write to the wrong name.
    return beneath(
        [&](const std::string& p, const std::string& t) { return folder_.write_atomic(p, bytes, t, access); }, relative,
        temp);
}

Result<void> GameFolder::copy(std::string_view from, std::string_view to, std::string_view temp,
                              std::uint64_t max_bytes) const {
    return beneath([&](const std::string& f, const std::string& t,
                       const std::string& tmp) { return folder_.copy(f, t, tmp, max_bytes); },
                   from, to, temp);
}

Result<void> GameFolder::rename(std::string_view from, std::string_view to) const {
    return beneath([&](const std::string& f, const std::string& t) { return folder_.rename(f, t); }, from, to);
}

Result<void> GameFolder::remove(std::string_view relative, platform::Flush flush) const {
    return beneath([&](const std::string& p) { return folder_.remove(p, flush); }, relative);
}

Result<bool> GameFolder::remove_unheld(std::string_view relative, platform::Flush flush) const {
    return beneath([&](const std::string& p) { return folder_.remove_unheld(p, flush); }, relative);
}

Result<void> GameFolder::remove_empty_folder(std::string_view relative, platform::Flush flush) const {
    return beneath([&](const std::string& p) { return folder_.remove_empty_folder(p, flush); }, relative);
}

Result<void> GameFolder::create_folders(std::string_view relative) const {
    return beneath([&](const std::string& p) { return folder_.create_folders(p); }, relative);
}

Result<void> GameFolder::make_runnable(std::string_view relative) const {
    return beneath([&](const std::string& p) { return folder_.make_runnable(p); }, relative);
}

// Completes `place_in_batch` and the removals told not to flush: until it succeeds, those changes
// of names are not known to be on the disk.
Result<void> GameFolder::flush_folder(std::string_view relative) const {
    return beneath([&](const std::string& p) { return folder_.flush_folder(p); }, relative);
}

Result<std::vector<platform::Folder::Entry>> GameFolder::list(std::string_view relative) const {
    return beneath([&](const std::string& p) { return folder_.list(p); }, relative);
}

}  // namespace vy
