#pragma once
// The stored Smart App Control policy state of the machine (the code-integrity policy's state value).
// This system has no Smart App Control: the value is always absent here.

#include <cstdint>
#include <optional>
#include <string>

namespace vy::platform {

// The kinds of stored value the reader tells apart.
enum class PolicyValueType { dword, dword_big_endian, other };

struct PolicyValue {
    PolicyValueType type = PolicyValueType::other;
    std::string bytes;  // the stored bytes as they are
};

// The stored value, or nothing when the key or the value is missing or cannot be read.
std::optional<PolicyValue> read_sac_policy_value();

}  // namespace vy::platform
