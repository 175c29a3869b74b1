#pragma once
// SHA-256 digests as the manifest writes them: 64 lower-case hexadecimal digits.

#include "platform/file_stream.h"
#include "records/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vy {

// The size of the one read buffer that `sha256_file` streams a file through.
inline constexpr std::size_t sha256_file_buffer_size = 128 * 1024;

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// Whether `text` is a digest in that form, and nothing else.
bool is_sha256_hex(std::string_view text);

// SHA-256 of the file's content. An error of opening or reading is the system's error, without context:
// callers add theirs.
Result<std::string> sha256_file(const std::filesystem::path& path);
// The same for a file already opened, read from its current position to its end.
Result<std::string> sha256_stream(platform::StreamFile& file);

}  // namespace vy
