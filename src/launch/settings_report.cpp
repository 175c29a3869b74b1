#include "src/launch/settings_report.h"

#include "manifest/safe_path.h"
#include "src/core/chore_report.h"

#include <string>

namespace vy {

void SettingsReport::failed(SettingsPart part, const Error& why, std::string_view label) {
    report_chore(std::string(label) + why.display());
    if (is_link_out_of_game_folder(why)) refused_.emplace_back(part, why);
}

std::optional<Error> SettingsReport::refusal(SettingsPart part) const {
    for (const auto& [served, why] : refused_)
        if (served == part) return why;
    return std::nullopt;
}

}  // namespace vy
