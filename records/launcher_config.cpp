#include "records/launcher_config.h"

#include "records/json_writer.h"
#include "records/strict_json.h"
#include "records/unicode_text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace vy {
namespace {

using json::FieldSpec;
using json::read_member;

constexpr std::array<FieldSpec<ClientSlot>, 3> slot_fields{{
    {"install_dir", true, read_member<&ClientSlot::install_dir>},
    {"manifest_url", true, read_member<&ClientSlot::manifest_url>},
    {"defender_excluded", false, read_member<&ClientSlot::defender_excluded>},
}};

constexpr std::array<FieldSpec<LauncherConfig>, 16> config_fields{{
    {"install_dir", true, read_member<&LauncherConfig::install_dir>},
    {"manifest_url", true, read_member<&LauncherConfig::manifest_url>},
    {"api_base", true, read_member<&LauncherConfig::api_base>},
    {"server_host", true, read_member<&LauncherConfig::server_host>},
    {"server_port", true, read_member<&LauncherConfig::server_port>},
    {"concurrency", true, read_member<&LauncherConfig::concurrency>},
    {"performance", false, read_member<&LauncherConfig::performance>},
    {"language", false, read_member<&LauncherConfig::language>},
    {"max_clients", false, read_member<&LauncherConfig::max_clients>},
    {"defender_excluded", false, read_member<&LauncherConfig::defender_excluded>},
    {"reshade", false, read_member<&LauncherConfig::reshade>},
    {"sharpen", false, read_member<&LauncherConfig::sharpen>},
    {"local_client", false, read_member<&LauncherConfig::local_client>},
    {"zbt_layer_migrated", false, read_member<&LauncherConfig::zbt_layer_migrated>},
    {"client", false, read_member<&LauncherConfig::client>},
    {"other_clients", false, read_member<&LauncherConfig::other_clients>},
}};

// Copies one field of a record into another, for a save that changes only some fields.
using FieldCopy = void (*)(const LauncherConfig& from, LauncherConfig& to);
template <auto Member>
void copy_member(const LauncherConfig& from, LauncherConfig& to) {
    to.*Member = from.*Member;
}

constexpr std::array<std::pair<std::string_view, FieldCopy>, 16> config_copies{{
    {"install_dir", copy_member<&LauncherConfig::install_dir>},
    {"manifest_url", copy_member<&LauncherConfig::manifest_url>},
    {"api_base", copy_member<&LauncherConfig::api_base>},
    {"server_host", copy_member<&LauncherConfig::server_host>},
    {"server_port", copy_member<&LauncherConfig::server_port>},
    {"concurrency", copy_member<&LauncherConfig::concurrency>},
    {"performance", copy_member<&LauncherConfig::performance>},
    {"language", copy_member<&LauncherConfig::language>},
    {"max_clients", copy_member<&LauncherConfig::max_clients>},
    {"defender_excluded", copy_member<&LauncherConfig::defender_excluded>},
    {"reshade", copy_member<&LauncherConfig::reshade>},
    {"sharpen", copy_member<&LauncherConfig::sharpen>},
    {"local_client", copy_member<&LauncherConfig::local_client>},
    {"zbt_layer_migrated", copy_member<&LauncherConfig::zbt_layer_migrated>},
    {"client", copy_member<&LauncherConfig::client>},
    {"other_clients", copy_member<&LauncherConfig::other_clients>},
}};

const Error invalid_path("path contains invalid UTF-8 characters");

void write_slot(json::Writer& w, const ClientSlot& slot) {
    w.begin_object()
        .field("install_dir", slot.install_dir)
        .field("manifest_url", slot.manifest_url)
        .field("defender_excluded", slot.defender_excluded)
        .end_object();
}

Result<std::string> write_slot_form(const ClientSlot& slot, bool pretty) {
    if (!text::is_valid_utf8(slot.install_dir)) return invalid_path;
    json::Writer w(pretty);
    write_slot(w, slot);
    return w.take();
}

Result<std::string> write_config_form(const LauncherConfig& c, bool pretty) {
    if (!text::is_valid_utf8(c.install_dir)) return invalid_path;
    for (const auto& [id, slot] : c.other_clients) {
        if (!text::is_valid_utf8(slot.install_dir)) return invalid_path;
    }
    json::Writer w(pretty);
    w.begin_object()
        .field("install_dir", c.install_dir)
        .field("manifest_url", c.manifest_url)
        .field("api_base", c.api_base)
        .field("server_host", c.server_host)
        .field("server_port", c.server_port)
        .field("concurrency", c.concurrency)
        .field("performance", c.performance)
        .field("language", c.language)
        .field("max_clients", c.max_clients)
        .field("defender_excluded", c.defender_excluded)
        .field("reshade", c.reshade)
        .field("sharpen", c.sharpen)
        .field("local_client", c.local_client)
        .field("zbt_layer_migrated", c.zbt_layer_migrated)
        .field("client", c.client);
    w.key("other_clients").begin_object();
    for (const auto& [id, slot] : c.other_clients) {
        w.key(id);
        write_slot(w, slot);
    }
    w.end_object().end_object();
    return w.take();
}

}  // namespace

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, ClientSlot& out) {
    return json::read_record<ClientSlot>(doc, n, out, slot_fields,
                                         {"struct ClientSlot", "struct ClientSlot with 3 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LauncherConfig& out) {
    return json::read_record<LauncherConfig>(doc, n, out, config_fields,
                                             {"struct LauncherConfig", "struct LauncherConfig with 16 elements"});
}

Result<LauncherConfig> deserialize_launcher_config(std::string_view bytes) {
    return json::read_root<LauncherConfig>(json::Document::parse(bytes));
}

Result<LauncherConfig> launcher_config_from_value(const nlohmann::json& value) {
    return json::read_root<LauncherConfig>(json::Document::from_value(value));
}

Result<ClientSlot> deserialize_client_slot(std::string_view bytes) {
    return json::read_root<ClientSlot>(json::Document::parse(bytes));
}

Result<ClientSlot> client_slot_from_value(const nlohmann::json& value) {
    return json::read_root<ClientSlot>(json::Document::from_value(value));
}

bool copy_config_field(std::string_view name, const LauncherConfig& from, LauncherConfig& to) {
    for (const auto& [field, copy] : config_copies) {
        if (field == name) {
            copy(from, to);
            return true;
        }
    }
    return false;
}

Result<std::string> serialize_launcher_config(const LauncherConfig& config) { return write_config_form(config, false); }
Result<std::string> serialize_launcher_config_pretty(const LauncherConfig& config) {
    return write_config_form(config, true);
}
Result<std::string> serialize_client_slot(const ClientSlot& slot) { return write_slot_form(slot, false); }
Result<std::string> serialize_client_slot_pretty(const ClientSlot& slot) { return write_slot_form(slot, true); }

}  // namespace vy
