/*
 * Turns the client's account list into lines, edits its [EASYLOGIN] section in memory and writes
 * it back in the encoding it came in. A sync run goes through the backup's copy, then the live
 * file, then the sync record, and an error in one step ends the run before the later ones. The
 * section helpers pass line positions rather than copies, so a range holds only until lines are
 * inserted or erased. The record is written last, so it does not list logins the live file failed
 * to receive.
 */
#include "src/launch/account_manager.h"

#include "manifest/game_folder.h"
#include "manifest/launcher_names.h"
#include "manifest/safe_path.h"
#include "platform/file_ops.h"
#include "records/site_payloads.h"
#include "records/unicode_text.h"
#include "src/core/error_context.h"
#include "src/core/log.h"
#include "vyini/ini_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <utility>

namespace vy {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view section_header = "[EASYLOGIN]";
// Bounds, both inclusive, for slots that are listed or handed out. An "id0" or "id51" line is
// passed over as if it were not there, while password clearing ignores these bounds.
constexpr std::uint64_t first_slot = 1;
constexpr std::uint64_t last_slot = 50;
constexpr std::array<std::string_view, 4> slot_prefixes = {"id", "pw", "server", "char"};

// The raw position of "=" is kept beside the trimmed parts so that a caller can cut the line there
// and leave the key's own spacing intact: "pw3 = abc" gives eq 4, key "pw3", value "abc".
struct Entry {
    std::size_t eq = 0;  // position of the first "=" in the line
    std::string key;     // trimmed
    std::string value;   // trimmed
};

// Only the first "=" divides the line, so "id1=a=b" has the value "a=b". A line without "=" gives
// nothing and callers pass over it.
std::optional<Entry> split_entry(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Entry{eq, text::trim_white_space(line.substr(0, eq)), text::trim_white_space(line.substr(eq + 1))};
}

// A view into `lines`, not a copy: `range` must come from the same lines, and the view dies when
// the vector changes.
std::span<const std::string> body_of(std::span<const std::string> lines, const LineRange& range) {
    return lines.subspan(range.begin, range.end - range.begin);
}

// An empty result of parse_numbered_key compares unequal to any number, so foreign keys need no
// test of their own. The comparison is by value: "server03" belongs to slot 3.
bool is_slot_line(std::string_view line, std::uint64_t number) {
    const auto entry = split_entry(line);
    if (!entry) return false;
    return std::ranges::any_of(
        slot_prefixes, [&](std::string_view prefix) { return parse_numbered_key(entry->key, prefix) == number; });
}

// Picks the lowest number without a login: with ids 1, 2 and 4 in use it gives 3. A slot whose
// "id3=" is empty counts as free even if its other keys hold text; put_slot then removes those
// leftovers. Nothing comes back once all 50 are taken.
std::optional<std::uint64_t> free_slot(std::span<const std::string> lines) {
    std::set<std::uint64_t> used;
    for (const AccountSlot& slot : account_manager_ids(lines)) used.insert(slot.number);
    for (std::uint64_t n = first_slot; n <= last_slot; ++n) {
        if (!used.contains(n)) return n;
    }
    return std::nullopt;
}

// Replaces whatever lines slot `number` had with a fresh slot for `login`, after the section's last
// non-blank line; the section is appended when the file has none.
void put_slot(std::vector<std::string>& lines, std::uint64_t number, const std::string& login) {
    auto range = find_easylogin_section(lines);
    if (!range) {
        lines.emplace_back(section_header);
        // The header was just appended as the last line, so this search succeeds and gives an
        // empty range at the end of `lines`.
        range = find_easylogin_section(lines);
    }
    std::vector<std::string> body;
    // The kept lines are copied out before the erase below. Dropping all four old keys of this
    // number prevents a stale "server3" from standing beside the new one.
    for (const std::string& line : body_of(lines, *range)) {
        if (!is_slot_line(line, number)) body.push_back(line);
    }
    while (!body.empty() && text::trim_white_space(body.back()).empty()) body.pop_back();
    const std::string n = std::to_string(number);
    body.push_back("id" + n + "=" + login);
    body.push_back("pw" + n + "=");
    body.push_back("server" + n + "=");
    body.push_back("char" + n + "=");
    const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(range->begin);
    lines.erase(begin, lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    // The start is worked out again from the index because the erase invalidated `begin`.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(range->begin), body.begin(), body.end());
}

// A missing record, or one that does not deserialize, counts as an empty history. The caller has
// to rule out a record that exists but cannot be read before coming here.
State read_sync_state(const Result<std::string>& bytes) {
    if (!bytes) return {};
    auto state = deserialize_state(*bytes);
    return state ? std::move(*state) : State{};
}

}  // namespace

AccountManagerText decode_account_manager_text(std::string_view bytes) {
    // Marks beyond the first would stand before the first section's header and hide it.
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        // UTF-16 units take two bytes, so the mask rounds the size down to even: 7 bytes become 6.
        // Further marks are decoded with the text and skipped afterwards in their UTF-8 form.
        const std::string decoded = text::utf16le_to_utf8(bytes.substr(0, bytes.size() & ~std::size_t{1}));
        return {std::string(text::skip_byte_order_marks(decoded)), true};
    }
    return {text::from_utf8_lossy(text::skip_byte_order_marks(bytes)), false};
}

AccountManagerFile read_account_manager(std::string_view bytes) {
    AccountManagerText decoded = decode_account_manager_text(bytes);
    AccountManagerFile file{{}, decoded.utf16};
    std::string_view rest = decoded.text;
    for (;;) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        while (line.ends_with('\r')) line.remove_suffix(1);
        // The piece after the last LF is pushed too, so "a\r\nb\r\n" gives "a", "b" and an empty
        // piece.
        file.lines.emplace_back(line);
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    // The loop pushes at least one line, so back() is valid even for empty input, which ends up
    // with no lines. Only one empty piece goes: "a\n\n" keeps "a" and one blank line.
    if (file.lines.back().empty()) file.lines.pop_back();
    return file;
}

// Line ends are normalised here, so a file that used bare LF comes back with different bytes even
// when no line was edited.
std::string encode_account_manager(const AccountManagerFile& file) {
    std::string joined;
    for (const std::string& line : file.lines) joined.append(line).append("\r\n");
    if (!file.utf16) return joined;
    return "\xFF\xFE" + text::to_utf16le(joined);
}

std::optional<LineRange> find_easylogin_section(std::span<const std::string> lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!ini::names_equal(text::trim_white_space(lines[i]), section_header)) continue;
        LineRange range{i + 1, i + 1};
        while (range.end < lines.size() && !text::trim_white_space(lines[range.end]).starts_with('[')) ++range.end;
        return range;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_numbered_key(std::string_view key, std::string_view prefix) {
    // A key no longer than the prefix has no number, so a bare "pw" is refused here.
    if (key.size() <= prefix.size() || !ini::names_equal(key.substr(0, prefix.size()), prefix)) return std::nullopt;
    std::string_view digits = key.substr(prefix.size());
    // std::from_chars does not accept a plus sign, so one is removed first. "PW+07" gives 7, while
    // "pw++7" fails the digit test.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Digits alone can still exceed 64 bits; from_chars reports that through `ec`, and the key is
    // then treated as foreign.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

std::size_t clear_saved_passwords(std::vector<std::string>& lines) {
    const auto range = find_easylogin_section(lines);
    if (!range) return 0;
    std::size_t cleared = 0;
    for (std::size_t i = range->begin; i < range->end; ++i) {
        const auto entry = split_entry(lines[i]);
        // The test is whether a number exists, not its value, so "pw0" and "pw51" are emptied too.
        // Lines already empty stay as they are and are not counted, so a second run finds nothing
        // to do.
        if (!entry || !parse_numbered_key(entry->key, "pw") || entry->value.empty()) continue;
        // Cuts from "=" onward and puts the sign back: "pw3 = abc" becomes "pw3 =".
        lines[i].resize(entry->eq);
        lines[i] += '=';
        ++cleared;
    }
    return cleared;
}

std::optional<AccountSlot> next_account_manager_id(std::span<const std::string>& body) {
    while (!body.empty()) {
        const auto entry = split_entry(body.front());
        // The line is consumed before it is judged, so skipped lines are not met again and the
        // caller's next call resumes right after the returned slot. Two "id3" lines come back as
        // two slots.
        body = body.subspan(1);
        if (!entry || entry->value.empty()) continue;
        const auto number = parse_numbered_key(entry->key, "id");
        if (number && *number >= first_slot && *number <= last_slot) return AccountSlot{*number, entry->value};
    }
    return std::nullopt;
}

std::vector<AccountSlot> account_manager_ids(std::span<const std::string> lines) {
    std::vector<AccountSlot> slots;
    const auto range = find_easylogin_section(lines);
    if (!range) return slots;
    std::span<const std::string> body = body_of(lines, *range);
    while (auto slot = next_account_manager_id(body)) slots.push_back(std::move(*slot));
    return slots;
}

Result<void> write_ini_atomic(const ReplacedFile& file, std::string_view bytes) {
    // A failed step takes its temporary file with it: nothing sweeps this name later.
    auto written = file.write_temporary(bytes);
    if (!written) return with_context(std::move(written).error(), context_text(ContextKind::write, file.temp_path()));
    return path_context(file.place(*written), ContextKind::replace, file.target());
}

// All three files are opened before anything is read or written, so a failure to open one leaves
// every file untouched.
Result<AccountSyncResult> sync_account_manager(const fs::path& install_dir,
                                               const std::optional<std::vector<std::string>>& logins) {
    // Each with the temporary name it is replaced through.
    const auto backup_file =
        ReplacedFile::open(install_dir, launcher_names::backup_of(launcher_names::account_manager));
    if (!backup_file) return backup_file.error();
    const auto live_file = ReplacedFile::open(install_dir, std::string(launcher_names::account_manager));
    if (!live_file) return live_file.error();
    const auto state_file = ReplacedFile::open(install_dir, std::string(launcher_names::account_sync_record));
    if (!state_file) return state_file.error();
    const GameFolder& folder = live_file->folder();
    AccountSyncResult result;

    // The backup's copy would otherwise bring the passwords back at its next restore.
    if (auto bytes = backup_file->read()) {
        AccountManagerFile copy = read_account_manager(*bytes);
        result.erased = clear_saved_passwords(copy.lines);
        // Rewritten only when a password was emptied; different line ends alone do not cause a
        // write. A backup that cannot be read is passed over and does not stop the run.
        if (result.erased > 0) {
            if (auto written = write_ini_atomic(*backup_file, encode_account_manager(copy)); !written)
                return std::move(written).error();
        }
    }

    const auto live_bytes = live_file->read();
    AccountManagerFile live;
    if (live_bytes) {
        live = read_account_manager(*live_bytes);
    } else {
        if (is_link_out_of_game_folder(live_bytes.error())) return live_bytes.error();
        // A file that exists but cannot be read now (the game may hold it) still has the player's list:
        // a fresh file in its place would lose it.
        if (!logins || logins->empty() || !live_file->missing()) return result;
        // A new file starts with just the header and is written as UTF-16LE.
        live = {{std::string(section_header)}, true};
    }
    result.erased += clear_saved_passwords(live.lines);

    // A record that is there but cannot be read is not written over with a fresh one.
    auto stored_state = state_file->read();
    // Checked before the live file is written, so a run that cannot consult the record adds no
    // logins.
    if (!stored_state && !state_file->missing())
        return with_context(std::move(stored_state).error(), context_text(ContextKind::read, state_file->target()));
    State state = read_sync_state(stored_state);
    bool state_changed = false;
    if (logins) {
        std::set<std::string> existing;
        for (const AccountSlot& slot : account_manager_ids(live.lines))
            existing.insert(text::to_lower_full(slot.login));
        std::set<std::string> own;
        for (const std::string& login : *logins) own.insert(text::to_lower_full(login));

        for (const std::string& login : *logins) {
            std::string lower = text::to_lower_full(login);
            // `existing` is not updated in this loop; `state.added` also catches repeats in the
            // caller's list, so "Ann" and "ann" take one slot.
            if (existing.contains(lower) || state.added.contains(lower)) continue;
            // A line break in a login would write lines of its own into the client's file.
            if (ini::has_line_breaking_byte(login)) continue;
            // Searched again for each login because put_slot has just filled a number. With no
            // slot left the login is not recorded, so a later run can try it again.
            const auto number = free_slot(live.lines);
            if (!number) continue;
            put_slot(live.lines, *number, login);
            result.added.push_back(login);
            state.added.insert(std::move(lower));
            state_changed = true;
        }
        for (const AccountSlot& slot : account_manager_ids(live.lines)) {
            std::string lower = text::to_lower_full(slot.login);
            if (own.contains(lower)) continue;
            // A failed insert means this login was reported before, in an earlier run or by an
            // earlier line of this file. A known but empty `logins` list makes every listed login
            // a candidate.
            if (!state.offered.insert(std::move(lower)).second) continue;
            result.unlinked.push_back(slot.login);
            state_changed = true;
        }
    }

    const std::string new_bytes = encode_account_manager(live);
    // Compares whole encoded files, so an unchanged list is not rewritten; a missing file has no
    // bytes to compare and is created.
    if (!live_bytes || new_bytes != *live_bytes) {
        if (auto made = folder.create_folders("system"); !made)
            return path_context(std::move(made), ContextKind::create, folder.path_of("system")).error();
        if (auto written = write_ini_atomic(*live_file, new_bytes); !written) return std::move(written).error();
    }

    // If this write fails after logins were added, the next run finds them in the live file and
    // does not add them twice.
    if (state_changed) {
        if (auto made = folder.create_folders("_launcher"); !made)
            return path_context(std::move(made), ContextKind::create, folder.path_of("_launcher")).error();
        auto written =
            path_context(state_file->replace(serialize_state(state)), ContextKind::write, state_file->target());
        if (!written) return std::move(written).error();
    }
    return result;
}

std::vector<std::string> sync_account_manager_step(const fs::path& install_dir,
                                                   const std::optional<std::vector<std::string>>& logins) {
    auto run = sync_account_manager(install_dir, logins);
    if (!run) {
        log_line("менеджер аккаунтов игры: " + run.error().display());
        return {};
    }
    // Unlinked logins go to the caller and are not logged; a run that erased and added nothing
    // leaves no line.
    if (run->erased != 0 || !run->added.empty()) {
        log_line("менеджер аккаунтов игры: паролей стёрто " + std::to_string(run->erased) + ", логинов добавлено " +
                 std::to_string(run->added.size()));
    }
    return std::move(run->unlinked);
}

}  // namespace vy
