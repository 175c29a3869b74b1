#pragma once
// Unpacking of a downloaded zstd temporary into its unpack temporary, checked against the entry's SHA-256.
// One workspace per download worker: its decompression context and buffers are reused file after file, so
// memory stays a fixed amount per worker whatever the files' sizes.

#include "manifest/game_folder.h"
#include "platform/file_stream.h"
#include "records/error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vy {

class ZstdWorkspace {
public:
    // Bytes of unpacked output handed to the file at a time.
    static constexpr std::size_t output_buffer_size = 8 * 1024;

    ZstdWorkspace();
    ~ZstdWorkspace();
    ZstdWorkspace(const ZstdWorkspace&) = delete;
    ZstdWorkspace& operator=(const ZstdWorkspace&) = delete;

private:
    friend Result<std::optional<platform::StreamFile>> unpack_zstd_task(ZstdWorkspace&, const GameFolder&,
                                                                        platform::StreamFile&, std::string_view,
                                                                        std::string_view, std::string_view,
                                                                        std::uint64_t);
    struct Context;
    std::unique_ptr<Context> context_;
    std::vector<char> input_;
    std::vector<char> output_;
};

// Decodes every frame of `packed` (the download's open temporary, read from its start) into `unpack_temp`
// (created anew in `folder`) with the library's default parameters, so frames needing a window above 2^27 bytes
// are refused, then hashes the unpacked file as it is open. Gives that open file, to be placed, when its digest
// equals `expected_sha256` byte for byte, and none (the unpack temporary removed) when it does not; output growing
// past `size_limit` stops at once and counts as a mismatch. `path` is the entry's manifest path, for the error
// texts.
Result<std::optional<platform::StreamFile>> unpack_zstd_task(ZstdWorkspace& workspace, const GameFolder& folder,
                                                             platform::StreamFile& packed, std::string_view unpack_temp,
                                                             std::string_view path, std::string_view expected_sha256,
                                                             std::uint64_t size_limit);

}  // namespace vy
