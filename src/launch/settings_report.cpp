#include "src/launch/settings_report.h"

#include "platform/file_ops.h"
#include "src/core/chore_report.h"

#include <cerrno>

namespace vy {

bool refused_by_its_file(const Error& why) {
    if (why.kind() == ErrorKind::leads_out || platform::refused_for_its_kind(why)) return true;
    return why.os_code() != 0 && why.os_code() != ENOENT;
}

void SettingsReport::failed(SettingsPart part, const Error& why, std::string_view label) {
    failed_as(part, why, std::string(label) + why.display());
}

void SettingsReport::failed_as(SettingsPart part, const Error& why, const std::string& line) {
    report_chore(line);
    if (refused_by_its_file(why)) kept_.emplace_back(part, why);
}

std::optional<Error> SettingsReport::failure(SettingsPart part) const {
    for (const auto& [served, why] : kept_)
        if (served == part) return why;
    return std::nullopt;
}

}  // namespace vy
