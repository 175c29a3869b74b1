/*
 * Reports no policy value on this platform, so callers must accept an empty result.
 */
#include "platform/smart_app_control.h"

namespace vy::platform {

std::optional<PolicyValue> read_sac_policy_value() { return std::nullopt; }

}  // namespace vy::platform
