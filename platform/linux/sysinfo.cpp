#include "platform/sysinfo.h"

#include "platform/file_ops.h"
#include "records/unicode_text.h"

namespace vy::platform {
namespace {

// These files end their single value with a line feed; it belongs to the file, not to the value.
std::optional<std::string> value_file(const std::filesystem::path& file) {
    auto content = read_file(file);
    if (!content) return std::nullopt;
    std::string v = std::move(*content);
    if (v.ends_with('\n')) v.pop_back();
    if (!text::is_valid_utf8(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::string> machine_guid(const std::filesystem::path& file) { return value_file(file); }

std::optional<std::string> bios_system_manufacturer(const std::filesystem::path& dmi_folder) {
    return value_file(dmi_folder / "sys_vendor");
}

std::optional<std::string> bios_system_product(const std::filesystem::path& dmi_folder) {
    return value_file(dmi_folder / "product_name");
}

std::string_view desktop_services() { return "linux"; }

}  // namespace vy::platform
