/*
 * Finds embedded files by exact path, scanning the table in order, and unpacks their Brotli data.
 */
#include "platform/embedded_files.h"

#include <brotli/decode.h>

namespace vy::platform {

const EmbeddedFile* find_embedded(EmbeddedTable table, std::string_view path) {
    for (const EmbeddedFile& f : table) {
        if (f.path == path) return &f;
    }
    return nullptr;
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
    std::string out(file.original_size, '\0');
    std::size_t out_size = out.size();
    // `out_size` goes in as the buffer's capacity and comes back as the bytes written, so data
    // that unpacks to less than the recorded size is refused too.
    if (BrotliDecoderDecompress(file.size, file.data, &out_size, reinterpret_cast<std::uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != file.original_size) {
        return std::nullopt;
    }
    return out;
}

}  // namespace vy::platform
