#pragma once
// The identity under which the desktop shows the program's notifications (its name, and which program
// they belong to). Here it is a desktop entry named by the identifier in the applications folder.

#include "records/error.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vy::platform {

// Where the identity `identifier` is kept: "<applications folder>/<identifier>.desktop".
std::optional<std::filesystem::path> notification_identity_file(std::string_view identifier);

// Writes (or rewrites) the identity: its display name and the program it points at.
Result<void> register_notification_identity(std::string_view identifier, std::string_view display_name,
                                            const std::filesystem::path& program);

}  // namespace vy::platform
