#pragma once
// The client's launch file "system/vellmora.ini": the PC pass, client language, launch account, site base and
// one single-use login ticket per game login, which the game reads when it starts. A launch writes it anew
// just before the start; 90 seconds later the tickets are cut out again. Every line written ends in CR LF;
// names are case-sensitive. Nothing here logs except the wipe task; each writer returns its failure. Every
// reader and writer refuses the file when a link leads it or its temporary name out of the game folder
// ("<path>: ссылка ведёт за пределы папки игры / a link leads out of the game folder").
//
// All writes of one process go through one lock. A launch's first write takes a new generation number under
// it, so a ticket wipe that wakes up while a newer launch is being prepared leaves that launch's tickets alone.

#include "records/error.h"
#include "src/core/guarded.h"
#include "src/core/runtime.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vy {

using LoginTicket = std::pair<std::string, std::string>;  // login, ticket
using LoginTime = std::pair<std::string, std::int64_t>;   // login, time

// "system/vellmora.ini" under the game folder.
std::filesystem::path launch_file_path(const std::filesystem::path& install_dir);

// Replaces the file with "[Launch]", "Pass=<pass>", "[Login]" and one "<login>=<ticket>" line per ticket.
// Error: "запись <file>"; a value holding CR, LF or NUL is refused under the same text and nothing is written.
Result<void> write_pc_pass(const std::filesystem::path& install_dir, const std::optional<std::string>& pass,
                           std::span<const LoginTicket> tickets);

// Drops every "Lang=" line and puts "Lang=<code>" right after the first "[Launch]" line (a missing or
// unreadable file counts as a bare "[Launch]"). Error: "запись <file>".
Result<void> write_client_lang(const std::filesystem::path& install_dir, std::string_view code);

// Puts "Account=" (trimmed, lower-cased, 1 to 14 of 0-9 and a-z) and "Site=" (an "https://" base) above
// "[Login]" and appends a "[Times]" section; an account or site of another form is left out silently. Errors
// are the read's or write's own, with no context. Nothing to write: the file is not touched.
Result<void> write_launch_account(const std::filesystem::path& install_dir, const std::optional<std::string>& account,
                                  const std::optional<std::string>& site, std::span<const LoginTime> times);

// Cuts the file after its first "[Login]" (which stays, with CR LF). A missing file, or one without
// "[Login]", is left alone. Errors: "чтение <file>", "запись <file>".
Result<void> wipe_login_tickets(const std::filesystem::path& install_dir);

// The generation of the launch file: it grows with each successful write_pc_pass of this process.
std::uint64_t launch_file_generation();

// wipe_login_tickets, unless a write_pc_pass has succeeded since `generation` was read: the file then holds a
// newer launch's tickets, which that launch's own wipe removes. Checked under the writers' lock.
Result<void> wipe_login_tickets_of(const std::filesystem::path& install_dir, std::uint64_t generation);

// wipe_login_tickets_of, with a failure logged as "билеты менеджера не стёрты: <text>".
void wipe_login_tickets_logged(const std::filesystem::path& install_dir, std::uint64_t generation);

// The instant of this process's last successful launch; empty until the first.
using LastLaunch = Guarded<std::optional<std::chrono::steady_clock::time_point>>;

inline constexpr std::chrono::seconds ticket_wipe_delay{90};

// Waits `ticket_wipe_delay` on `clock`, then wipes the tickets when `launch` is still the last launch and the
// file is still of `generation`. A failed wipe is logged as "билеты менеджера не стёрты: <text>".
void ticket_wipe_task(Clock& clock, LastLaunch& last_launch, const std::filesystem::path& install_dir,
                      std::chrono::steady_clock::time_point launch, std::uint64_t generation);

// Runs ticket_wipe_task as a task of its own for the file's current generation. Call it right after a
// successful launch, while the launch lock still keeps other launches from writing the file.
void start_ticket_wipe(std::shared_ptr<Clock> clock, std::shared_ptr<LastLaunch> last_launch,
                       std::filesystem::path install_dir, std::chrono::steady_clock::time_point launch);

// For a launcher that ends before the wipe task of its last launch has run: waits until `read_pause` has
// passed since that launch, so the game has read the file, then cuts the tickets out as the task would
// have. Nothing to do when no wipe is pending.
void wipe_pending_tickets_before_exit(Clock& clock, std::chrono::steady_clock::duration read_pause);

}  // namespace vy
