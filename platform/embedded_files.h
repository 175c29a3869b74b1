#pragma once
// The front end's files compiled into the program: brotli-compressed, keyed by their path.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vy::platform {

struct EmbeddedFile {
    std::string_view path;        // "/index.html", "/assets/index-AbCd1234.js"
    const unsigned char* data;    // brotli stream
    std::size_t size;             // compressed size
    std::size_t original_size;
};

using EmbeddedTable = std::span<const EmbeddedFile>;

const EmbeddedFile* find_embedded(EmbeddedTable table, std::string_view path);
// The file's plain bytes; nothing when the stream is damaged.
std::optional<std::string> decompress(const EmbeddedFile& file);

}  // namespace vy::platform
