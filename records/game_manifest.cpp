/*
 * Reads the game manifest and the launcher release from JSON text into their records. Each record
 * has a table tying JSON keys to struct members; its read_value hands that table to
 * json::read_record, and the two deserialize functions start the walk from a parsed document. A
 * read_value answers nullopt on success and a failure text otherwise. The layout and compression
 * texts are turned into enums on the way, and an unfamiliar one falls back to a default instead of
 * failing.
 */
#include "records/game_manifest.h"

#include "records/strict_json.h"

#include <array>
#include <utility>

namespace vy {
namespace {

using json::FieldSpec;
using json::read_member;

// Row order matters: visit_file_entry_field answers a row's index, so "path" is 0 and "class" is
// 4, and moving a row changes those numbers. The member is file_class because class is a C++
// keyword.
constexpr std::array<FieldSpec<FileEntry>, 9> entry_fields{{
    {"path", true, read_member<&FileEntry::path>},
    {"size", true, read_member<&FileEntry::size>},
    {"sha256", true, read_member<&FileEntry::sha256>},
    {"md5", false, read_member<&FileEntry::md5>},
    {"class", false, read_member<&FileEntry::file_class>},
    {"group", false, read_member<&FileEntry::group>},
    {"comp", false, read_member<&FileEntry::comp>},
    {"csize", false, read_member<&FileEntry::csize>},
    {"rehash", false, read_member<&FileEntry::rehash>},
}};

constexpr std::array<FieldSpec<LaunchSpec>, 3> launch_fields{{
    {"exe", true, read_member<&LaunchSpec::exe>},
    {"args", false, read_member<&LaunchSpec::args>},
    {"cwd", false, read_member<&LaunchSpec::cwd>},
}};

// The row index is also the number visit_manifest_field answers, "delete" being 6. A new row
// changes the array size here and, by hand, the "9 elements" text in the Manifest reader.
constexpr std::array<FieldSpec<Manifest>, 9> manifest_fields{{
    {"version", true, read_member<&Manifest::version>},
    {"base_url", true, read_member<&Manifest::base_url>},
    {"base_urls", false, read_member<&Manifest::base_urls>},
    {"layout", false, read_member<&Manifest::layout>},
    {"files", true, read_member<&Manifest::files>},
    {"critical", false, read_member<&Manifest::critical>},
    {"delete", false, read_member<&Manifest::delete_paths>},
    {"launch", true, read_member<&Manifest::launch>},
    {"base_version", false, read_member<&Manifest::base_version>},
}};

constexpr std::array<FieldSpec<LauncherRelease>, 4> release_fields{{
    {"version", true, read_member<&LauncherRelease::version>},
    {"exe_url", true, read_member<&LauncherRelease::exe_url>},
    {"sha256", true, read_member<&LauncherRelease::sha256>},
    {"size", false, read_member<&LauncherRelease::size>},
}};

// Linear search by exact key; the index found is the field number.
template <class R, std::size_t N>
std::optional<std::size_t> field_number(const std::array<FieldSpec<R>, N>& fields, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].name == key) return i;
    }
    return std::nullopt;
}

// Serves both directions, text to layout and back. An enum value without a row here would be read
// and written as "path".
constexpr std::array<std::pair<ManifestLayout, std::string_view>, 4> layout_texts{{
    {ManifestLayout::path, "path"},
    {ManifestLayout::cas, "cas"},
    {ManifestLayout::cas_sharded, "cas-sharded"},
    {ManifestLayout::cas_multi, "cas-multi"},
}};

}  // namespace

ManifestLayout layout_of_text(std::string_view text) {
    for (const auto& [layout, name] : layout_texts) {
        if (name == text) return layout;
    }
    return ManifestLayout::path;
}

std::string_view layout_text(ManifestLayout layout) {
    for (const auto& [known, name] : layout_texts) {
        if (known == layout) return name;
    }
    // Reached only by a value that has no row in the table.
    return "path";
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, ManifestLayout& out) {
    std::string text;
    if (auto failure = json::read_value(doc, n, text)) return failure;
    // Set only after the text was read, so a failure leaves the caller's layout as it was.
    out = layout_of_text(text);
    return std::nullopt;
}

// Optional in the manifest: null reads as a plain file, like a missing key.
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, FileCompression& out) {
    std::optional<std::string> text;
    if (auto failure = json::read_value(doc, n, text)) return failure;
    // An empty optional never equals a text, so null gives none, as do "ZSTD" and "gzip".
    out = text == "zstd" ? FileCompression::zstd : FileCompression::none;
    return std::nullopt;
}

// The two texts name the expected record, alone and with its field count; the count is a literal
// that must follow the size of entry_fields.
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, FileEntry& out) {
    return json::read_record<FileEntry>(doc, n, out, entry_fields,
                                        {"struct FileEntry", "struct FileEntry with 9 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LaunchSpec& out) {
    return json::read_record<LaunchSpec>(doc, n, out, launch_fields,
                                         {"struct LaunchSpec", "struct LaunchSpec with 3 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, Manifest& out) {
    return json::read_record<Manifest>(doc, n, out, manifest_fields,
                                       {"struct Manifest", "struct Manifest with 9 elements"});
}

std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LauncherRelease& out) {
    return json::read_record<LauncherRelease>(doc, n, out, release_fields,
                                              {"struct LauncherRelease", "struct LauncherRelease with 4 elements"});
}

Result<Manifest> deserialize_manifest(std::string_view bytes) { return json::read_root<Manifest>(json::Document::parse(bytes)); }
Result<LauncherRelease> deserialize_launcher_release(std::string_view bytes) {
    return json::read_root<LauncherRelease>(json::Document::parse(bytes));
}

std::optional<std::size_t> visit_manifest_field(std::string_view key) { return field_number(manifest_fields, key); }
std::optional<std::size_t> visit_file_entry_field(std::string_view key) { return field_number(entry_fields, key); }

}  // namespace vy
