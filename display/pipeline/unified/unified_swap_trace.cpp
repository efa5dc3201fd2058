// The trace a swap's programming leaves: the frame it was given on the way
// in, then the swap and the first two layers the pipe now shows. Times go
// out as two words, high first; rectangles as 16-bit pairs.
#include "display/pipeline/unified/unified_pipeline.h"
#include "ziv/ktr.h"

namespace GLB {
namespace {

constexpr uint32_t kTraceFrameTarget = 0x3180012C, kTraceFrameNow = 0x3180013C;
constexpr uint32_t kTraceSwap = 0x31800314, kTraceSwapStamp = 0x31800318, kTraceSwapProgrammed = 0x3180031C;
// A layer takes three codes four apart, hence the stride of 12: layer 0 uses 0x31800320 to
// 0x31800328 and layer 1 starts at 0x3180032C.
constexpr uint32_t kTraceLayer = 0x31800320, kTraceLayerStride = 12;
constexpr unsigned kTracedLayers = 2;

uint32_t high(uint64_t v) { return uint32_t(v >> 32); }
uint32_t low(uint64_t v) { return uint32_t(v); }
// The mask keeps a negative second value out of the upper half: pair(3, -2) is 0x0003FFFE.
uint32_t pair(int32_t a, int32_t b) { return uint32_t(a) << 16 | (uint32_t(b) & 0xFFFF); }

void traceLayer(unsigned layer, const Surface* surface, const SwapRect& src, const SwapRect& dst) {
    const uint32_t code = kTraceLayer + kTraceLayerStride * layer;
    // A layer without a surface is still recorded, with id and size 0, so the number of records
    // stays the same.
    uint32_t id = surface ? surface->id() : 0;
    uint32_t size = surface ? pair(int32_t(surface->width()), int32_t(surface->height())) : 0;
    _ziv_ktr_record(code, 2, id, size);
    _ziv_ktr_record(code + 4, 2, pair(src.x, src.y), pair(src.width, src.height));
    _ziv_ktr_record(code + 8, 2, pair(dst.x, dst.y), pair(dst.width, dst.height));
}

}  // namespace

void UnifiedPipeline::traceProgramming(const SwapRequest& swap, uint8_t frameId) {
    // The clock is read once, so both halves of the time belong together.
    const uint64_t target = swap.body.target_time, now = currentTime();
    _ziv_ktr_record(kTraceFrameTarget, 4, swap.body.swapId, uint32_t(frameId), high(target), low(target));
    _ziv_ktr_record(kTraceFrameNow, 4, swap.body.swapId, uint32_t(frameId), high(now), low(now));
}

void UnifiedPipeline::traceProgrammed(const SwapRequest& swap, const FrameHistoryEntry& entry) {
    const SwapRequest::Body& b = swap.body;
    const uint32_t layers = b.enabled & ((1u << kSwapLayers) - 1);
    // From the low byte up: enabled layers, frame id, number of layers, intent. Layers 0 and 2 in
    // frame 7 with intent 21 give 0x15020705.
    const uint32_t packed = (layers & 0xFF) | uint32_t(entry.frameId) << 8 |
                            uint32_t(__builtin_popcount(layers)) << 16 | (b.intent & 0xFF) << 24;
    _ziv_ktr_record(kTraceSwap, 4, b.swapId, high(b.target_time), low(b.target_time), packed);
    _ziv_ktr_record(kTraceSwapStamp, 2, high(entry.stamp), low(entry.stamp));
    const uint64_t now = currentTime();
    _ziv_ktr_record(kTraceSwapProgrammed, 2, high(now), low(now));
    for (unsigned layer = 0; layer < kTracedLayers && layer < kSwapLayers; ++layer) {
        // A layer this swap did not complete is traced from the display's own state, so the
        // records tell what is on the glass and not only what was asked.
        if (b.completed >> layer & 1) {
            traceLayer(layer, b.surfaces[layer], b.src[layer], b.dst[layer]);
        } else {
            const DisplayedLayer& shown = swaps().displayed(layer);
            traceLayer(layer, shown.surface, shown.src, shown.dst);
        }
    }
}

}  // namespace GLB
