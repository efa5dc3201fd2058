/*
 * Runs one work item on a context held as raw bytes, from checking its mode to writing tile
 * results into its output region. Process_x1 and Process_x2 clear the output, test the mode and
 * wrap their buffers into pointer and size pairs for ProcessAFE, which runs the stages in a fixed
 * order, each leaving its results in the context for the next. SetupBuffers separately lays out
 * the scratch area from the profile lengths of the two directions.
 */
#include "camera/algorithms/pdaf/pdaf_pixel_engine.h"

#include <string.h>

#include "camera/algorithms/pdaf/pdaf_engine.h"

namespace PDAF {
namespace PixelEngine {
namespace {

// Rounds down; the callers add the slack first.
uint32_t rounded16(uint32_t v) { return v / 16 * 16; }

uint32_t rawSizeOf(const Context& c, uint32_t dir) {
    const uint32_t n = c.Get<uint32_t>(ctx::kDir + dir * ctx::kDirBytes + ctx::kProfileLength);
    // A direction without a profile needs no buffer. A length of 100 gives (100 + 271) * 2 = 742,
    // rounded to 736 bytes.
    return n ? rounded16((n + 271) * 2) : 0;
}

uint32_t upSizeOf(const Context& c, uint32_t dir) {
    const uint32_t at = ctx::kDir + dir * ctx::kDirBytes;
    const uint32_t n = c.Get<uint32_t>(at + ctx::kUpsampledLength);
    return n ? rounded16((n + 4 * c.Get<uint32_t>(at + ctx::kUpsample) + 263) * 2) : 0;
}

// Runs before the mode check, so results of an earlier run never remain, even when the mode is
// rejected.
void beginOutput(Context* c) {
    memset(c->Output(), 0, out::kBytes);
    c->Set<int32_t>(ctx::kOutput + out::kFocusPosition, c->Get<int32_t>(ctx::kFocusPosition));
}

}  // namespace

// Returns a copy, so a change takes effect only through SetTile. The index wraps at kMaxTiles,
// which keeps the access inside the tile array.
TileResult Context::Tile(uint32_t t) const {
    TileResult r;
    memcpy(&r, bytes + ctx::kOutput + out::kTiles + sizeof(TileResult) * (t % ctx::kMaxTiles), sizeof r);
    return r;
}

void Context::SetTile(uint32_t t, const TileResult& r) {
    memcpy(bytes + ctx::kOutput + out::kTiles + sizeof(TileResult) * (t % ctx::kMaxTiles), &r, sizeof r);
}

// Writes five descriptors of offset, size and size again: three raw buffers, then two upsampled
// ones, each sized for the larger direction. Those not needed stay zero.
void SetupBuffers(Context* c) {
    uint8_t* d = c->bytes + ctx::kScratch;
    memset(d, 0, 5 * 12);
    uint32_t raw = rawSizeOf(*c, 0), up = upSizeOf(*c, 0);
    const uint32_t raw1 = rawSizeOf(*c, 1), up1 = upSizeOf(*c, 1);
    raw = raw1 > raw ? raw1 : raw;
    up = up1 > up ? up1 : up;
    const uintptr_t area = reinterpret_cast<uintptr_t>(c->bytes + ctx::kScratchArea);
    // Yields 1 to 16, so an already aligned area still starts at 16. The offset depends on where
    // this context lies in memory; a copy at an address with another remainder modulo 16 would
    // lose the alignment.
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
    if (up)
        for (uint32_t i = 0; i < 2; ++i) put(3 + i, offset + i * up, up);
}

void ProcessAFE(const uint8_t* const inputs[2], const size_t sizes[2], Context* c) {
    const bool vector = c->Get<uint32_t>(ctx::kEngine) == 1;
    const bool corr = c->Get<uint32_t>(ctx::kCorrelationEnable) != 0;
    AFEStream streams[2];
    InitStreams(*c, inputs, sizes, streams);
    uint32_t stopRow = UINT32_MAX, corrStop = UINT32_MAX;
    AccumulateTileStats(vector, c, streams, &stopRow);
    if (corr) {
        CorrelateProfiles(vector, c, inputs, sizes, &corrStop);
        CorrelationResults(c);
    }
    BuildHistograms(c);
    ResolveWindows(c);
    GainAndFlare(c);
    MergeTiles(c);
    if (c->bytes[ctx::kFusionEnable] && corr) Fuse(c);
    // Data past the buffer's end: the tiles from the row the stream
    // stopped in read as without texture.
    const uint32_t stop = stopRow < corrStop ? stopRow : corrStop;
    // Without a stop no tile is touched. Otherwise whole rows are invalidated: a stop in row 3
    // with 16 tiles per row starts at tile 48. This follows merging and fusion so that neither can
    // overwrite it.
    const uint32_t tiles = TileCount(*c), first = stop == UINT32_MAX ? tiles : stop * c->Get<uint16_t>(ctx::kTilesX);
    for (uint32_t t = first; t < tiles; ++t) {
        TileResult r = c->Tile(t);
        r.count = r.weight = 0;
        r.flags = NO_TEXTURE;
        r.fusionWeight = 0;
        if (corr) {
            r.corrTexture = 0;
            r.corrFlags = kCorrInvalid;
        }
        c->SetTile(t, r);
    }
    ApplyWeightMap(c);
}

void Process_x1(const uint8_t* input, Context* c, size_t inputBytes) {
    beginOutput(c);
    const uint32_t mode = c->Get<uint32_t>(ctx::kMode);
    if (mode == kModeShiftMap) {
        if (c->Get<uint32_t>(ctx::kShiftMapEnable) != 0) ProcessShiftMap(input, input ? inputBytes : 0, c);
        return;
    }
    if (mode != kModeAFE) return;
    // A null buffer is passed on with size 0, whatever size the caller gave.
    const uint8_t* inputs[2] = {input, nullptr};
    const size_t sizes[2] = {input ? inputBytes : 0, 0};
    ProcessAFE(inputs, sizes, c);
}

void Process_x2(const uint8_t* input0, const uint8_t* input1, Context* c, size_t input0Bytes, size_t input1Bytes) {
    beginOutput(c);
    if (c->Get<uint32_t>(ctx::kMode) != kModeAFEDual) return;
    const uint8_t* inputs[2] = {input0, input1};
    const size_t sizes[2] = {input0 ? input0Bytes : 0, input1 ? input1Bytes : 0};
    ProcessAFE(inputs, sizes, c);
}

}  // namespace PixelEngine
}  // namespace PDAF
