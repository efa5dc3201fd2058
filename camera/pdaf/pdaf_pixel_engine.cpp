/*
 * Lays out a context's scratch buffers and fills its output with placeholder tile results; input
 * pointers are only tested for null. Both Process functions clear the output first, so a mode or
 * input that doesn't fit leaves the tiles zeroed. SetupBuffers derives its sizes from the profile
 * fields in the context, so these must be set before it runs.
 */
#include "camera/pdaf/pdaf_pixel_engine.h"

#include <string.h>

namespace PDAF {
namespace PixelEngine {
namespace {

uint32_t rounded16(uint32_t v) { return v / 16 * 16; }

uint32_t rawSizeOf(const Context& c, uint32_t dir) {
    const uint32_t n = c.Get<uint32_t>(ctx::kDir + dir * ctx::kDirBytes + ctx::kProfileLength);
    // The padding outweighs the rounding down: a length of 100 gives 371 * 2 = 742, rounded to 736
    // bytes. Zero means the direction is unused.
    return n ? rounded16((n + 271) * 2) : 0;
}

uint32_t upSizeOf(const Context& c, uint32_t dir) {
    const uint32_t at = ctx::kDir + dir * ctx::kDirBytes;
    const uint32_t n = c.Get<uint32_t>(at + ctx::kUpsampledLength);
    return n ? rounded16((n + 4 * c.Get<uint32_t>(at + ctx::kUpsample) + 263) * 2) : 0;
}

void beginOutput(Context* c) {
    memset(c->Output(), 0, out::kBytes);
    c->Set<int32_t>(ctx::kOutput + out::kFocusPosition, c->Get<int32_t>(ctx::kFocusPosition));
}

// Stand-in for the engine's stages: every tile of the context is marked
// NO_TEXTURE, no gain error, and an invalid correlation when correlation
// was asked for (its half stays zero otherwise).
void markTiles(Context* c) {
    const uint32_t tiles = uint32_t{c->Get<uint16_t>(ctx::kTilesX)} * c->Get<uint16_t>(ctx::kTilesY);
    // SetTile wraps its index at kMaxTiles, so without this cap a larger grid would overwrite the
    // first tiles.
    const uint32_t n = tiles < ctx::kMaxTiles ? tiles : ctx::kMaxTiles;
    const bool corr = c->Get<uint32_t>(ctx::kCorrelationEnable) != 0;
    for (uint32_t t = 0; t < n; ++t) {
        TileResult r = {};
        r.gainError = -1.0f;
        r.flags = NO_TEXTURE;
        if (corr) r.corrFlags = kCorrInvalid;
        c->SetTile(t, r);
    }
}

}  // namespace

TileResult Context::Tile(uint32_t t) const {
    TileResult r;
    memcpy(&r, bytes + ctx::kOutput + out::kTiles + sizeof(TileResult) * (t % ctx::kMaxTiles), sizeof r);
    return r;
}

void Context::SetTile(uint32_t t, const TileResult& r) {
    memcpy(bytes + ctx::kOutput + out::kTiles + sizeof(TileResult) * (t % ctx::kMaxTiles), &r, sizeof r);
}

void SetupBuffers(Context* c) {
    uint8_t* d = c->bytes + ctx::kScratch;
    memset(d, 0, 5 * 12);
    uint32_t raw = rawSizeOf(*c, 0), up = upSizeOf(*c, 0);
    const uint32_t raw1 = rawSizeOf(*c, 1), up1 = upSizeOf(*c, 1);
    // One set of buffers serves both directions, so the larger need wins.
    raw = raw1 > raw ? raw1 : raw;
    up = up1 > up ? up1 : up;
    const uintptr_t area = reinterpret_cast<uintptr_t>(c->bytes + ctx::kScratchArea);
    // Aligns the first buffer to 16 bytes; an area already aligned still skips 16. Sizes are
    // multiples of 16, which keeps the later buffers aligned too.
    uint32_t offset = 16 - static_cast<uint32_t>(area % 16);
    auto put = [&](uint32_t i, uint32_t at, uint32_t size) {
        c->Set<uint32_t>(ctx::kScratch + 12 * i, at);
        c->Set<uint32_t>(ctx::kScratch + 12 * i + 4, size);
        c->Set<uint32_t>(ctx::kScratch + 12 * i + 8, size);
    };
    if (raw) {
        for (uint32_t i = 0; i < 3; ++i) put(i, offset + i * raw, raw);
        offset += 3 * raw;
    }
    // With an aligned area, raw 736 and up 752, the raw buffers start at 16, 752 and 1488, and
    // these two at 2224 and 2976.
    if (up)
        for (uint32_t i = 0; i < 2; ++i) put(3 + i, offset + i * up, up);
}

void Process_x1(const uint8_t* input, Context* c) {
    beginOutput(c);
    const uint32_t mode = c->Get<uint32_t>(ctx::kMode);
    if (mode == kModeShiftMap) {
        if (c->Get<uint32_t>(ctx::kShiftMapEnable) != 0 && input) markTiles(c);
        return;
    }
    if (mode == kModeAFE && input) markTiles(c);
}

void Process_x2(const uint8_t* input0, const uint8_t* input1, Context* c) {
    beginOutput(c);
    if (c->Get<uint32_t>(ctx::kMode) == kModeAFEDual && input0 && input1) markTiles(c);
}

}  // namespace PixelEngine
}  // namespace PDAF
