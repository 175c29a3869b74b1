#pragma once
// The game client's encrypted ini container: a UTF-16LE header, 128-byte blocks enciphered by modular
// exponentiation, and a 20-byte tail with a CRC-32. `decode` accepts plain files as they are; `encode` writes
// the container only for a blob that came from one. Pure functions: no state, no file access.

#include "records/error.h"

#include <string>
#include <string_view>

namespace vy::ini {

// The content of one game ini file.
struct IniBlob {
    std::string data;        // the plain text (decrypted and inflated for a container)
    bool encrypted = false;  // the file was a container; `encode` writes one exactly when this is set
};

// The cipher's constants as hexadecimal text: c = m^d mod n on writing, m = c^e mod n on reading.
struct IniCipherKey {
    std::string modulus_hex;            // n, 1024 bits
    std::string decipher_exponent_hex;  // e
    std::string encipher_exponent_hex;  // d
};

// The key this build was configured with (the VYINI_* build settings).
const IniCipherKey& builtin_cipher_key();

// The text whose UTF-16LE form opens every container.
inline constexpr std::string_view container_header_text = "Morvany2Ver413";
inline constexpr std::size_t container_header_size = 28;
inline constexpr std::size_t cipher_block_size = 128;
inline constexpr std::size_t block_payload_capacity = 124;
inline constexpr std::size_t container_tail_size = 20;

// A constant that does not parse as hexadecimal stops the process: only a broken build reaches that.
Result<IniBlob> decode(std::string_view file, const IniCipherKey& key = builtin_cipher_key());
Result<std::string> encode(const IniBlob& blob, const IniCipherKey& key = builtin_cipher_key());

// Two bytes per UTF-16 code unit, low byte first, no byte-order mark.
std::string utf16le(std::string_view text);

}  // namespace vy::ini
