#pragma once
// The client's post-processing layer in its `system` folder: `d3d9.dll` (on) or `d3d9.dll.off` (off), its
// settings `ReShade.ini` and the preset `ReShadePreset.ini`. The launcher renames the DLL, fixes a few keys
// of the settings, makes the preset run the sharpening effect and writes its strength. Blocking; no lock of
// its own (the settings step holds the client-files lock, see client_settings.h).
// A file that a link leads out of the game folder is neither read nor written: the writers answer the
// refusal, the readers take the file for absent.

#include "records/error.h"
#include "src/launch/settings_report.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vy {

// Settings step part: does nothing unless the manifest hands ReShade.ini to the launcher (`reshade_owned`);
// failures go to `report` ("apply reshade: {}", "apply sharpen: {}") and never stop the step. Answers
// the failure of switching the layer, for the command that asked for the switch.
std::optional<Error> apply_reshade_settings(const std::filesystem::path& install_dir, bool reshade, float sharpen,
                                            bool reshade_owned, SettingsReport& report);

// Turning on renames the parked DLL back and fixes ReShade.ini (a failure there only reported) and the
// preset's technique; turning off parks the DLL and leaves the ini files alone. Without the DLL in either form
// both succeed and change nothing.
Result<void> apply_reshade(const std::filesystem::path& install_dir, bool enabled);

// Writes the clamped strength into the preset's "[rj_sharpen.fx]" section; no preset, nothing to do.
Result<void> apply_sharpen(const std::filesystem::path& install_dir, float strength);

// Not finite: 2; otherwise limited to 0..4.
float clamp_sharpen(float strength);

// `system/d3d9.dll` is a file: the state of the folder, not the setting.
bool reshade_enabled(const std::filesystem::path& install_dir);

// The first "sharp_strength" of the preset's sharpening section as it stands (unclamped); nothing when the
// preset cannot be read, has no such line, or that line's value is not a number.
std::optional<float> read_sharp_strength(const std::filesystem::path& install_dir);

// Sets `key` to `value` in `section` ("[name]" with brackets; empty for the lines before the first header)
// and answers the whole text. Only the first matching line of the first matching section changes; a missing
// key becomes the section's last line, a missing section is appended. Line ends come out as LF.
std::string ini_upsert(std::string_view text, std::string_view section, std::string_view key, std::string_view value);

}  // namespace vy
