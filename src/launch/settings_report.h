#pragma once
// Where every writer of the settings step reports what it could not do. The step never stops on one file, so
// each failure only goes to standard error; but a file the step was refused (a link that leads out of the
// game folder) is also kept with the setting it serves, so that the command that changed that setting answers
// the refusal rather than a success the files do not carry.

#include "records/error.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vy {

// The setting a file of the settings step serves; `other` for the files no command sets on its own (the
// default WindowsInfo.ini, the User.ini policy).
enum class SettingsPart { performance, language, reshade, other };

class SettingsReport {
public:
    // Reports "{label}{why}"; keeps `why` when it is a refusal.
    void failed(SettingsPart part, const Error& why, std::string_view label = {});
    // The first refusal met for `part`.
    std::optional<Error> refusal(SettingsPart part) const;

private:
    std::vector<std::pair<SettingsPart, Error>> refused_;
};

}  // namespace vy
