#pragma once
// The signed game client manifest and the signed launcher release description, as read from the CDN.
// The readers judge form only; what the values mean belongs to the update and launch modules, except for the
// two texts that choose how a file is downloaded, which are read once into their enums.

#include "records/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

// How the CDN forms a file's download address (the manifest's `layout`): the texts "path", "cas",
// "cas-sharded" and "cas-multi", compared byte for byte; any other text is the path layout.
enum class ManifestLayout { path, cas, cas_sharded, cas_multi };

// How a file's download is packed (the entry's `comp`): exactly "zstd" is a zstd frame; any other text,
// null or none is a plain file.
enum class FileCompression { none, zstd };

// The layout a `layout` text names, and the text of a layout.
ManifestLayout layout_of_text(std::string_view text);
std::string_view layout_text(ManifestLayout layout);

struct FileEntry {
    std::string path;  // relative to the game folder, "/" between components
    std::uint64_t size = 0;
    std::string sha256;
    std::optional<std::string> md5;
    std::optional<std::string> file_class;  // key "class"
    std::optional<std::string> group;
    FileCompression comp = FileCompression::none;
    std::optional<std::uint64_t> csize;
    bool rehash = false;

    bool operator==(const FileEntry&) const = default;
};

struct LaunchSpec {
    std::string exe;
    std::vector<std::string> args;
    std::optional<std::string> cwd;

    bool operator==(const LaunchSpec&) const = default;
};

struct Manifest {
    std::string version;
    std::string base_url;
    std::vector<std::string> base_urls;
    ManifestLayout layout = ManifestLayout::path;
    std::vector<FileEntry> files;
    std::vector<std::string> critical;
    std::vector<std::string> delete_paths;  // key "delete"; a path ending in "/" names a folder
    LaunchSpec launch;
    std::optional<std::string> base_version;

    bool operator==(const Manifest&) const = default;
};

struct LauncherRelease {
    std::string version;
    std::string exe_url;
    std::string sha256;
    std::uint64_t size = 0;

    bool operator==(const LauncherRelease&) const = default;
};

// The complete bodies of manifest.json and launcher.json.
Result<Manifest> deserialize_manifest(std::string_view bytes);
Result<LauncherRelease> deserialize_launcher_release(std::string_view bytes);

// Field number (0..8) of a key, or nullopt for a key that names no field. Byte-exact, case-sensitive.
std::optional<std::size_t> visit_manifest_field(std::string_view key);
std::optional<std::size_t> visit_file_entry_field(std::string_view key);

namespace json {
class Document;
struct Node;
}
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, ManifestLayout& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, FileCompression& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, FileEntry& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LaunchSpec& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, Manifest& out);
std::optional<std::string> read_value(const json::Document& doc, const json::Node& n, LauncherRelease& out);

}  // namespace vy
