/*
 * Turns a frame's two buffers into one sFodFrame: tile geometry and the tile pointer come from the
 * statistics header, while gains, exposure and frame identity come from the metadata record. Every
 * check runs before the first write to the result, so a false return leaves the caller's frame as
 * it was.
 */
#include "camera/occlusion/fod_frame.h"

#include <string.h>

#include "camera/capture/frame_meta.h"
#include "camera/stats/stats_header.h"
#include "framework/buffers/buffer.h"
#include "ziv/cache.h"

namespace {

const uint8_t* block(CBuffer* b, uint32_t need, uint32_t* size) {
    // Only block 0 is looked at, and size is written only on success.
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < need) return nullptr;
    *size = b->BlockSize(0);
    return static_cast<const uint8_t*>(b->BlockAddress(0));
}

}  // namespace

namespace fod {

bool FrameRead(unsigned long count, CBuffer* const* buffers, sFodFrame* f) {
    uint32_t statBytes = 0, metaBytes = 0;
    const uint8_t* stat = count >= 2 ? block(buffers[0], _FE_3A_Stats_Ridez::kBytes, &statBytes) : nullptr;
    const uint8_t* meta = count >= 2 ? block(buffers[1], sizeof(sMetaData), &metaBytes) : nullptr;
    if (!stat || !meta) return false;
    const auto* h = reinterpret_cast<const _FE_3A_Stats_Ridez*>(stat);
    const uint32_t at = h->u32(stathdr::kTileOffset), bytes = h->u32(stathdr::kTileSize);
    // Testing the offset first keeps the subtraction from wrapping. With 1000 bytes, an offset of
    // 900 and a size of 200, only 100 bytes are left and the frame is refused.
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
    f->tileWidth = h->u16(stathdr::kTileWidth);
    f->tileHeight = h->u16(stathdr::kTileHeight);
    f->x = h->u16(stathdr::kTileX);
    f->y = h->u16(stathdr::kTileY);
    f->width = static_cast<uint16_t>(h->u16(stathdr::kTilesAcross) * f->tileWidth);
    f->height = static_cast<uint16_t>(h->u16(stathdr::kTilesDown) * f->tileHeight);
    f->binShiftX = h->u8(stathdr::kDecimationX);
    f->binShiftY = h->u8(stathdr::kDecimationY);
    f->scaleX = h->u32(stathdr::kPreScaleX);
    f->scaleY = h->u32(stathdr::kPreScaleY);
    f->valuesPerTile = kValuesPerTile;
    // Points into the statistics buffer without copying, so the tiles can be read only while that
    // buffer stays valid.
    f->tiles = stat + at;
    f->tileBytes = bytes;
    return true;
}

}  // namespace fod
