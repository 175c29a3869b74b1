#pragma once
// What the launcher knows of the PC's device key, whether the session is bound to the PC, and what the
// site says about the device. Only an unusable device key fails it; the site's part is best effort.

#include "records/command_results.h"
#include "records/error.h"
#include "src/identity/session_parts.h"

namespace vy {

Result<DeviceStatus> device_status(SessionParts parts);

}  // namespace vy
