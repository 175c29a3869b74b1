/*
 * Builds and edits the client's launch file, and cuts its login tickets out once the game has had
 * time to read them. write_pc_pass starts the file anew; write_client_lang and
 * write_launch_account then each read it, change the text in memory and replace it whole. One
 * process-wide mutex covers each read together with its write, so no edit is lost to another
 * thread. The generation kept beside that mutex tells a delayed wipe whether the tickets are still
 * those of its launch, and the pending record lets an exiting launcher do the wipe early.
 */
#include "src/launch/launch_file.h"

#include "manifest/game_folder.h"
#include "manifest/launcher_names.h"
#include "platform/file_ops.h"
#include "records/unicode_text.h"
#include "src/core/error_context.h"
#include "src/core/log.h"
#include "vyini/ini_text.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace vy {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view crlf = "\r\n";
constexpr std::string_view launch_header = "[Launch]";
constexpr std::string_view login_header = "[Login]";
constexpr std::size_t max_account_length = 14;

// The tickets of the last launch while its wipe task has not yet run.
struct PendingWipe {
    fs::path install_dir;
    std::chrono::steady_clock::time_point launch;
    // Lets a wipe task recognise its own record, so that it does not clear one left by a newer
    // launch.
    std::uint64_t generation = 0;
};

// `generation` and `pending` are read and changed only while `mutex` is held.
struct LaunchFileWrites {
    std::mutex mutex;
    std::uint64_t generation = 0;
    std::optional<PendingWipe> pending;
};

LaunchFileWrites& launch_file_writes() {
    static LaunchFileWrites writes;
    return writes;
}

// Text that is not valid UTF-8 is an error for the callers of this function; write_client_lang
// reads the raw bytes instead, because it starts such a file afresh.
Result<std::string> read_utf8(const ReplacedFile& file) {
    auto bytes = file.read();
    if (!bytes) return bytes;
    if (!text::is_valid_utf8(*bytes)) return Error("stream did not contain valid UTF-8");
    return bytes;
}

// The launch file and its temporary name; refused when a link leads either out of the game folder, since the
// tickets would be written (or a foreign file read) wherever it points.
Result<ReplacedFile> launch_file_at(const fs::path& install_dir) {
    return ReplacedFile::open(install_dir, std::string(launcher_names::launch_file));
}

// Whole-file replacement through "vellmora.ini.tmp": the game never reads a half-written file. The file
// holds the PC pass and the login tickets, which the game reads in the clear: only its owner may read it.
Result<void> replace_file(const ReplacedFile& file, std::string_view text) {
    return file.replace(text, platform::FileAccess::owner_only);
}

// Text added after `out` starts on a line of its own, also when a foreign file's last line has no line end.
void start_line(std::string& out) {
    if (!out.empty() && out.back() != '\n') out += crlf;
}

// The whole text is built before the file is touched, so a refused value leaves the old file as it
// was. A missing pass still gives an empty "Pass=" line, and "[Login]" is written even without
// tickets, as the marker that write_launch_account and the wipe search for.
Result<std::string> pc_pass_text(const std::optional<std::string>& pass, std::span<const LoginTicket> tickets) {
    const std::string pass_text = pass.value_or("");
    if (auto checked = ini::check_setting_text("Launch", "Pass", pass_text); !checked)
        return std::move(checked).error();
    std::string out;
    out.append(launch_header).append(crlf).append("Pass=").append(pass_text).append(crlf);
    out.append(login_header).append(crlf);
    for (const auto& [login, ticket] : tickets) {
        if (auto checked = ini::check_setting_text("Login", login, ticket); !checked) return std::move(checked).error();
        out.append(login).append("=").append(ticket).append(crlf);
    }
    return out;
}

std::string client_lang_text(std::string_view text, std::string_view code) {
    std::string lang_line = "Lang=";
    lang_line.append(code).append(crlf);
    std::string out;
    bool placed = false;
    // The file is written without marks; ones that another program put before "[Launch]" would hide it.
    for (std::string_view line : ini::split_lines(text::skip_byte_order_marks(text))) {
        // Trimming serves the comparisons only; lines that are kept are copied unchanged.
        const std::string trimmed = text::trim_white_space(line);
        if (trimmed.starts_with("Lang=")) continue;
        out.append(line);
        if (!placed && trimmed == launch_header) {
            // Matters when "[Launch]" is the last line and has no line end: the result would
            // otherwise read "[Launch]Lang=en".
            start_line(out);
            out.append(lang_line);
            placed = true;
        }
    }
    // Without a "[Launch]" line the header and the language go in front: "[Login]", "a=1" becomes
    // "[Launch]", "Lang=en", "[Login]", "a=1".
    if (!placed) out = std::string(launch_header) + std::string(crlf) + lang_line + out;
    return out;
}

std::string account_line(const std::optional<std::string>& account) {
    if (!account) return {};
    const std::string login = text::to_lower_full(text::trim_white_space(*account));
    // The size is in bytes, which equals characters here because the range check refuses non-ASCII
    // bytes. " Player01 " gives "Account=player01", while "my_name" or a login of 15 letters gives
    // no line.
    const bool valid = !login.empty() && login.size() <= max_account_length && std::ranges::all_of(login, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    });
    return valid ? "Account=" + login + std::string(crlf) : std::string();
}

std::string site_line(const std::optional<std::string>& site) {
    // A line break inside the value could start a further key or section in the file, so such a
    // site is left out.
    if (!site || !site->starts_with("https://") || ini::has_line_breaking_byte(*site)) return {};
    return "Site=" + *site + std::string(crlf);
}

Result<std::string> times_text(std::span<const LoginTime> times) {
    std::string out;
    // No header is written for an empty list, which lets write_launch_account see that there is
    // nothing to append.
    if (times.empty()) return out;
    out.append("[Times]").append(crlf);
    for (const auto& [login, time] : times) {
        if (auto checked = ini::check_setting_text("Times", login, ""); !checked) return std::move(checked).error();
        out.append(login).append("=").append(std::to_string(time)).append(crlf);
    }
    return out;
}

// The caller must already hold the writers' mutex; it is not recursive, so it cannot be locked
// again here.
Result<void> wipe_locked(const fs::path& install_dir) {
    auto file = launch_file_at(install_dir);
    // A game folder not made yet holds no launch file, so no ticket either.
    if (!file && file.error().os_code() == ENOENT) return ok();
    if (!file) return std::move(file).error();
    const fs::path path = file->target();
    auto text = read_utf8(*file);
    if (!text) {
        if (file->missing()) return ok();
        return with_context(std::move(text).error(), context_text(ContextKind::read, path));
    }
    // Everything after the first "[Login]" goes, including a "[Times]" section added behind the
    // tickets. "[Launch]", "Lang=en", "[Login]", "a=1", "[Times]", "a=5" is cut to its first three
    // lines.
    const std::size_t at = text->find(login_header);
    if (at == std::string::npos) return ok();
    std::string kept = text->substr(0, at);
    kept.append(login_header).append(crlf);
    return path_context(replace_file(*file, kept), ContextKind::write, path);
}

}  // namespace

fs::path launch_file_path(const fs::path& install_dir) { return install_dir / "system" / "vellmora.ini"; }

Result<void> write_pc_pass(const fs::path& install_dir, const std::optional<std::string>& pass,
                           std::span<const LoginTicket> tickets) {
    const fs::path path = launch_file_path(install_dir);
    auto text = pc_pass_text(pass, tickets);
    if (!text) return std::move(text).error().wrap(context_text(ContextKind::write, path));
    LaunchFileWrites& writes = launch_file_writes();
    std::lock_guard lock(writes.mutex);
    auto file = launch_file_at(install_dir);
    if (!file) return std::move(file).error();
    auto written = path_context(replace_file(*file, *text), ContextKind::write, path);
    // A failed write does not count: the file may still hold the previous launch's tickets, and
    // that launch's wipe has to find its generation unchanged.
    if (written) ++writes.generation;
    return written;
}

Result<void> write_client_lang(const fs::path& install_dir, std::string_view code) {
    const fs::path path = launch_file_path(install_dir);
    if (auto checked = ini::check_setting_text("Launch", "Lang", code); !checked)
        return std::move(checked).error().wrap(context_text(ContextKind::write, path));
    std::lock_guard lock(launch_file_writes().mutex);
    auto file = launch_file_at(install_dir);
    if (!file) return std::move(file).error();
    auto current = file->read();
    // Only a missing file, or one that is no text, is started afresh: one that cannot be read (a pipe, one
    // far too large) is not written over.
    if (!current && !file->missing())
        return with_context(std::move(current).error(), context_text(ContextKind::read, file->target()));
    // A missing file and one that is not UTF-8 are treated alike: for the code "en" the new file
    // holds just "[Launch]" and "Lang=en".
    const bool text_read = current && text::is_valid_utf8(*current);
    const std::string text = client_lang_text(text_read ? std::string_view(*current) : "[Launch]\r\n", code);
    return path_context(replace_file(*file, text), ContextKind::write, path);
}

Result<void> write_launch_account(const fs::path& install_dir, const std::optional<std::string>& account,
                                  const std::optional<std::string>& site, std::span<const LoginTime> times) {
    const std::string insert = account_line(account) + site_line(site);
    auto tail = times_text(times);
    if (!tail) return std::move(tail).error();
    if (insert.empty() && tail->empty()) return ok();

    std::lock_guard lock(launch_file_writes().mutex);
    auto file = launch_file_at(install_dir);
    if (!file) return std::move(file).error();
    // Unlike write_client_lang, this does not create a missing file but returns the read error, so
    // write_pc_pass has to come first.
    auto text = read_utf8(*file);
    if (!text) return std::move(text).error();
    std::string out;
    const std::size_t at = text->find(login_header);
    if (at != std::string::npos) {
        // The new lines go above "[Login]" because below it they would be read as ticket entries.
        out = text->substr(0, at);
        if (!insert.empty()) start_line(out);
        out.append(insert).append(std::string_view(*text).substr(at));
    } else {
        out = std::move(*text);
        if (!insert.empty()) start_line(out);
        out.append(insert);
    }
    // Placed behind the tickets, the times are removed by the same wipe. The check keeps an empty
    // tail from adding a stray line end.
    if (!tail->empty()) start_line(out);
    out.append(*tail);
    return replace_file(*file, out);
}

Result<void> wipe_login_tickets(const fs::path& install_dir) {
    std::lock_guard lock(launch_file_writes().mutex);
    return wipe_locked(install_dir);
}

std::uint64_t launch_file_generation() {
    LaunchFileWrites& writes = launch_file_writes();
    std::lock_guard lock(writes.mutex);
    return writes.generation;
}

Result<void> wipe_login_tickets_of(const fs::path& install_dir, std::uint64_t generation) {
    LaunchFileWrites& writes = launch_file_writes();
    std::lock_guard lock(writes.mutex);
    // Comparing and wiping under one lock leaves no gap for write_pc_pass to put new tickets in.
    // The language and account edits do not raise the generation, so they do not stop their own
    // launch's wipe.
    if (writes.generation != generation) return ok();
    return wipe_locked(install_dir);
}

void wipe_login_tickets_logged(const fs::path& install_dir, std::uint64_t generation) {
    if (auto wiped = wipe_login_tickets_of(install_dir, generation); !wiped)
        log_line("билеты менеджера не стёрты: " + wiped.error().display());
}

void ticket_wipe_task(Clock& clock, LastLaunch& last_launch, const fs::path& install_dir,
                      std::chrono::steady_clock::time_point launch, std::uint64_t generation) {
    clock.sleep_for(ticket_wipe_delay);
    const bool latest = last_launch.with([&](const auto& last) { return last == launch; });
    if (latest) wipe_login_tickets_logged(install_dir, generation);
    LaunchFileWrites& writes = launch_file_writes();
    std::lock_guard lock(writes.mutex);
    // If a second launch came 30 seconds after the first, the first task wakes to find the
    // second's record here and must leave it for the exit path.
    if (writes.pending && writes.pending->generation == generation) writes.pending.reset();
}

void start_ticket_wipe(std::shared_ptr<Clock> clock, std::shared_ptr<LastLaunch> last_launch, fs::path install_dir,
                       std::chrono::steady_clock::time_point launch) {
    std::uint64_t generation = 0;
    {
        LaunchFileWrites& writes = launch_file_writes();
        std::lock_guard lock(writes.mutex);
        generation = writes.generation;
        // Stored before the task is spawned, so the task cannot try to clear a record that is not
        // there yet.
        writes.pending = PendingWipe{install_dir, launch, generation};
    }
    // The task shares ownership of the clock and the last launch, as its wait can outlast the
    // caller's own references.
    spawn_task([clock = std::move(clock), last_launch = std::move(last_launch), install_dir = std::move(install_dir),
                launch, generation] { ticket_wipe_task(*clock, *last_launch, install_dir, launch, generation); });
}

void wipe_pending_tickets_before_exit(Clock& clock, std::chrono::steady_clock::duration read_pause) {
    std::optional<PendingWipe> pending;
    {
        LaunchFileWrites& writes = launch_file_writes();
        std::lock_guard lock(writes.mutex);
        // Copied so that the lock is free during the wait below; the wipe at the end takes the
        // same mutex itself.
        pending = writes.pending;
    }
    if (!pending) return;
    const auto read_by = pending->launch + read_pause;
    if (const auto now = clock.now(); now < read_by)
        clock.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(read_by - now));
    wipe_login_tickets_logged(pending->install_dir, pending->generation);
}

}  // namespace vy
