/*
 * Reads, copies and writes the launcher configuration from one table of fields, so the three
 * cannot disagree about keys or order. Input arrives as text or as a parsed tree, becomes a
 * json::Document and is read against the field lists. Output goes the other way: paths are checked
 * for UTF-8 first, then the table is walked and each entry writes its own value. The client slot
 * is small enough to have its own reader list and a handwritten writer.
 */
#include "records/launcher_config.h"

#include "records/json_writer.h"
#include "records/strict_json.h"
#include "records/unicode_text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <ostream>
#include <utility>

namespace vy {
namespace {

using json::FieldSpec;
using json::read_member;

// write_slot below names the same three keys by hand, so a new slot field has to be added in both
// places, in the same order.
constexpr std::array<FieldSpec<ClientSlot>, 3> slot_fields{{
    {"install_dir", true, read_member<&ClientSlot::install_dir>},
    {"manifest_url", true, read_member<&ClientSlot::manifest_url>},
    {"defender_excluded", false, read_member<&ClientSlot::defender_excluded>},
}};

void write_slot(json::Writer& w, const ClientSlot& slot) {
    w.begin_object()
        .field("install_dir", slot.install_dir)
        .field("manifest_url", slot.manifest_url)
        .field("defender_excluded", slot.defender_excluded)
        .end_object();
}

template <class V>
void write_field_value(json::Writer& w, const V& value) {
    w.value(value);
}
// For this map type overload resolution prefers the plain function to the template above, which
// would not compile because Writer::value takes no map. write_member therefore lands here for
// other_clients, and an empty map is written as {}.
void write_field_value(json::Writer& w, const std::map<std::string, ClientSlot>& slots) {
    w.begin_object();
    for (const auto& [id, slot] : slots) {
        w.key(id);
        write_slot(w, slot);
    }
    w.end_object();
}

// The member is a template argument, not a run-time one, so each instantiation is an ordinary
// function whose address fits the function pointers of ConfigField.
template <auto Member>
void copy_member(const LauncherConfig& from, LauncherConfig& to) {
    to.*Member = from.*Member;
}
template <auto Member>
void write_member(json::Writer& w, const LauncherConfig& c) {
    write_field_value(w, c.*Member);
}

// Every field of the configuration once, in declaration order, which is also the order of every written form:
// its key, whether a reader needs it, and how it is read, copied by a save that names it, and written.
struct ConfigField {
    std::string_view name;
    bool required;
    json::Failure (*read)(const json::Document&, const json::Node&, LauncherConfig&);
    void (*copy)(const LauncherConfig& from, LauncherConfig& to);
    void (*write)(json::Writer& w, const LauncherConfig& c);
};
template <auto Member>
constexpr ConfigField config_field(std::string_view name, bool required) {
    return {name, required, read_member<Member>, copy_member<Member>, write_member<Member>};
}

// A member of LauncherConfig missing from this table would be neither read, nor copied by name,
// nor written. The size is deduced from the entries, so adding a line here is enough for all
// three.
constexpr std::array config_table{
    config_field<&LauncherConfig::install_dir>("install_dir", true),
    config_field<&LauncherConfig::manifest_url>("manifest_url", true),
    config_field<&LauncherConfig::api_base>("api_base", true),
    config_field<&LauncherConfig::server_host>("server_host", true),
    config_field<&LauncherConfig::server_port>("server_port", true),
    config_field<&LauncherConfig::concurrency>("concurrency", true),
    config_field<&LauncherConfig::performance>("performance", false),
    config_field<&LauncherConfig::language>("language", false),
    config_field<&LauncherConfig::max_clients>("max_clients", false),
    config_field<&LauncherConfig::defender_excluded>("defender_excluded", false),
    config_field<&LauncherConfig::reshade>("reshade", false),
    config_field<&LauncherConfig::sharpen>("sharpen", false),
    config_field<&LauncherConfig::local_client>("local_client", false),
    config_field<&LauncherConfig::zbt_layer_migrated>("zbt_layer_migrated", false),
    config_field<&LauncherConfig::client>("client", false),
    config_field<&LauncherConfig::other_clients>("other_clients", false),
};

// The table as the field-list reader takes it.
constexpr auto config_fields = [] {
    // Built at compile time from the first three parts of each entry, so the reader's list cannot
    // drift from the table.
    std::array<FieldSpec<LauncherConfig>, config_table.size()> specs{};
    for (std::size_t i = 0; i < config_table.size(); ++i)
        specs[i] = {config_table[i].name, config_table[i].required, config_table[i].read};
    return specs;
}();

const Error invalid_path("path contains invalid UTF-8 characters");

Result<std::string> write_slot_form(const ClientSlot& slot, bool pretty) {
    // Writer::string needs valid UTF-8, and a directory name taken from the system may not be, so
    // the check has to come before any writing.
    if (!text::is_valid_utf8(slot.install_dir)) return invalid_path;
    json::Writer w(pretty);
    write_slot(w, slot);
    return w.take();
}

// The main path and the path of every other client are checked before the writer starts, so a
// failure returns the error and never a half-written text. One bad slot refuses the whole
// configuration.
Result<std::string> write_config_form(const LauncherConfig& c, bool pretty) {
    if (!text::is_valid_utf8(c.install_dir)) return invalid_path;
    for (const auto& [id, slot] : c.other_clients) {
        if (!text::is_valid_utf8(slot.install_dir)) return invalid_path;
    }
    json::Writer w(pretty);
    w.begin_object();
    // The table's order becomes the key order: install_dir comes first and other_clients last,
    // whatever order the input had.
    for (const ConfigField& field : config_table) {
        w.key(field.name);
        field.write(w, c);
    }
    w.end_object();
    return w.take();
}

}  // namespace

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, ClientSlot& out) {
    return json::read_record<ClientSlot>(doc, n, out, slot_fields,
                                         {"struct ClientSlot", "struct ClientSlot with 3 elements"});
}

// The 16 in the text is the number of entries in config_table and has to be changed by hand along
// with it.
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LauncherConfig& out) {
    return json::read_record<LauncherConfig>(doc, n, out, config_fields,
                                             {"struct LauncherConfig", "struct LauncherConfig with 16 elements"});
}

Result<LauncherConfig> deserialize_launcher_config(std::string_view bytes) {
    return json::read_root<LauncherConfig>(json::Document::parse(bytes));
}

// Differs from the text reader above just in how the Document is made; the read that follows is
// the same call.
Result<LauncherConfig> launcher_config_from_value(const nlohmann::json& value) {
    return json::read_root<LauncherConfig>(json::Document::from_value(value));
}

Result<ClientSlot> deserialize_client_slot(std::string_view bytes) {
    return json::read_root<ClientSlot>(json::Document::parse(bytes));
}

Result<ClientSlot> client_slot_from_value(const nlohmann::json& value) {
    return json::read_root<ClientSlot>(json::Document::from_value(value));
}

// The name has to match a key exactly. An unknown name leaves `to` untouched. A field is replaced
// whole: copying "other_clients" puts the map of `from` in place of the one in `to`, without
// merging the slots of the two.
bool copy_config_field(std::string_view name, const LauncherConfig& from, LauncherConfig& to) {
    for (const ConfigField& field : config_table) {
        if (field.name == name) {
            field.copy(from, to);
            return true;
        }
    }
    return false;
}

Result<std::string> serialize_launcher_config(const LauncherConfig& config) { return write_config_form(config, false); }
Result<std::string> serialize_launcher_config_pretty(const LauncherConfig& config) {
    return write_config_form(config, true);
}
void PrintTo(const LauncherConfig& config, std::ostream* out) {
    const auto form = serialize_launcher_config(config);
    *out << (form ? *form : "LauncherConfig with a path that is not UTF-8");
}

Result<std::string> serialize_client_slot(const ClientSlot& slot) { return write_slot_form(slot, false); }
Result<std::string> serialize_client_slot_pretty(const ClientSlot& slot) { return write_slot_form(slot, true); }

}  // namespace vy
