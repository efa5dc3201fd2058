// The pixel engine under the fuzzing engine: an input's first 96 bytes
// (zeros past its end) set the context's head, both input geometries,
// the window sets, the correlation and its direction setups (from the
// set-up, then overwritten in part), the scratch descriptors, the weight
// map and the shift-map window; the rest is the AF engine's buffer (cut
// in two for two inputs) or the shift map. Whatever the bytes say, the
// engine reads only inside the buffers and writes only inside the context
// (the sanitizer's build watches both), and every tile's flags keep to
// their bits.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "camera/foundation/device/le_bytes.h"
#include "camera/algorithms/pdaf/pdaf_engine.h"
#include "camera/algorithms/pdaf/pdaf_update_setup.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace PDAF::PixelEngine;

struct Head {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    uint32_t u8() { return at < n ? p[at++] : (++at, 0u); }
    uint32_t u16() { return u8() | u8() << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
};

void one(Context* c, const uint8_t* data, size_t size) {
    memset(c->bytes, 0, sizeof c->bytes);
    Head h{data, size};
    const uint32_t mode = 2 + h.u8() % 3;
    c->Set<uint32_t>(ctx::kFormatStamp, 272);
    c->Set<uint32_t>(ctx::kMode, mode);
    c->Set<uint32_t>(ctx::kEngine, h.u8() & 1);
    c->Set<uint32_t>(ctx::kLayout, h.u8() % 9);
    c->Set<uint32_t>(ctx::kLineLength, h.u16());
    c->Set<uint32_t>(ctx::kLineCount, h.u16() % 2048);
    c->Set<uint32_t>(ctx::kTileWidth, h.u8());
    c->Set<uint32_t>(ctx::kTileHeight, h.u8());
    c->Set<uint16_t>(ctx::kTilesX, static_cast<uint16_t>(h.u8()));
    c->Set<uint16_t>(ctx::kTilesY, static_cast<uint16_t>(h.u8()));
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t i = 0; i < 9; ++i) {
            const uint32_t v = h.u16();
            c->Set<int32_t>(ctx::kInputs + 48 * k + 4 * i, static_cast<int32_t>(v & 0x8000 ? v | 0xFFFF0000u : v));
        }
    c->Set<int32_t>(ctx::kWindowSize, static_cast<int8_t>(h.u8()));
    c->Set<int32_t>(ctx::kWindowSize + 4, static_cast<int8_t>(h.u8()));
    c->bytes[ctx::kMergeMode] = static_cast<uint8_t>(h.u8());
    c->bytes[ctx::kWeightShift] = static_cast<uint8_t>(h.u8());
    c->Set<float>(ctx::kBinWeightScale, static_cast<float>(h.u16()) / 16);
    c->Set<float>(ctx::kDisparityOffset, 0.4f);
    c->Set<float>(ctx::kDefocusScale, 2.5f);
    c->Set<float>(ctx::kDefocusGain, 5.0f);
    const uint32_t flags = h.u8();
    c->bytes[ctx::kTextureCheck] = flags & 1;
    c->bytes[ctx::kRangeCheck] = flags >> 1 & 1;
    c->bytes[ctx::kGainErrorCheck] = flags >> 2 & 1;
    c->bytes[ctx::kFlareEnable] = flags >> 3 & 1;
    c->bytes[ctx::kFusionEnable] = flags >> 4 & 1;
    c->bytes[ctx::kCellValidation] = flags >> 5 & 1;
    c->bytes[ctx::kAmbiguityCheck] = flags >> 6 & 1;
    c->bytes[ctx::kSaturationCheck] = flags >> 7 & 1;
    c->Set<int32_t>(ctx::kShiftMin, -8 + static_cast<int32_t>(h.u8() % 3) - 1);
    c->Set<int32_t>(ctx::kShiftMin + 4, 7 + static_cast<int32_t>(h.u8() % 3) - 1);
    c->Set<int16_t>(ctx::kNeighbourhood, static_cast<int16_t>(static_cast<int8_t>(h.u8())));
    const bool corr = h.u8() & 1;
    c->Set<uint32_t>(ctx::kCorrelationEnable, corr);
    if (corr) {
        PDAF::SetupDirections(c->bytes, c->Get<uint32_t>(ctx::kLayout));
        // A few direction fields of any value.
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t at = h.u8() % 29, v = h.u32();
            if (at < 28) c->Set<uint32_t>(ctx::kDir + 4 * at, v);
        }
        SetupBuffers(c);
        if (h.u8() & 1) c->Set<uint32_t>(ctx::kScratch + 12 * (h.u8() % 5), h.u32());
    }
    c->bytes[ctx::kWeightMapEnable] = h.u8() & 1;
    c->bytes[ctx::kWeightMapLow] = static_cast<uint8_t>(h.u8());
    c->bytes[ctx::kWeightMapHigh] = static_cast<uint8_t>(h.u8());
    c->Set<uint16_t>(ctx::kMapWidth, static_cast<uint16_t>(h.u16()));
    c->Set<uint16_t>(ctx::kMapWidth + 2, static_cast<uint16_t>(h.u16()));
    c->Set<uint16_t>(ctx::kMapWidth + 4, static_cast<uint16_t>(h.u16()));
    for (uint32_t i = 0; i < 4; ++i) c->Set<int32_t>(ctx::kMapX0 + 4 * i, static_cast<int32_t>(h.u32() >> 8));
    for (uint32_t i = 0; i < 4; ++i) c->Set<uint16_t>(ctx::kSmColStart + 2 * i, static_cast<uint16_t>(h.u16()));
    c->Set<uint16_t>(ctx::kSmStride, static_cast<uint16_t>(h.u16()));
    c->Set<uint16_t>(ctx::kSmTileCols, static_cast<uint16_t>(h.u8()));
    c->Set<uint16_t>(ctx::kSmTileCols + 2, static_cast<uint16_t>(h.u8()));
    c->Set<uint16_t>(ctx::kShiftMapSpan, static_cast<uint16_t>(h.u8()));
    c->Set<int16_t>(ctx::kShiftMapBias, static_cast<int16_t>(h.u16()));
    c->Set<uint16_t>(ctx::kShiftMapScale, static_cast<uint16_t>(h.u16()));
    c->Set<uint32_t>(ctx::kShiftMapEnable, 1);
    constexpr size_t kHead = 96;
    // The buffers are copies of exactly their size, so a read past either
    // end is the sanitizer's.
    const size_t rest = size > kHead ? size - kHead : 0;
    const size_t split = mode == kModeAFEDual ? rest / 2 : rest;
    std::vector<uint8_t> in0(data + kHead, data + kHead + split), in1(data + kHead + split, data + kHead + rest);
    if (mode == kModeAFEDual) Process_x2(in0.data(), in1.data(), c, in0.size(), in1.size());
    else Process_x1(in0.data(), c, in0.size());
    for (uint32_t t = 0; t < ctx::kMaxTiles; ++t) {
        const TileResult r = c->Tile(t);
        if (r.corrFlags != 0 && r.corrFlags != kCorrValid && r.corrFlags != kCorrInvalid) abort();
    }
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    static Context* c = new Context;
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) one(c, data, size);
}
