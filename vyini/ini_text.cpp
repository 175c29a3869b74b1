#include "vyini/ini_text.h"

#include "records/unicode_text.h"

namespace vy::ini {
namespace {


// The line as names are read from it: lossy UTF-8, trimmed.
std::string readable(std::string_view line) { return text::trim_white_space(text::from_utf8_lossy(line)); }

bool is_comment_or_blank(std::string_view trimmed) {
    return trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';';
}

}  // namespace

bool has_line_breaking_byte(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

Result<void> check_setting_text(std::string_view section, std::string_view key, std::string_view value) {
    if (has_line_breaking_byte(section)) return Error("в имени секции недопустимый символ (CR, LF или NUL)");
    if (has_line_breaking_byte(key)) return Error("в имени ключа недопустимый символ (CR, LF или NUL)");
    // The value itself may be private (a login); only the names appear in the text.
    if (has_line_breaking_byte(value)) {
        return Error("в значении " + std::string(key) + " секции " + std::string(section) +
                     " недопустимый символ (CR, LF или NUL)");
    }
    return ok();
}

bool names_equal(std::string_view a, std::string_view b) { return text::ascii_iequals(a, b); }

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::size_t length = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

std::optional<std::string> section_name(std::string_view line) {
    const std::string trimmed = readable(line);
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return std::nullopt;
    return trimmed.substr(1, trimmed.size() - 2);
}

std::vector<IniEntry> parse_entries(std::string_view text) {
    std::vector<IniEntry> entries;
    std::string section;
    for (std::string_view line : split_lines(text::skip_byte_order_marks(text))) {
        if (auto name = section_name(line)) {
            section = std::move(*name);
            continue;
        }
        if (section.empty()) continue;
        const std::string trimmed = readable(line);
        const std::size_t eq = trimmed.find('=');
        if (is_comment_or_blank(trimmed) || eq == std::string::npos) continue;
        entries.push_back({section, text::trim_white_space(std::string_view(trimmed).substr(0, eq)),
                           text::trim_white_space(std::string_view(trimmed).substr(eq + 1))});
    }
    return entries;
}

namespace {

Result<SetValueOutcome> set_value_unmarked(std::string_view text, std::string_view section, std::string_view key,
                                           std::string_view value) {
    if (auto checked = check_setting_text(section, key, value); !checked) return std::move(checked).error();

    const std::string_view line_end = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    const std::vector<std::string_view> lines = split_lines(text);

    bool in_section = false;  // the current section is `section`; nothing before the first header is
    std::optional<std::size_t> header_at;
    std::optional<std::size_t> key_at;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = section_name(lines[i])) {
            in_section = names_equal(*name, section);
            if (in_section) header_at = i;  // the last matching header is where a new key goes
            continue;
        }
        if (!in_section || key_at) continue;
        const std::string trimmed = readable(lines[i]);
        const std::size_t eq = trimmed.find('=');
        if (is_comment_or_blank(trimmed) || eq == std::string::npos) continue;
        if (names_equal(text::trim_white_space(std::string_view(trimmed).substr(0, eq)), key)) key_at = i;
    }

    std::string new_line;
    new_line.append(key).append("=").append(value);

    std::string out;
    out.reserve(text.size() + new_line.size() + section.size() + 6);
    if (key_at) {
        const std::string_view old_line = lines[*key_at];
        if (readable(old_line) == new_line) return SetValueOutcome{std::string(text), false};
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i != *key_at) {
                out.append(lines[i]);
                continue;
            }
            out.append(new_line);
            if (old_line.ends_with('\n')) out.append(line_end);
        }
        return SetValueOutcome{std::move(out), true};
    }
    if (header_at) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out.append(lines[i]);
            if (i != *header_at) continue;
            if (!lines[i].ends_with('\n')) out.append(line_end);
            out.append(new_line).append(line_end);
        }
        return SetValueOutcome{std::move(out), true};
    }
    out.append(text);
    if (!text.empty() && text.back() != '\n') out.append(line_end);
    out.append("[").append(section).append("]").append(line_end);
    out.append(new_line).append(line_end);
    return SetValueOutcome{std::move(out), true};
}

}  // namespace

Result<SetValueOutcome> set_value(std::string_view text, std::string_view section, std::string_view key,
                                  std::string_view value) {
    // Marks before the first header would hide it; an edited text keeps one mark where it had any.
    const std::string_view body = text::skip_byte_order_marks(text);
    auto outcome = set_value_unmarked(body, section, key, value);
    if (!outcome || body.size() == text.size()) return outcome;
    if (!outcome->changed) return SetValueOutcome{std::string(text), false};
    outcome->text.insert(0, text::utf8_byte_order_mark);
    return outcome;
}

Result<ApplyEntriesOutcome> apply_entries(std::string_view text, std::span<const IniEntry> entries) {
    ApplyEntriesOutcome outcome{std::string(text), 0};
    for (const IniEntry& entry : entries) {
        auto step = set_value(outcome.text, entry.section, entry.key, entry.value);
        if (!step) return std::move(step).error();
        if (step->changed) {
            outcome.text = std::move(step->text);
            ++outcome.changed;
        }
    }
    return outcome;
}

}  // namespace vy::ini
