#pragma once
// Line-preserving edits of game ini text. The text is bytes; a line ends after LF (a CR before it belongs to
// the line). Names are read from lines decoded as UTF-8 with replacement characters and trimmed of Unicode
// White_Space; every line an edit does not touch is copied byte for byte. Byte-order marks at the start of
// the text are skipped (an edited text keeps one). Section and key names compare
// ASCII-case-insensitively. The readers never fail; the writers refuse names and values that would break a line.

#include "records/error.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vy::ini {

// One setting read from ini text.
struct IniEntry {
    std::string section;
    std::string key;    // trimmed
    std::string value;  // trimmed

    bool operator==(const IniEntry&) const = default;
};

// Only A-Z and a-z fold; every other byte must be equal, and so must the lengths.
bool names_equal(std::string_view a, std::string_view b);

// The lines of `text`, each a slice of it ending with its LF; the last may lack the LF. Joined they give
// the text back; an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// The name between the brackets when the trimmed line is "[...]", untrimmed inside; else nothing.
std::optional<std::string> section_name(std::string_view line);

// The key=value lines under non-empty sections, in text order; comments (";", "#") and lines without "="
// are skipped.
std::vector<IniEntry> parse_entries(std::string_view text);

// True when `s` holds CR, LF or NUL: written into an ini line it would end the line early.
bool has_line_breaking_byte(std::string_view s);

// Refuses a section, key or value that holds CR, LF or NUL. The text names the section and key, never the
// value (it may be private).
Result<void> check_setting_text(std::string_view section, std::string_view key, std::string_view value);

struct SetValueOutcome {
    std::string text;
    bool changed = false;
};

// Sets `key` in `section` to `value`: replaces the first key line of the section, else inserts after the
// section's last header, else appends the section. New lines end with CR LF when the text holds one.
// A section, key or value with CR, LF or NUL is refused: it would add lines the caller did not write.
Result<SetValueOutcome> set_value(std::string_view text, std::string_view section, std::string_view key,
                                  std::string_view value);

struct ApplyEntriesOutcome {
    std::string text;
    std::size_t changed = 0;  // the entries that changed the text
};

// `set_value` for each entry in order, each on the text the earlier ones left. A refused entry refuses all.
Result<ApplyEntriesOutcome> apply_entries(std::string_view text, std::span<const IniEntry> entries);

}  // namespace vy::ini
