#pragma once
// Keeps the game client's own account list ("system/AccountManager.ini", section [EASYLOGIN], four numbered
// keys per slot: id, pw, server, char) in step with the player's game accounts before a launch: saved
// passwords are emptied (in the live file and in the player-file backup's copy), missing game logins get a free
// slot once, and logins the player no longer owns are reported once. "_launcher/account-sync.json" remembers
// what was added and reported, so a login the player removed is not put back.

#include "records/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// The file's text as UTF-8 and the encoding it came in.
struct AccountManagerText {
    std::string text;
    bool utf16 = false;
};

// UTF-16LE after FF FE (an odd last byte ignored, unpaired surrogates replaced), else UTF-8 with invalid
// sequences replaced; byte-order marks at the start of the text are skipped, however many. Never fails.
AccountManagerText decode_account_manager_text(std::string_view bytes);

// The file in memory: lines without their line ends, and the encoding to write.
struct AccountManagerFile {
    std::vector<std::string> lines;
    bool utf16 = false;
};

// Lines split at LF, trailing CRs dropped, one empty last piece dropped.
AccountManagerFile read_account_manager(std::string_view bytes);
// Lines joined with CR LF and a final CR LF; FF FE and UTF-16LE when `utf16`, else UTF-8 without a mark.
std::string encode_account_manager(const AccountManagerFile& file);

// Line positions [begin, end) of a section's body.
struct LineRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const LineRange&) const = default;
};

// The body of the first [EASYLOGIN] section (letter case ignored): up to the next line that starts a section.
std::optional<LineRange> find_easylogin_section(std::span<const std::string> lines);

// The number of a key made of `prefix` (ASCII case ignored) and a decimal number (an optional "+", digits,
// at most 2^64-1); nothing for any other key.
std::optional<std::uint64_t> parse_numbered_key(std::string_view key, std::string_view prefix);

// Empties every non-empty "pw<n>=" value of the section, keeping the text before "=" as written.
// Gives the number of passwords emptied.
std::size_t clear_saved_passwords(std::vector<std::string>& lines);

// A slot in use: an "id<n>" line with n from 1 to 50 and a non-empty login.
struct AccountSlot {
    std::uint64_t number = 0;
    std::string login;

    bool operator==(const AccountSlot&) const = default;
};

// The next slot in use among `body`, which is advanced past the lines read.
std::optional<AccountSlot> next_account_manager_id(std::span<const std::string>& body);
// Every slot in use in the section, in line order.
std::vector<AccountSlot> account_manager_ids(std::span<const std::string> lines);

// Writes `bytes` to the target with its extension replaced by "ini.tmp", then renames that over the target.
// Errors: "запись <temporary file>" or "замена <target>" over the system's error.
Result<void> write_ini_atomic(const std::filesystem::path& target, std::string_view bytes);

struct AccountSyncResult {
    std::vector<std::string> added;     // as the caller spelled them, in the caller's order
    std::vector<std::string> unlinked;  // as the file spells them, in file order
    std::size_t erased = 0;             // passwords emptied in the backup copy and the live file
};

// One sync run for the game folder. `logins` is the player's game-account logins, or nothing when they are
// unknown (signed out, or the list could not be fetched): then passwords are still emptied, but nothing is
// added or reported. Nothing is read or written when a link leads one of its files out of the game folder.
Result<AccountSyncResult> sync_account_manager(const std::filesystem::path& install_dir,
                                               const std::optional<std::vector<std::string>>& logins);

// The play flow's step: the run's unlinked logins; a failure is logged and gives none.
std::vector<std::string> sync_account_manager_step(const std::filesystem::path& install_dir,
                                                   const std::optional<std::vector<std::string>>& logins);

}  // namespace vy
