#pragma once
// Identity values the system keeps about this machine. Each is read afresh; an absent or unreadable value
// is nothing, never an error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vy::platform {

// The installation's machine identifier: the content of `file` (the system's /etc/machine-id by default)
// without its line end, otherwise unchanged (no trimming, no change of case). Nothing when the file
// cannot be read or is not UTF-8 text.
std::optional<std::string> machine_guid(const std::filesystem::path& file = "/etc/machine-id");

// The firmware's system manufacturer and product name (/sys/class/dmi/id/sys_vendor and product_name
// under `dmi_folder`), without their line end. Nothing when absent or not UTF-8 text.
std::optional<std::string> bios_system_manufacturer(const std::filesystem::path& dmi_folder = "/sys/class/dmi/id");
std::optional<std::string> bios_system_product(const std::filesystem::path& dmi_folder = "/sys/class/dmi/id");

// Whose desktop services this layer stands on: "linux" here ("windows" in the build the launcher mirrors).
std::string_view desktop_services();

}  // namespace vy::platform
