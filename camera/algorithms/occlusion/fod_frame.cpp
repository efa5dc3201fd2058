#include "camera/algorithms/occlusion/fod_frame.h"

#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/buffers/buffer.h"
#include "ziv/cache.h"

namespace {

const uint8_t* block(CBuffer* b, uint32_t need, uint32_t* size) {
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < need) return nullptr;
    *size = b->BlockSize(0);
    return static_cast<const uint8_t*>(b->BlockAddress(0));
}

uint32_t word(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// A sum's mean over the count, from the 8-bit scale to 16 bits.
uint16_t mean16(uint64_t sum, uint32_t count) {
    if (!count) return 0;
    const uint64_t v = (sum << 8) / count;
    return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v);
}

// The unit's tiles, at most FOD::kMaxTiles, as the filter's four values
// each; the number converted.
uint32_t TileValues(const uint8_t* tiles, uint32_t bytes, uint32_t grid, uint16_t* values) {
    uint32_t n = bytes / fod::kUnitTileBytes;
    if (n > grid) n = grid;
    if (n > FOD::kMaxTiles) n = FOD::kMaxTiles;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* t = tiles + i * fod::kUnitTileBytes;
        const uint32_t count = word(t + fod::kCountAt);
        const uint64_t r = word(t + fod::kRedSumAt), g = word(t + fod::kGreenSumAt), b = word(t + fod::kBlueSumAt);
        uint16_t* v = values + i * fod::kValuesPerTile;
        v[0] = mean16(r, count), v[1] = mean16(g, count), v[2] = mean16(b, count);
        v[3] = mean16((r + 2 * g + b) / 4, count);
    }
    return n;
}

}  // namespace

namespace fod {

bool FrameRead(unsigned long count, CBuffer* const* buffers, sFodFrame* f, uint16_t* values) {
    uint32_t statBytes = 0, metaBytes = 0;
    const uint8_t* stat = count >= 2 ? block(buffers[0], _FE_3A_Stats_Ridez::kBytes, &statBytes) : nullptr;
    const uint8_t* meta = count >= 2 ? block(buffers[1], sizeof(sMetaData), &metaBytes) : nullptr;
    if (!stat || !meta) return false;
    const auto* h = reinterpret_cast<const _FE_3A_Stats_Ridez*>(stat);
    const uint32_t at = h->u32(stathdr::kTileOffset), bytes = h->u32(stathdr::kTileSize);
    if (at > statBytes || bytes > statBytes - at) return false;
    ZIV_dcache_invalidate(stat + at, bytes);
    sMetaData m;
    memcpy(&m, meta, sizeof m);
    *f = {};
    // The group's sync tag: its count of cameras issuing this group frame
    // (2: both of a pair) is the kind, its counter the frame number, so the
    // two cameras' frames of one group frame carry one number.
    f->frameWord = m.syncTag & 0x0FFFFFFFu;
    f->channelIndex = static_cast<uint8_t>(m.channel);
    f->cameraId = static_cast<uint8_t>(m.channel);
    f->frameId = m.frameNumber;
    f->fovScale = 1.0f;
    f->gains[0] = m.analogGain;
    f->gains[1] = m.digitalGain;
    f->gains[2] = m.ispGain;
    f->exposureFactor = m.exposureUs;
    // The window is the tile grid: its region's start, its tiles the
    // region's share of the counts, so whole tiles make its size.
    const uint16_t across = h->u16(stathdr::kTilesAcross), down = h->u16(stathdr::kTilesDown);
    f->tileWidth = across ? static_cast<uint16_t>(h->u16(stathdr::kTileWidth) / across) : 0;
    f->tileHeight = down ? static_cast<uint16_t>(h->u16(stathdr::kTileHeight) / down) : 0;
    f->x = h->u16(stathdr::kTileX);
    f->y = h->u16(stathdr::kTileY);
    f->width = static_cast<uint16_t>(across * f->tileWidth);
    f->height = static_cast<uint16_t>(down * f->tileHeight);
    f->binShiftX = h->u8(stathdr::kDecimationX);
    f->binShiftY = h->u8(stathdr::kDecimationY);
    f->scaleX = h->u32(stathdr::kPreScaleX);
    f->scaleY = h->u32(stathdr::kPreScaleY);
    const uint32_t tiles = values ? TileValues(stat + at, bytes, uint32_t{across} * down, values) : 0;
    f->valuesPerTile = kValuesPerTile;
    f->tiles = reinterpret_cast<const uint8_t*>(values);
    f->tileBytes = tiles * kValuesPerTile * 2;
    return true;
}

}  // namespace fod
