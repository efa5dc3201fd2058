// The colour back end's tile buffers: two tiled-compressed buffers of two
// planes (luma, then chroma at half width), shared by every channel that
// asks, with the host's memory cache for their lines (stream 1).
//
// The first request lays them for its frame; a later one asking more than
// they hold is refused rather than handed buffers the back end would write
// past. They go when the last channel using them lets go.
#include <math.h>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kTileBuffers = 2, kTileAlignment = 512, kTileBlock = 32;
constexpr uint32_t kTileRecordKind = 2;
constexpr uint32_t kMaxTileSide = 16384;

uint64_t align(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
uint64_t ceilDiv(uint64_t v, uint64_t d) { return (v + d - 1) / d; }
// 0 for 1 and less, else the bits of n - 1.
uint32_t log2up(uint64_t n) {
    uint32_t bits = 0;
    for (uint64_t v = n > 1 ? n - 1 : 0; v; v >>= 1) ++bits;
    return bits;
}
bool halfHeightChroma(int format) { return format == 0 || format == 18 || format == 19; }

struct sTilePlane {
    unsigned long stride, data, header, width, height;
    unsigned long size() const { return data + header; }
};

}  // namespace

int CImageFlowRidez::RequestClrBeTileBuffers(uint64_t ch, uint32_t width, uint32_t height, uint32_t tileArg,
                                             int format) {
    auto* pool = static_cast<CBufferPoolDiscrete*>(descrCommon ? mCommon[kPoolClrBeTile] : nullptr);
    auto* sc = CSystemConfigurator::instance;
    if (!pool || !sc || ch >= mChannels) return -1;
    if (width == 0 || height == 0 || width > kMaxTileSide || height > kMaxTileSide) {
        CLogger::Print("%s: colour back-end tiles of %ux%u refused\n", Name(), width, height);
        return -1;
    }
    mClrBeTileUsers |= 1ull << ch;
    const bool rev3 = ChipRevGet() >= 3;
    const uint64_t lines =
        rev3 && mAlgoControl ? align(mAlgoControl->MaxInputTileLinesGet(ch, tileArg), kTileBlock) : 0;
    const uint32_t v = halfHeightChroma(format) ? 1 : 0;
    sTilePlane p[2];
    p[0].stride = sc->ClrBeTileBufferStrideGet(width, static_cast<uint32_t>(format), false);
    p[0].data = align(p[0].stride * (rev3 ? lines / kTileBlock : ceilDiv(height, kTileBlock)), kTileAlignment);
    p[0].header = 32ul << (log2up(ceilDiv(width, kTileBlock)) + log2up(ceilDiv(height, kTileBlock)));
    p[0].width = align(width, 32);
    p[0].height = align(height, 32);
    p[1].width = align(width / 2, 16);
    p[1].height = align(height >> v, 16);
    p[1].stride = sc->ClrBeTileBufferStrideGet(width, static_cast<uint32_t>(format), true);
    p[1].data = rev3 ? align(p[0].stride * ceilDiv(lines >> v, kTileBlock), kTileAlignment)
                     : align(p[1].stride * p[1].height / 16, kTileAlignment);
    p[1].header = 8ul << (log2up(p[1].width / 16) + log2up(p[1].height / 16));
    sFlowCommonDescrRidez& d = *descrCommon;
    if (d.tileCount && (p[0].size() > d.tilePlane[0] || p[1].size() > d.tilePlane[1])) {
        CLogger::Print("%s: channel %llu asks %lu+%lu-byte colour back-end tiles, the buffers hold %lu+%lu: refused\n",
                       Name(), static_cast<unsigned long long>(ch), p[0].size(), p[1].size(), d.tilePlane[0],
                       d.tilePlane[1]);
        return -1;
    }
    if (d.tileCount == 0) {
        const unsigned long sizes[2] = {p[0].size(), p[1].size()}, strides[2] = {p[0].stride, p[1].stride};
        const unsigned long alignments[2] = {kTileAlignment, kTileAlignment};
        CBufferPool::sCompressBufferConfig records[2];
        for (int i = 0; i < 2; ++i)
            records[i] = {
                {0, p[i].stride, p[i].data, p[i].data, p[i].header, p[i].width, p[i].height, 0}, kTileRecordKind, 0};
        pool->Configure(2, sizes, alignments, strides, records);
        d.tilePlane[0] = sizes[0];
        d.tilePlane[1] = sizes[1];
    }
    int result = 0;
    const unsigned long sizes[2] = {d.tilePlane[0], d.tilePlane[1]}, alignments[2] = {kTileAlignment, kTileAlignment};
    const unsigned long bytes = CBufferPoolDiscrete::BufferSizeGet(2, sizes, alignments);
    while (d.tileCount < kTileBuffers) {
        void* b = sharedMemory.malloc(bytes, FlowTag("TILE"), this, 0);
        if (!b) {
            CLogger::Print("Shared Malloc failed for ClrBe Tile buf: mallocSize=%ld, %dth buffer\n",
                           static_cast<long>(bytes), static_cast<int>(d.tileCount));
            result = -1;
            break;
        }
        d.tileBuffer[d.tileCount++] = b;
        pool->Add(b, 0);
    }
    MCacheReserve(eCIspMCacheStreamClrBeTile, ComputeClrBeTileMSize(width, height, format, 1.0f));
    return result;
}

int CImageFlowRidez::ReleaseClrBeTileBuffers() {
    auto* pool = static_cast<CBufferPoolDiscrete*>(descrCommon ? mCommon[kPoolClrBeTile] : nullptr);
    if (!pool || !descrCommon->tileCount) return 0;
    if (!WaitPoolBack(pool, "colour back-end tiles")) return -1;
    sFlowCommonDescrRidez& d = *descrCommon;
    const unsigned long zero = 0;
    pool->Configure(1, &zero, &zero, &zero);
    FreeHostBlocks(d.tileBuffer, kTileBuffers);
    d.tileCount = 0;
    d.tilePlane[0] = d.tilePlane[1] = 0;
    auto* sc = static_cast<CSystemConfiguratorRidez*>(CSystemConfigurator::instance);
    if (sc && sc->MCacheStream(eCIspMCacheStreamClrBeTile).flag) {
        const sMCacheStream& s = sc->MCacheStream(eCIspMCacheStreamClrBeTile);
        for (uint32_t i = 0; i < s.dsId[0] && i < 3; ++i) sc->DsIdClrRegClear(s.dsId[1 + i], 1);
    }
    MCacheGiveBack(eCIspMCacheStreamClrBeTile);
    return 0;
}

// The lines a rotation by `angle` adds (both sides, with the filter's
// margin), at most half the frame, in 32-line units with one spare; the
// chroma planes of the 4:2:0 formats add half as much again.
uint32_t CImageFlowRidez::ComputeClrBeTileMSize(uint32_t width, uint32_t height, int format, float angle) {
    const double t = tan(static_cast<double>(angle) * 6.28 / 360.0);
    const long long m = llround((t * width + 4 + 4) * 0.5 + 0.5);
    const long long half = height / 2;
    const long long lines = 2 * m < half ? 2 * m : half;
    const bool wide = format == 18 || format == 19 || format == 25 || format == 26;
    const uint64_t w = wide ? 4ull * width / 3 : width;
    const float units = static_cast<float>(static_cast<uint32_t>(lines + 12)) / 64.0f + 0.5f;
    const uint32_t i = (static_cast<uint32_t>(lroundf(units)) + 1) * 32;
    const uint32_t rows = halfHeightChroma(format) ? i + static_cast<uint16_t>(2 * i) : i + i;
    return static_cast<uint32_t>(rows * align(w, 512));
}
