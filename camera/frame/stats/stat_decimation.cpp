/*
 * Keeps the statistics geometry in step with each frame's decimation and crop. DecimationProcess
 * compares a frame's shifts and crop with those held in the state and, when index 0 or 1 has
 * something new, calls DecimationAndCropUpdate. That replays the stored windows and regions
 * through the command handlers, and recomputes the tile, thumbnail and local histogram grids from
 * their full-resolution regions. The new shifts and crop must be in the state before any of this
 * runs, because the coordinate mapping reads them from there.
 */
#include "camera/frame/stats/stat_decimation.h"

#include <string.h>

#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/stat_block_commands.h"
#include "camera/frame/stats/stat_lsc.h"
#include "camera/frame/stats/stat_windows.h"
#include "camera/foundation/records/stats_header.h"

namespace festat {

namespace {

constexpr uint32_t kAWBWindowSet = 11, kRegionSet = 16, kFPNSConfig = 55;
constexpr uint32_t kTiles = 7, kThumbnail = 9, kLocalHist = 10;
// AE/AWB windows 2 and 3 belong to the pipe's own set-up, not re-applied here.
constexpr uint32_t kReappliedWindows[] = {0, 1, 4, 5, 6, 7};
// Components programmed by the region rule alone.
constexpr uint32_t kPlainRegions[] = {1, 2, 3, 4, 5, 6, 8, 11, 14};

bool Same(const sBTRect& a, const sBTRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Builds the 24-byte payload by hand: apply flag 1 in byte 0, zeros in bytes 1-3, then index, x,
// y, width and height as 32-bit words from byte 4. The answer is dropped, so one refused command
// does not stop the rest of an update.
void Run(sStatCmdState& s, uint32_t cmd, uint32_t index, const sBTRect& r) {
    uint8_t p[24] = {1};
    // Copied before Execute because `r` refers to an entry of the same state the handler may store
    // into.
    const uint32_t words[5] = {index, r.x, r.y, r.width, r.height};
    memcpy(p + 4, words, sizeof words);
    Execute(s, cmd, sizeof p, p);
}

void Header16(sStatCmdState& s, uint32_t at, uint32_t v) {
    if (s.header) s.header->u16(at, static_cast<uint16_t>(v));
}
void Header32(sStatCmdState& s, uint32_t at, uint32_t v) {
    if (s.header) s.header->u32(at, v);
}

// The column and row counts come from the full-resolution region and only the cell size is mapped,
// so the grid keeps its shape under any decimation.
void TilesUpdate(sStatCmdState& s) {
    const sBTRect& r = s.region[kTiles];
    if (!s.tileX || !s.tileY || !r.width || !r.height || !s.drv) return;
    const uint32_t columns = r.width / s.tileX, rows = r.height / s.tileY;
    if (!columns || !rows) return;
    const sStatRegion g = RegionToStat(s, r);
    const uint32_t tw = GridAxis(r.width, s.tileX, g.x1 - g.x0, ~3u).cell;
    const uint32_t th = GridAxis(r.height, s.tileY, g.y1 - g.y0, ~3u).cell;
    // The end is built from whole cells, not from the mapped end, so pixels lost to rounding fall
    // off the right and bottom edges.
    s.drv->TileRegisonSet(g.x0, g.y0, g.x0 + columns * tw, g.y0 + rows * th);
    s.drv->TileIntervalSet(static_cast<uint16_t>(th), static_cast<uint16_t>(tw));
    // The header gets the start as the block holds it, not as it was asked for.
    sBTRect placed{};
    s.drv->RegionGet(kTiles, &placed);
    Header16(s, stathdr::kTileX, placed.x);
    Header16(s, stathdr::kTileY, placed.y);
}

// One axis of the thumbnail: `count` cells of `cell` pixels from `start`,
// the end held at `limit` by moving the start back.
void ThumbnailAxis(uint32_t& start, uint32_t count, uint32_t cell, uint32_t limit, uint32_t& end) {
    // For example, start 100 with 10 cells of 16 ends at 260; with a limit of 240 the excess is
    // 20, so the start moves to 80 and the end to 240.
    end = start + count * cell;
    if (end > limit) {
        const uint32_t excess = end - limit;
        end = limit;
        start = excess >= start ? 0 : start - excess;
    }
}

void ThumbnailUpdate(sStatCmdState& s) {
    const sBTRect& r = s.region[kThumbnail];
    const uint32_t cw = s.thumbnailDownX, ch = s.thumbnailDownY;
    if (!cw || !ch || !r.width || !r.height) return;
    const uint32_t columns = r.width / cw, rows = r.height / ch;
    if (!columns || !rows) return;
    sStatRegion g = RegionToStat(s, r);
    uint32_t mw = GridAxis(r.width, cw, g.x1 - g.x0, ~1u).cell, mh = GridAxis(r.height, ch, g.y1 - g.y0, ~1u).cell;
    // These minimums can make the grid wider than its mapped region: 640 pixels in cells of 16 are
    // 40 columns, a span of 320 gives cells of 8, and raising them to 16 needs 640 again.
    // ThumbnailAxis then holds the result inside the decimated input.
    if (mw < 16) mw = 16;
    if (mh < 2) mh = 2;
    const uint32_t limitX = (s.maxInputW ? s.maxInputW : s.inputW) >> s.decimationX;
    const uint32_t limitY = (s.maxInputH ? s.maxInputH : s.inputH) >> s.decimationY;
    ThumbnailAxis(g.x0, columns, mw, limitX, g.x1);
    ThumbnailAxis(g.y0, rows, mh, limitY, g.y1);
    if (s.drv) {
        s.drv->ThumbnailRegionSet(g.x0, g.y0, g.x1, g.y1);
        s.drv->ThumbnailDownsampleFactorSet(static_cast<uint16_t>(mw), static_cast<uint16_t>(mh));
    }
    Header32(s, stathdr::kThumbnailSize, ((columns * mw) & 0xFFFF) << 16 | ((rows * mh) & 0xFFFF));
    Header16(s, stathdr::kThumbnailX, g.x0);
    Header16(s, stathdr::kThumbnailY, g.y0);
    Header16(s, stathdr::kThumbnailDownX, mw);
    Header16(s, stathdr::kThumbnailDownY, mh);
}

void LocalHistUpdate(sStatCmdState& s) {
    const sBTRect& r = s.region[kLocalHist];
    const uint32_t bw = s.localHistBlockW, bh = s.localHistBlockH;
    if (!bw || !bh || !r.width || !r.height) return;
    const uint32_t columns = r.width / bw, rows = r.height / bh;
    if (!columns || !rows) return;
    const sStatRegion g = RegionToStat(s, r);
    // The mask ~0u keeps every bit, so block sizes are not rounded to a multiple as tile and
    // thumbnail cells are.
    const uint32_t mw = GridAxis(r.width, bw, g.x1 - g.x0, ~0u).cell,
                   mh = GridAxis(r.height, bh, g.y1 - g.y0, ~0u).cell;
    if (s.drv) {
        s.drv->LocalHistRegionSet(g.x0, g.y0, g.x0 + columns * mw, g.y0 + rows * mh);
        s.drv->LocalHistogramBlockSizeSet(static_cast<uint16_t>(mw), static_cast<uint16_t>(mh));
    }
    Header32(s, stathdr::kLocalHistSize, ((columns * mw) & 0xFFFF) << 16 | ((rows * mh) & 0xFFFF));
    Header16(s, stathdr::kLocalHistBlockW, mw);
    Header16(s, stathdr::kLocalHistBlockH, mh);
}

}  // namespace

sGridAxis GridAxis(uint32_t size, uint32_t cellSize, uint32_t span, uint32_t align) {
    // With size 1920, cells of 64 and a span of 1000 there are 30 cells; 1000 / 30 is 33, which
    // the mask ~3 lowers to 32.
    const uint32_t cells = cellSize ? size / cellSize : 0;
    return {cells, cells ? (span / cells) & align : 0};
}

void DecimationAndCropUpdate(sStatCmdState& s) {
    // Made current first, since everything mapped below uses these shifts.
    s.decimationX = s.decimationPendX, s.decimationY = s.decimationPendY;
    ++s.decimationUpdates;
    if (s.header) {
        s.header->u8(stathdr::kDecimationX, s.decimationX);
        s.header->u8(stathdr::kDecimationY, s.decimationY);
        s.header->u32(stathdr::kPreScaleX, s.preScaleX);
        s.header->u32(stathdr::kPreScaleY, s.preScaleY);
    }
    if (s.drv) s.drv->DecimationConfig(s.decimationX, s.decimationY);
    for (uint32_t i : kReappliedWindows)
        if (s.aeAwbWindow[i].width && s.aeAwbWindow[i].height) Run(s, kAWBWindowSet, i, s.aeAwbWindow[i]);
    for (uint32_t i = 0; i < kAFWindows; ++i)
        if (s.afWindow[i].width && s.afWindow[i].height) ConfigAFWindow(s, i, s.afWindow[i]);
    for (uint32_t c : kPlainRegions)
        if (s.region[c].width && s.region[c].height) Run(s, kRegionSet, c, s.region[c]);
    // Components 7, 9, 10 and 15 are left out of kPlainRegions because their regions also carry a
    // grid, which the calls from here on recompute.
    if (s.region[15].width && s.region[15].height) DenseAFTileRegion(s, s.region[15]);
    TilesUpdate(s);
    ThumbnailUpdate(s);
    LocalHistUpdate(s);
    CLSCDrv* lsc = s.drv ? s.drv->LSCGet() : nullptr;
    if (lsc && s.lscSet && (s.lsc.intervalX || s.lsc.intervalY)) StatLscProgram(*lsc, s, s.lsc);
    // The stored settings are unscaled, so each update starts from the same values and scaling
    // does not build up. The handler gets a copy of them behind a four-byte prefix.
    uint8_t fpns[4 + sizeof s.fpnsConfig] = {1};
    memcpy(fpns + 4, s.fpnsConfig, sizeof s.fpnsConfig);
    Execute(s, kFPNSConfig, sizeof fpns, fpns);
    // Runs after the programming above because it fills the header from the block.
    StatHdrBufferFill(s);
    if (s.drv)
        s.drv->SDECRegionSet(0, 0, s.maxInputW ? s.maxInputW : s.crop.width, s.maxInputH ? s.maxInputH : s.crop.height);
}

void DecimationReset(sStatCmdState& s) {
    s.decimationX = s.decimationY = s.decimationPendX = s.decimationPendY = 0;
    s.decimationChanged[0] = s.decimationChanged[1] = true;
    memset(s.cropTable, 0, sizeof s.cropTable);
    s.crop = {};
}

bool DecimationProcess(sStatCmdState& s, uint8_t dx, uint8_t dy, const sBTRect& crop, uint32_t index) {
    // Compared with the shifts in force, not the pending ones. Both flags are raised, so after
    // index 0 has applied the change index 1 still programs once on its own next frame.
    if (dx != s.decimationX || dy != s.decimationY) {
        s.decimationPendX = dx, s.decimationPendY = dy;
        s.decimationChanged[0] = s.decimationChanged[1] = true;
    }
    if (index >= 3) return false;
    bool cropChanged = false;
    if (!Same(s.cropTable[index], crop)) {
        s.cropTable[index] = crop;
        cropChanged = true;
    }
    // Also done for index 2, whose crop thus becomes the current one although nothing is
    // programmed for it.
    s.crop = s.cropTable[index];
    if (index > 1 || !(s.decimationChanged[index] || s.preScaleChanged[index] || cropChanged)) return false;
    DecimationAndCropUpdate(s);
    s.decimationChanged[index] = s.preScaleChanged[index] = false;
    return true;
}

}  // namespace festat
