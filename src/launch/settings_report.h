#pragma once
// Where every writer of the settings step reports what it could not do. The step never stops on one file, so
// each failure only goes to standard error; but a failure by which a file kept the change from itself (a link
// that leads out of the game folder, something other than a regular file, a file over its bound, the system's
// refusal) is also kept with the setting it serves, so that the command that changed that setting answers it
// rather than a success the files do not carry.

#include "records/error.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vy {

// The setting a file of the settings step serves; `other` for the files no command sets on its own (the
// default WindowsInfo.ini, the User.ini policy).
enum class SettingsPart { performance, language, reshade, other };

// Whether `why` is a file's refusal of what the step asked of it. A file that is not there is none (the step
// creates no file it only edits, and the change waits for the file), nor is a content the step cannot edit.
bool refused_by_its_file(const Error& why);

class SettingsReport {
public:
    // Reports "{label}{why}"; keeps `why` when its file refused it.
    void failed(SettingsPart part, const Error& why, std::string_view label = {});
    // The same, reporting `line` in place of "{label}{why}": for a failure reported in the system's words and
    // answered in the player's.
    void failed_as(SettingsPart part, const Error& why, const std::string& line);
    // The first failure kept for `part`.
    std::optional<Error> failure(SettingsPart part) const;

private:
    std::vector<std::pair<SettingsPart, Error>> kept_;
};

}  // namespace vy
