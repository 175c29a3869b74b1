#include "src/launch/reshade.h"

#include "manifest/game_folder.h"
#include "manifest/launcher_names.h"
#include "manifest/safe_path.h"
#include "records/unicode_text.h"
#include "src/core/error_context.h"
#include "vyini/ini_text.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <system_error>
#include <vector>

namespace vy {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view sharpen_section = "[rj_sharpen.fx]";
constexpr std::string_view sharpen_key = "sharp_strength";

constexpr std::string_view dll_name = "system/d3d9.dll";
constexpr std::string_view parked_dll_name = "system/d3d9.dll.off";
constexpr std::string_view settings_name = launcher_names::reshade_settings;
constexpr std::string_view preset_name = launcher_names::reshade_preset;

// An ini file of the layer and the temporary name it is rewritten through.
Result<ReplacedFile> replaced_ini(const fs::path& install_dir, std::string_view name) {
    return ReplacedFile::open(install_dir, std::string(name));
}

// The lines without their line ends: an LF ends a line and takes a CR just before it along; a last line
// without LF keeps whatever it ends with.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines = ini::split_lines(text);
    for (std::string_view& line : lines) {
        if (!line.ends_with('\n')) continue;
        line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    return lines;
}

template <class Line>
std::string join_lines(const std::vector<Line>& lines, bool final_line_feed) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    if (final_line_feed) out += '\n';
    return out;
}

bool is_header(std::string_view line) { return text::trim_white_space(line).starts_with('['); }

bool header_is(std::string_view line, std::string_view header) {
    return ini::names_equal(text::trim_white_space(line), header);
}

// A line with an "=" whose trimmed text before the first "=" is `key`.
bool has_key(std::string_view line, std::string_view key) {
    const std::size_t eq = line.find('=');
    return eq != std::string_view::npos && ini::names_equal(text::trim_white_space(line.substr(0, eq)), key);
}

// Drops the "Docking" and "Window" lines of the overlay section: they pin the overlay's windows to one
// screen layout.
std::string drop_overlay_layout(std::string_view text) {
    std::vector<std::string_view> kept;
    bool in_overlay = false;
    for (std::string_view line : text_lines(text)) {
        if (is_header(line)) {
            in_overlay = header_is(line, "[OVERLAY]");
        } else if (in_overlay && (has_key(line, "Docking") || has_key(line, "Window"))) {
            continue;
        }
        kept.push_back(line);
    }
    return join_lines(kept, text.ends_with('\n'));
}

std::string upsert_unmarked(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value) {
    std::string key_line(key);
    key_line += '=';
    key_line += value;

    std::vector<std::string> out;
    bool in_target = section.empty();
    bool done = false;
    bool target_seen = false;
    for (std::string_view line : text_lines(text)) {
        if (is_header(line)) {
            if (in_target && !done) {
                out.push_back(key_line);
                done = true;
            }
            in_target = !section.empty() && header_is(line, section);
            target_seen = target_seen || in_target;
            out.emplace_back(line);
        } else if (in_target && !done && has_key(line, key)) {
            out.push_back(key_line);
            done = true;
        } else {
            out.emplace_back(line);
        }
    }
    if (!done) {
        if (!target_seen && !section.empty()) out.emplace_back(section);
        out.push_back(key_line);
    }
    return join_lines(out, text.ends_with('\n'));
}

// Marks before the first header would hide it: `edit` sees the text without them, and an edited text keeps
// one mark where it had any.
std::string edit_unmarked(std::string_view text, const std::function<std::string(std::string_view)>& edit) {
    const std::string_view body = text::skip_byte_order_marks(text);
    std::string out = edit(body);
    if (body.size() != text.size()) out.insert(0, text::utf8_byte_order_mark);
    return out;
}

std::string fixed_unmarked_settings(std::string_view text) {
    std::string out = upsert_unmarked(text, "[INPUT]", "KeyOverlay", "0,0,0,0");
    out = upsert_unmarked(out, "[GENERAL]", "IntermediateCachePath", "%TEMP%\\ReShade");
    out = drop_overlay_layout(out);
    out = upsert_unmarked(out, "[INPUT]", "KeyScreenshot", "0,0,0,0");
    out = upsert_unmarked(out, "[SCREENSHOT]", "SavePath", "..\\Screenshot");
    return upsert_unmarked(out, "[GENERAL]", "PerformanceMode", "1");
}

std::string fixed_settings(std::string_view text) { return edit_unmarked(text, fixed_unmarked_settings); }

Result<std::string> read_text(const GameFolder& folder, std::string_view name) {
    auto bytes = folder.read(name, client_file_limit);
    if (!bytes) return std::move(bytes).error();
    if (!text::is_valid_utf8(*bytes)) return Error("содержимое не в UTF-8");
    return std::move(*bytes);
}

// ReShade.ini is fixed only when it exists and reads as text; a file that refuses the read or the write is
// reported, not returned.
void fix_settings_file(const fs::path& install_dir, SettingsReport& report) {
    const auto file = replaced_ini(install_dir, settings_name);
    if (!file) {
        report.failed(SettingsPart::reshade, file.error());
        return;
    }
    auto text = read_text(file->folder(), settings_name);
    if (!text) {
        if (refused_by_its_file(text.error()))
            report.failed(SettingsPart::reshade,
                          with_context(std::move(text).error(), context_text(ContextKind::read, file->target())));
        return;
    }
    const std::string fixed = fixed_settings(*text);
    if (fixed == *text) return;
    if (auto written = file->replace(fixed); !written) {
        const bool refused = is_link_out_of_game_folder(written.error());
        report.failed_as(SettingsPart::reshade,
                         with_context(written.error(), context_text(ContextKind::write, file->target())),
                         (refused ? "" : "ReShade.ini: ") + written.error().display());
    }
}

// Rewrites the preset in place when `edit` changes it; no preset, nothing to do.
Result<void> edit_preset(const fs::path& install_dir, const std::function<std::string(std::string_view)>& edit) {
    const auto file = replaced_ini(install_dir, preset_name);
    if (!file) return file.error();
    const fs::path path = file->target();
    // A preset of another kind is read, and refused by its kind: it is no preset the change could skip.
    auto present = path_context(file->folder().is_present(preset_name), ContextKind::read, path);
    if (!present) return std::move(present).error();
    if (!*present) return ok();
    auto text = path_context(read_text(file->folder(), preset_name), ContextKind::read, path);
    if (!text) return std::move(text).error();
    const std::string edited = edit(*text);
    if (edited == *text) return ok();
    return path_context(file->replace(edited), ContextKind::write, path);
}

// The layer's DLL switched by renaming it to or from its parked name.
Result<void> switch_dll(const fs::path& install_dir, bool on, SettingsReport& report) {
    auto folder = open_game_folder(install_dir);
    if (!folder) return std::move(folder).error();
    const auto dll = folder->is_file(dll_name);
    if (!dll) return dll.error();
    if (on) {
        if (!*dll) {
            const auto parked = folder->is_file(parked_dll_name);
            if (!parked) return parked.error();
            if (*parked) {
                if (auto renamed = path_context(folder->rename(parked_dll_name, dll_name), ContextKind::reshade_on,
                                                folder->path_of(dll_name));
                    !renamed)
                    return renamed;
            } else {
                return ok();  // not installed in this client
            }
        }
        fix_settings_file(install_dir, report);
        return edit_preset(install_dir, [](std::string_view text) {
            return ini_upsert(text, "", "Techniques", "rj_sharpen@rj_sharpen.fx");
        });
    }
    if (!*dll) return ok();
    // An older parked copy goes first; the rename decides.
    if (folder->info(parked_dll_name, false)) (void)folder->remove(parked_dll_name);
    return path_context(folder->rename(dll_name, parked_dll_name), ContextKind::reshade_off,
                        folder->path_of(parked_dll_name));
}

// A number beyond the float range reads as the standard reading rounds it: an infinity, or zero.
float out_of_range_value(std::string_view s) {
    const bool negative = s.starts_with('-');
    const std::size_t e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    const float magnitude = tiny ? 0.0f : INFINITY;
    return negative ? -magnitude : magnitude;
}

// The standard decimal form of a 32-bit float: an optional sign, digits with an optional point and exponent,
// or "inf", "infinity", "nan" in any case; the whole text must be the number.
std::optional<float> parse_float(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.find('(') != std::string_view::npos) return std::nullopt;
    const char* const last = s.data() + s.size();
    float value = 0;
    const auto [end, ec] = std::from_chars(s.data(), last, value);
    if (end != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return out_of_range_value(s);
    if (ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

std::string ini_upsert(std::string_view text, std::string_view section, std::string_view key, std::string_view value) {
    return edit_unmarked(text, [&](std::string_view body) { return upsert_unmarked(body, section, key, value); });
}

float clamp_sharpen(float strength) {
    if (!std::isfinite(strength)) return 2.0f;
    return std::fmin(std::fmax(strength, 0.0f), 4.0f);
}

Result<void> apply_reshade(const fs::path& install_dir, bool enabled) {
    SettingsReport report;
    return switch_dll(install_dir, enabled, report);
}

Result<void> apply_sharpen(const fs::path& install_dir, float strength) {
    // Locale-free: the game reads a point whatever the player's locale.
    char buffer[32];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, clamp_sharpen(strength), std::chars_format::fixed, 6);
    const std::string value(buffer, written.ptr);
    return edit_preset(install_dir,
                       [&](std::string_view text) { return ini_upsert(text, sharpen_section, sharpen_key, value); });
}

std::optional<Error> apply_reshade_settings(const fs::path& install_dir, bool reshade, float sharpen,
                                            bool reshade_owned, SettingsReport& report) {
    if (!reshade_owned) return std::nullopt;
    std::optional<Error> switched;
    if (auto applied = switch_dll(install_dir, reshade, report); !applied) {
        report.failed(SettingsPart::reshade, applied.error(), "apply reshade: ");
        switched = std::move(applied).error();
    }
    if (!reshade) return switched;
    if (auto applied = apply_sharpen(install_dir, sharpen); !applied)
        report.failed(SettingsPart::reshade, applied.error(), "apply sharpen: ");
    return switched;
}

bool reshade_enabled(const fs::path& install_dir) { return file_present(install_dir, dll_name); }

std::optional<float> read_sharp_strength(const fs::path& install_dir) {
    auto folder = GameFolder::open(install_dir);
    if (!folder) return std::nullopt;
    auto text = read_text(*folder, preset_name);
    if (!text) return std::nullopt;
    bool in_section = false;
    for (std::string_view line : text_lines(text::skip_byte_order_marks(*text))) {
        if (is_header(line)) {
            in_section = header_is(line, sharpen_section);
        } else if (in_section && has_key(line, sharpen_key)) {
            return parse_float(text::trim_white_space(line.substr(line.find('=') + 1)));
        }
    }
    return std::nullopt;
}

}  // namespace vy
