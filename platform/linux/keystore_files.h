#pragma once
// Pieces the two key storage providers share: status texts, key names as file names, and the
// all-or-nothing creation of an owner-only key file.

#include "platform/keystore.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vy::platform {

inline constexpr std::uint32_t ecdsa_p256_public_magic = 0x31534345;  // "ECS1"

Error key_error(KeyStoreStatus status, std::string_view message);
Error errno_error(int code);

// Key names become file names: nothing that could leave the folder or hide the file.
bool usable_key_name(std::string_view name);
void put_u32le(std::string& out, std::uint32_t v);

// Writes `bytes` to a fresh owner-only temporary file, then links it under `path`, which must not exist:
// the key file appears whole or not at all, and an existing key is never replaced.
Result<void> create_key_file(const std::filesystem::path& path, std::string_view bytes);
// The key file's bytes; nothing when there is no file. A key file holds a few kilobytes: anything that is no
// regular file, or larger than `key_file_limit`, is a damaged key file; other failures are the system's. A
// cause the player can act on (file_ops.h) is given in their words after the file's path; the failure to read
// is the error's source.
inline constexpr std::uint64_t key_file_limit = 64 * 1024;
Result<std::optional<std::string>> read_key_file(const std::filesystem::path& path);

Result<std::unique_ptr<KeyProvider>> open_tpm_provider(const KeyStoreLocation& location);

}  // namespace vy::platform
