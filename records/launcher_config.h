#pragma once
// The launcher's own settings record and the per-client slot, with their four JSON forms: the file reader,
// the command-argument reader, the compact form of command results and the indented file form.
// Values are not checked here; the configuration store validates them.

#include "records/error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vy {

struct ClientSlot {
    std::string install_dir;
    std::string manifest_url;
    bool defender_excluded = false;

    bool operator==(const ClientSlot&) const = default;
};

struct LauncherConfig {
    std::string install_dir;
    std::string manifest_url;
    std::string api_base;
    std::string server_host;
    std::uint16_t server_port = 0;
    std::uint64_t concurrency = 0;
    bool performance = false;
    std::string language = "en";
    std::uint64_t max_clients = 3;
    bool defender_excluded = false;
    bool reshade = true;
    float sharpen = 2.0f;
    bool local_client = false;
    bool zbt_layer_migrated = false;
    std::string client = "110";
    std::map<std::string, ClientSlot> other_clients;  // ascending byte order of the ids

    bool operator==(const LauncherConfig&) const = default;
};

// The bytes of config.json: one value, object or array form, only whitespace around it.
Result<LauncherConfig> deserialize_launcher_config(std::string_view bytes);
// A command argument already parsed as JSON.
Result<LauncherConfig> launcher_config_from_value(const nlohmann::json& value);
Result<ClientSlot> deserialize_client_slot(std::string_view bytes);
Result<ClientSlot> client_slot_from_value(const nlohmann::json& value);

// Copies the field of that JSON key from `from` into `to`; false when no field has that key.
bool copy_config_field(std::string_view name, const LauncherConfig& from, LauncherConfig& to);

// Fail only with "path contains invalid UTF-8 characters" for a path taken from the system.
Result<std::string> serialize_launcher_config(const LauncherConfig& config);
Result<std::string> serialize_launcher_config_pretty(const LauncherConfig& config);
Result<std::string> serialize_client_slot(const ClientSlot& slot);
Result<std::string> serialize_client_slot_pretty(const ClientSlot& slot);

// The compact form, or a note that a path cannot be written, for test failure messages.
void PrintTo(const LauncherConfig& config, std::ostream* out);

namespace json {
class Document;
struct Node;
}  // namespace json
// The field-list readers, for records that nest these.
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, ClientSlot& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LauncherConfig& out);

}  // namespace vy
