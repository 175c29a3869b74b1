#include "src/updates/zstd_unpack.h"

#include "manifest/hashing.h"
#include "platform/file_stream.h"
#include "src/core/error_context.h"

#include <zstd.h>

#include <span>

namespace vy {

struct ZstdWorkspace::Context {
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    ~Context() { ZSTD_freeDCtx(dctx); }
};

ZstdWorkspace::ZstdWorkspace()
    : context_(std::make_unique<Context>()), input_(ZSTD_DStreamInSize()), output_(output_buffer_size) {}

ZstdWorkspace::~ZstdWorkspace() = default;

namespace {

enum class Decoded { complete, too_long };

}  // namespace

Result<std::optional<platform::StreamFile>> unpack_zstd_task(ZstdWorkspace& workspace, const GameFolder& folder,
                                                             platform::StreamFile& packed, std::string_view unpack_temp,
                                                             std::string_view path, std::string_view expected_sha256,
                                                             std::uint64_t size_limit) {
    ZSTD_DCtx* const dctx = workspace.context_->dctx;
    std::vector<char>& input = workspace.input_;
    std::vector<char>& output = workspace.output_;
    auto created =
        path_context(folder.open_temporary(unpack_temp, false), ContextKind::create, folder.path_of(unpack_temp));
    if (!created) return std::move(created).error();
    platform::StreamFile out = std::move(*created);
    auto decoded = [&]() -> Result<Decoded> {
        auto unpack_error = [&](Error cause) {
            return with_context(std::move(cause), context_text(ContextKind::unpack, path));
        };
        if (dctx == nullptr) return Error(context_text(ContextKind::unpack, path));
        if (auto rewound = packed.rewind_for_reading(); !rewound) return unpack_error(std::move(rewound).error());
        // A fresh session with the default parameters, whatever the previous file left.
        ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);

        std::uint64_t written = 0;
        std::size_t frame_left = 0;  // non-zero while a frame is unfinished
        for (;;) {
            auto n = packed.read(std::span<char>(input));
            if (!n) return unpack_error(std::move(n).error());
            if (*n == 0) break;
            ZSTD_inBuffer src{input.data(), *n, 0};
            for (;;) {
                ZSTD_outBuffer dst{output.data(), output.size(), 0};
                const std::size_t consumed_before = src.pos;
                const std::size_t ret = ZSTD_decompressStream(dctx, &dst, &src);
                if (ZSTD_isError(ret)) return unpack_error(Error(ZSTD_getErrorName(ret)));
                // A call that moved nothing (the look after a frame that ended with a full output buffer)
                // only hints at the next frame's header; it says nothing about the frame just finished.
                if (src.pos != consumed_before || dst.pos != 0) frame_left = ret;
                written += dst.pos;
                if (written > size_limit) return Decoded::too_long;
                if (dst.pos > 0) {
                    if (auto w = out.write(std::string_view(output.data(), dst.pos)); !w)
                        return unpack_error(std::move(w).error());
                }
                // More output may wait inside the decoder while the output buffer came back full.
                if (src.pos < src.size || dst.pos == dst.size) continue;
                break;
            }
        }
        if (frame_left != 0) return unpack_error(Error("the compressed data ends inside a frame"));
        return Decoded::complete;
    }();
    // The digest is of the open file, the one that will be placed: its name may be another's by now.
    auto matched = [&]() -> Result<bool> {
        if (!decoded) return std::move(decoded).error();
        if (*decoded == Decoded::too_long) return false;
        if (auto rewound = out.rewind_for_reading(); !rewound) return std::move(rewound).error();
        auto digest = sha256_stream(out);
        if (!digest) return std::move(digest).error();
        return *digest == expected_sha256;
    }();
    if (!matched) return std::move(matched).error();
    if (*matched) return std::optional<platform::StreamFile>(std::move(out));
    (void)folder.discard(out, unpack_temp, platform::Flush::with_batch);
    return std::optional<platform::StreamFile>();
}

}  // namespace vy
