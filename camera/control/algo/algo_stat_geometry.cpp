// The statistics geometry commands: the input size, the tile
// interval and tile set-up, the AE, AWB and AF windows with their enables
// and read-back, the crop-scale window, the components' enables and
// regions, the AF tiles, the zoom update, the face, floating and bracket
// AF state and the header query. Each programs the unit's statistics block driver at once
// and writes the header fields it owns; a command of a unit, window or
// channel that does not exist changes nothing.
#include <string.h>

#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/frame/blocksetup/algo_stat_windows.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/frame/blocksetup/stats_output.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/log/logger.h"

using namespace algoctl;

namespace {

// These numbers repeat the ones the facades in algo_stat_commands.cpp post, so both places have to
// change together. IndexLimit also depends on their order.
constexpr uint32_t kOpAEWindowSet = 103, kOpAEWindowGet = 104, kOpAEWindowEnable = 105, kOpAFWindowSet = 107,
                   kOpAFWindowGet = 108, kOpAFWindowEnable = 109, kOpAFWindowsSet = 110, kOpComponentRegionSet = 117,
                   kOpConfigGet = 122, kOpAFTileSetup = 176, kOpZoomUpdate = 173, kOpAWBWindowSet = 112,
                   kOpAF4FDWindowSet = 142, kOpBracketSet = 153, kOpFPNSSizeSet = 155, kOpFloatingSet = 158,
                   kOpBracketConfigured = 170, kOpAWBWindowGet = 113, kOpAWBWindowEnable = 114,
                   kOpComponentEnable = 116, kOpComponentRegionGet = 118, kOpTileIntervalSet = 121,
                   kOpInputSizeConfig = 140, kOpCropScaleWindowSet = 143, kOpTileSetup = 175;
constexpr uint32_t kHistComponent = 5, kTileComponent = 7, kThumbnailComponent = 9, kFPNSComponent = 11,
                   kAFTileComponent = 15, kUnity = 0x10000;
constexpr uint64_t kHeaderAlignment = 64;
constexpr size_t kFPNSSizeRecord = 12;

// The command's fields in order; `ok` turns false on a short payload.
struct sFields {
    uint8_t* p;
    size_t length, at = kChannelHead;
    bool ok = true;
    template <typename T>
    T take() {
        // A field that does not fit yields zero and leaves at unchanged, so a later, shorter field
        // may still be read; ok stays false and CmdStatGeometry refuses the command before any
        // handler runs. memcpy is used because the packed fields need not be aligned.
        T v{};
        if (at + sizeof v > length) return ok = false, v;
        memcpy(&v, p + at, sizeof v);
        at += sizeof v;
        return v;
    }
    // A rectangle as four 16-bit values: x and y signed.
    sBTRect narrow() {
        // The order of the declarations fixes the reading order x, y, width, height. Going through
        // int32_t keeps the sign: 0xFFF0 becomes -16, stored as 0xFFFFFFF0, while a width of
        // 0xFFF0 stays 65520.
        const int16_t x = take<int16_t>(), y = take<int16_t>();
        const uint16_t w = take<uint16_t>(), h = take<uint16_t>();
        return {static_cast<uint32_t>(int32_t{x}), static_cast<uint32_t>(int32_t{y}), w, h};
    }
    // Room for an answer (filled in place) or a record.
    uint8_t* room(size_t n) {
        // The returned pointer lies inside the payload, which is how an answer gets back to the
        // facade's copy. It is null only when ok has turned false.
        if (at + n > length) return ok = false, nullptr;
        uint8_t* r = p + at;
        at += n;
        return r;
    }
};

// An opcode added here also needs a case in both switches of CmdStatGeometry; without one it would
// run as a tile set-up, which is what their default branches do.
bool IsOurs(uint32_t op) {
    switch (op) {
        case kOpAEWindowSet:
        case kOpAEWindowGet:
        case kOpAEWindowEnable:
        case kOpAWBWindowSet:
        case kOpAWBWindowGet:
        case kOpAWBWindowEnable:
        case kOpComponentEnable:
        case kOpTileIntervalSet:
        case kOpInputSizeConfig:
        case kOpCropScaleWindowSet:
        case kOpTileSetup:
        case kOpAFWindowGet:
        case kOpAFWindowEnable:
        case kOpAF4FDWindowSet:
        case kOpBracketSet:
        case kOpFloatingSet:
        case kOpBracketConfigured:
        case kOpFPNSSizeSet:
        case kOpComponentRegionGet:
        case kOpAFWindowSet:
        case kOpAFWindowsSet:
        case kOpComponentRegionSet:
        case kOpConfigGet:
        case kOpAFTileSetup:
        case kOpZoomUpdate: return true;
        default: return false;
    }
}

// The windows or slots a command's index may name; 0 for no index.
uint32_t IndexLimit(uint32_t op) {
    switch (op) {
        case kOpAFWindowSet:
        case kOpAFWindowGet:
        case kOpAFWindowEnable: return sAlgoControlStatUnit::kAfWindows;
        case kOpBracketSet: return sAlgoControlStatUnit::kBracketSlots;
        // Up to 114 only the AE and AWB window opcodes and 110 are left for this branch.
        // AFWindowsSet (110) carries no index; index stays 0 and passes the check.
        default: return op <= kOpAWBWindowEnable ? sAlgoControlStatUnit::kAeAwbWindows : 0;
    }
}

// What a handler works on: the channel, the unit's state, driver and header.
using sTarget = statwin::sUnit;

// The state keeps the interval as given, while the driver gets it decimated and with y first: 64
// with a shift of 1 is programmed as 32.
void TileInterval(sTarget& t, uint16_t x, uint16_t y) {
    t.u.tileX = x, t.u.tileY = y;
    if (t.drv) t.drv->TileIntervalSet(static_cast<uint16_t>(y >> t.u.shiftY), static_cast<uint16_t>(x >> t.u.shiftX));
}

}  // namespace

void statwin::StatHdrTileOffsetUpdate(sUnit& t) {
    // The start is read back from the driver rather than computed, so this has to run after
    // TileRegisonSet, and it needs both the driver and the header.
    if (!t.drv || !t.h) return;
    sBTRect back{};
    t.drv->RegionGet(kTileComponent, &back);
    t.h->u16(stathdr::kTileX, static_cast<uint16_t>(back.x)), t.h->u16(stathdr::kTileY, static_cast<uint16_t>(back.y));
}

namespace {

// Component 7's region: the grid's corners, then its start read back into
// the header.
void TileRegion(sTarget& t, const sBTRect& r) {
    // The region is remembered as the caller gave it; only the corners go to the driver. The
    // read-back comes last so that the header gets the new start.
    const statgeo::sCorners k = statgeo::Region(t.u, r);
    t.u.region[kTileComponent] = r;
    if (t.drv) t.drv->TileRegisonSet(k.x0, k.y0, k.x1, k.y1);
    statwin::StatHdrTileOffsetUpdate(t);
}

// A size word from the caller's width and height, decimated.
uint32_t SizeWord(const sAlgoControlStatUnit& u, const sBTRect& r) {
    // With both shifts 1, 640 x 480 gives 320 << 16 | 240, or 0x014000F0. The mask keeps a large
    // height from spilling into the width half.
    return (r.width >> u.shiftX) << 16 | ((r.height >> u.shiftY) & 0xFFFF);
}

// Components 1-15 take their region's corners; 12 and 14 have none, the
// decimation window (13) takes the caller's rectangle in raw coordinates.
// The regions the header describes go there too.
void ComponentRegion(sTarget& t, uint32_t component, const sBTRect& r) {
    // Components outside the list are dropped without a log line, and neither state, driver nor
    // header changes.
    if (component < 1 || component >= sAlgoControlStatUnit::kComponents || component == 12 || component == 14) return;
    const statgeo::sCorners k = statgeo::Region(t.u, r);
    if (component != 13) t.u.region[component] = r;
    CISPFEStatsDrvRidez* d = t.drv;
    _FE_3A_Stats_Ridez* h = t.h;
    switch (component) {
        case 1:
            if (d && d->GetBLCDrv()) d->GetBLCDrv()->RegionSet(k.x0, k.y0, k.x1, k.y1);
            break;
        case 2:
            // One component covers two blocks, so both get the same corners; ComponentEnable
            // switches them together as well.
            if (d && d->GetIBLCDrv()) d->GetIBLCDrv()->RegionSet(k.x0, k.y0, k.x1, k.y1);
            if (d && d->GetAFIBLCDrv()) d->GetAFIBLCDrv()->RegionSet(k.x0, k.y0, k.x1, k.y1);
            break;
        case 3:
            if (d) d->ColorHistogramRegionSet(k.x0, k.y0, k.x1, k.y1);
            break;
        case 4:
            if (d) d->LumaRowSumRegionSet(k.x0, k.y0, k.x1, k.y1);
            // The header gets the span between the programmed corners here, while the thumbnails,
            // local histogram and FPNS below report the caller's size through SizeWord.
            if (h)
                h->u16(stathdr::kColSumWidth, static_cast<uint16_t>(k.x1 - k.x0)),
                    h->u16(stathdr::kRowSumHeight, static_cast<uint16_t>(k.y1 - k.y0));
            break;
        case 5:
            if (d) d->HistogramRegionSet(k.x0, k.y0, k.x1, k.y1);
            break;
        case 6:
            if (d) d->Histogram1RegionSet(k.x0, k.y0, k.x1, k.y1);
            break;
        case 7: TileRegion(t, r); break;
        case 8:
            if (d && d->GetLSCDrv()) d->GetLSCDrv()->RegionSet(k.x0, k.y0, k.x1, k.y1);
            break;
        case 9:
            if (d) d->ThumbnailRegionSet(k.x0, k.y0, k.x1, k.y1);
            if (h)
                h->u32(stathdr::kThumbnailSize, SizeWord(t.u, r)), h->u16(stathdr::kThumbnailX, k.x0),
                    h->u16(stathdr::kThumbnailY, k.y0);
            break;
        case 10:
            if (d) d->LocalHistRegionSet(k.x0, k.y0, k.x1, k.y1);
            if (h) h->u32(stathdr::kLocalHistSize, SizeWord(t.u, r));
            break;
        case 11:
            if (d) d->FPNSRegionSet(k.x0, k.y0, k.x1, k.y1);
            if (h) h->u32(stathdr::kFPNSSize, SizeWord(t.u, r));
            break;
        case 13:
            if (d) d->SDECRegionSet(r.x, r.y, r.x + r.width, r.y + r.height);
            break;
        // Component 15, the AF tiles, ends up here with its corners already worked out; opcode 176
        // takes this path as well.
        default: statwin::AFTilePlacement(t, {k.x0, k.y0, k.x1, k.y1}); break;
    }
}

// The 16 AF windows, their enables and the window layout word, read
// through the caller's address.
struct sAFWindows {
    sBTRect rect[sAlgoControlStatUnit::kAfWindows];
    uint8_t enable[sAlgoControlStatUnit::kAfWindows];
    uint32_t layout;
};
// 16 rectangles of 16 bytes, 16 enable bytes and a 4-byte word make 276. The struct is filled by a
// raw copy from the caller's memory, so padding or a changed member would misplace the fields
// behind it.
static_assert(sizeof(sAFWindows) == 276);

// AE windows are clamped into the frame; AWB windows (the same hardware
// windows) are programmed as given.
void WindowSet(sTarget& t, uint32_t index, const sBTRect& r, bool ae) {
    // AE and AWB share this slot, so for the same index the later command wins.
    t.u.aeAwbWindow[index] = r;
    const uint8_t sx = t.u.shiftX, sy = t.u.shiftY;
    uint32_t x0, y0, x1, y1, size;
    if (ae) {
        const sBTRect w = statgeo::AeWindow(t.u, r);
        x0 = w.x, y0 = w.y, x1 = w.x + w.width, y1 = w.y + w.height, size = w.width << 16 | w.height;
    } else {
        const sBTRect a = statgeo::PreIspCropAdjusted(t.u, r);
        // The far edge is added up first and shifted afterwards, so neighbours still meet: with a
        // shift of 1, windows 0-5 and 5-10 both use 2 as the shared edge.
        x0 = a.x >> sx, y0 = a.y >> sy, x1 = (a.x + a.width) >> sx, y1 = (a.y + a.height) >> sy;
        size = (a.width >> sx) << 16 | (a.height >> sy);
    }
    if (t.h) t.h->u32((ae ? stathdr::kAEWindowSize : stathdr::kAWBWindowSize) + 4 * index, size);
    if (t.drv) t.drv->AWBAEWindowCongfig(index, x0, y0, x1, y1);
}

void WindowEnable(sTarget& t, uint32_t index, bool on, bool ae) {
    // Switching a window off clears its size word; switching it on does not restore it, so a
    // WindowSet has to follow before the header shows a size again.
    if (!on && t.h) t.h->u32((ae ? stathdr::kAEWindowSize : stathdr::kAWBWindowSize) + 4 * index, 0);
    if (t.drv) t.drv->AWBAECongfig(index, on);
    if (t.h) t.h->u8((ae ? stathdr::kAEWindowEnable : stathdr::kAWBWindowEnable) + index, on ? 1 : 0);
}

// Components 0-12; the tiles, thumbnails and FPNS (7, 9, 11) have no
// switch. Those the header reports keep their enable there.
void ComponentEnable(sTarget& t, uint32_t component, bool on) {
    CISPFEStatsDrvRidez* d = t.drv;
    // 0 means that the component has no enable field in the header, so a reported field cannot sit
    // at offset 0.
    uint32_t headerAt = 0;
    switch (component) {
        case 0:
            if (d) d->DPREnable(on);
            break;
        case 1:
            if (d && d->GetBLCDrv()) d->GetBLCDrv()->Enable(on);
            break;
        case 2:
            if (d && d->GetIBLCDrv()) d->GetIBLCDrv()->Enable(on);
            if (d && d->GetAFIBLCDrv()) d->GetAFIBLCDrv()->Enable(on);
            break;
        case 3:
            if (d) d->ColorHistogramEnable(on);
            headerAt = stathdr::kColorHistEnable;
            break;
        case 4:
            if (d) d->LumaRowSumEnable(on);
            headerAt = stathdr::kRowSumEnable;
            break;
        case 5:
            if (d) d->HistogramEnable(on);
            headerAt = stathdr::kHistEnable;
            break;
        case 6:
            if (d) d->Histogram1Enable(on);
            headerAt = stathdr::kHist1Enable;
            break;
        case 8:
            if (d && d->GetLSCDrv()) d->GetLSCDrv()->Enable(on);
            break;
        case 10:
            if (d) d->LocalHistogramEnable(on);
            headerAt = stathdr::kLocalHistEnable;
            break;
        case 12:
            if (d) d->SlinEnable(on);
            break;
        // 7, 9, 11 and any number above 12 leave here, before the header write.
        default: return;
    }
    if (headerAt && t.h) t.h->u16(headerAt, on ? 1 : 0);
}

void AfEnable(sTarget& t, uint32_t index, bool on) {
    if (!on && t.h) t.h->u32(stathdr::kAFWindowSize + 4 * index, 0);
    if (t.drv) t.drv->AFCongfig(index, on);
    if (t.h) t.h->u8(stathdr::kAFWindowEnable + index, on ? 1 : 0);
}

// The face AF window is read back only while the applied one agrees with
// the last read-back.
void FaceWindow(sTarget& t, uint16_t window, uint16_t value) {
    t.u.faceAfValue = value, t.u.faceAfIndex = window;
    // While UpdateAFFD has a face rectangle applied, the two differ, and returning here keeps the
    // earlier read-back for it to fall back to. The new index and value are stored in either case.
    // 0xFFFF, for no window, reads nothing.
    if (memcmp(&t.u.faceAfApplied, &t.u.faceAfReadBack, sizeof(sBTRect)) != 0 || window == 0xFFFF) return;
    t.u.faceAfReadBack = statwin::AfWindowRead(t, window);
    t.u.faceAfApplied = t.u.faceAfReadBack;
}

// The lowest set bit names the floating window.
void FloatingWindow(sTarget& t, uint16_t mask) {
    // The zero test has to come first, because the loop below ends only at a set bit. With mask
    // 0x0014 it stops at 2.
    if (!mask) {
        t.u.floatingIndex = 0xFFFF;
        return;
    }
    uint16_t i = 0;
    while (!(mask >> i & 1)) ++i;
    t.u.floatingIndex = i;
    t.u.floatingReadBack = statwin::AfWindowRead(t, i);
}

void FPNSSize(sTarget& t, const sBTRect& r, const uint8_t* size) {
    ComponentRegion(t, kFPNSComponent, r);
    if (t.drv) t.drv->FPNSSizeSet(size);
}

void AFWindowsStore(sTarget& t, const sAFWindows& w) {
    t.u.afLayout = w.layout;
    for (uint32_t i = 0; i < sAlgoControlStatUnit::kAfWindows; ++i) {
        statwin::UpdateAFWindow(t, w.rect[i], i);
        // AfEnable follows UpdateAFWindow, so for a disabled window its zero size word is the last
        // one written.
        AfEnable(t, i, w.enable[i] != 0);
    }
}

// The unit's header laid out anew from its registers; the answer is its
// size and the alignment.
void ConfigGet(sTarget& t, uint8_t* place) {
    // StatsHdrGet writes into the header buffer first; the fill and the tile start then work on
    // top of it, and the total size is read last. Without a driver or header the answer is the
    // last size stored.
    if (t.drv && t.h) {
        t.drv->StatsHdrGet(t.h->bytes);
        ridez::StatHdrBufferFill(t.h->bytes, t.channel);
        statwin::StatHdrTileOffsetUpdate(t);
        t.u.headerSize = t.h->u32(stathdr::kTotalSize);
    }
    const uint64_t answer[2] = {t.u.headerSize, kHeaderAlignment};
    memcpy(place, answer, sizeof answer);
}

void CropScale(sTarget& t, uint16_t a, uint16_t b, const sBTRect& r) {
    // This state is set even without a header. UpdateAFFD applies no face window until
    // cropScaleUpdated is set.
    t.u.cropScaleA = a, t.u.cropScaleB = b, t.u.cropScale = r, t.u.cropScaleUpdated = 1;
    if (!t.h) return;
    t.h->u16(stathdr::kCropScaleW, static_cast<uint16_t>(r.width >> t.u.shiftX));
    t.h->u16(stathdr::kCropScaleH, static_cast<uint16_t>(r.height >> t.u.shiftY));
    t.h->u8(stathdr::kDecimationX, t.u.shiftX), t.h->u8(stathdr::kDecimationY, t.u.shiftY);
    t.h->u32(stathdr::kPreScaleX, kUnity), t.h->u32(stathdr::kPreScaleY, kUnity);
}

// A digital zoom's field of view, after the crop-scale window.
struct sZoom {
    sBTRect cropScale;
    uint16_t tileX, tileY;
    sBTRect tiles, afTiles, hist0, thumbnails;
    uint16_t downX, downY;
};

// A start mapped from the crop, decimated and rounded down to 4.
uint32_t ZoomStart(uint32_t at, uint32_t crop, uint8_t shift) {
    // Signed 64-bit arithmetic lets a start before the crop go negative and become 0 instead of
    // wrapping. For 110 with the crop at 10 and a shift of 1 the steps are 100, then 50, rounded
    // down to 48.
    const int64_t from = int64_t{at} - crop;
    return (static_cast<uint32_t>(from > 0 ? from : 0) >> shift) & ~3u;
}
// A step of 0 counts as no tiles, which avoids a division by zero.
uint32_t Count(uint32_t span, uint16_t step) { return step ? span / step : 0; }

// The tiles: whole intervals from the rounded start.
void ZoomTiles(sTarget& t, const sZoom& z) {
    sAlgoControlStatUnit& u = t.u;
    u.tileX = z.tileX, u.tileY = z.tileY;
    // The tile step is decimated and rounded, while the count comes from the undecimated width and
    // interval. An interval of 50 with a shift of 1 gives a step of 24; a width of 1000 gives 20
    // tiles, so the region spans 480.
    const uint32_t tx = (z.tileX >> u.shiftX) & ~3u, ty = (z.tileY >> u.shiftY) & ~3u;
    if (t.drv) t.drv->TileIntervalSet(static_cast<uint16_t>(ty), static_cast<uint16_t>(tx));
    u.region[kTileComponent] = z.tiles;
    const uint32_t x0 = ZoomStart(z.tiles.x, u.crop.x, u.shiftX), y0 = ZoomStart(z.tiles.y, u.crop.y, u.shiftY);
    const uint32_t x1 = (x0 + tx * Count(z.tiles.width, z.tileX)) & ~3u;
    const uint32_t y1 = (y0 + ty * Count(z.tiles.height, z.tileY)) & ~3u;
    if (t.drv) t.drv->TileRegisonSet(x0, y0, x1, y1);
    statwin::StatHdrTileOffsetUpdate(t);
}

// One axis of the thumbnail grid: a grid past the input moves back by its
// excess, never below 0, and ends at the input's edge.
// Wide arithmetic: the input's size is the host's and may not fit an int.
void ThumbnailAxis(int64_t start, int64_t block, int64_t count, int64_t limit, uint32_t& lo, uint32_t& hi) {
    const int64_t end = start + block * count;
    if (end <= limit) {
        lo = static_cast<uint32_t>(start), hi = static_cast<uint32_t>(end);
        return;
    }
    // Starting at 100 with 20 blocks of 32 and a limit of 700, the end is 740, so the grid moves
    // to 60-700. With a start of 10 and a limit of 600 the end is 650; the start stops at 0 and
    // the grid becomes 0-600.
    const int64_t over = (end - limit) & 0xFFFF;
    lo = static_cast<uint32_t>(start >= over ? start - over : 0), hi = static_cast<uint32_t>(limit);
}

// The thumbnails: blocks of an even size (at least 16 x 2) over the
// region, as many as the down-sampling gives.
void ZoomThumbnails(sTarget& t, const sZoom& z) {
    sAlgoControlStatUnit& u = t.u;
    const sBTRect& r = z.thumbnails;
    u.region[kThumbnailComponent] = r;
    u.thumbnailDownX = z.downX, u.thumbnailDownY = z.downY;
    // The counts come from undecimated sizes, the block size below from the decimated span. A
    // width of 1920 with a step of 48 gives 40 columns; a decimated span of 1000 then gives 25,
    // made even as 24.
    const int32_t columns = static_cast<int32_t>(Count(r.width, z.downX)),
                  rows = static_cast<int32_t>(Count(r.height, z.downY));
    const int32_t sx = static_cast<int32_t>(ZoomStart(r.x, u.crop.x, u.shiftX));
    const int32_t sy = static_cast<int32_t>(ZoomStart(r.y, u.crop.y, u.shiftY));
    const statgeo::sCorners e = statgeo::Region(u, r);
    int32_t bw = columns ? ((e.x1 - sx) / columns) & ~1 : 0, bh = rows ? ((e.y1 - sy) / rows) & ~1 : 0;
    // The minimum also covers an empty grid: with 0 columns the block still becomes 16, and the
    // width in the size word comes out as 0.
    if (bw <= 16) bw = 16;
    if (bh <= 2) bh = 2;
    uint32_t x0, x1, y0, y1;
    ThumbnailAxis(sx, bw, columns, int64_t{u.inputWidth >> u.shiftX}, x0, x1);
    ThumbnailAxis(sy, bh, rows, int64_t{u.inputHeight >> u.shiftY}, y0, y1);
    if (t.drv) {
        t.drv->ThumbnailRegionSet(x0, y0, x1, y1);
        t.drv->ThumbnailDownsampleFactorSet(static_cast<uint16_t>(bw), static_cast<uint16_t>(bh));
    }
    if (!t.h) return;
    // The size is block times count, regardless of any cut at the input's edge; the start written
    // next is the moved one.
    t.h->u32(stathdr::kThumbnailSize,
             static_cast<uint32_t>(columns * bw) << 16 | (static_cast<uint32_t>(bh * rows) & 0xFFFF));
    t.h->u16(stathdr::kThumbnailX, static_cast<uint16_t>(x0)),
        t.h->u16(stathdr::kThumbnailY, static_cast<uint16_t>(y0));
    t.h->u16(stathdr::kThumbnailDownX, static_cast<uint16_t>(bw)),
        t.h->u16(stathdr::kThumbnailDownY, static_cast<uint16_t>(bh));
}

// Every statistic that follows the field of view, after the crop-scale
// window: tiles, AF tiles, histogram 0, thumbnails.
void ZoomUpdate(sTarget& t, const sZoom& z) {
    sAlgoControlStatUnit& u = t.u;
    ZoomTiles(t, z);
    // afTiles is only remembered here; the AF tiles are placed over the adjusted crop input
    // instead.
    u.region[kAFTileComponent] = z.afTiles;
    sBTRect af{};
    statwin::AdjustedPreISPCropInput(u, af);
    statwin::AFTilePlacement(t, {af.x, af.y, af.x + af.width, af.y + af.height});
    u.region[kHistComponent] = z.hist0;
    const statgeo::sCorners k = statgeo::Region(u, z.hist0);
    // Only the starts are rounded down to 4, 103 becoming 100; the ends stay as Region gives them.
    if (t.drv) t.drv->HistogramRegionSet(k.x0 & ~3u, k.y0 & ~3u, k.x1, k.y1);
    ZoomThumbnails(t, z);
    u.decimationChanged = 1;
}

}  // namespace

bool CAlgoControl::CmdStatGeometry(uint32_t op, unsigned long length, uint8_t* p) {
    if (!IsOurs(op)) return false;
    // A null payload counts as length 0, so the first take clears ok and the command is refused.
    // Reading starts at 0 for the channel and then jumps to the arguments; the flag in byte 8 is
    // not looked at here.
    sFields f{p, p ? length : 0, 0};
    const uint64_t channel = f.take<uint64_t>();
    f.at = kChannelHead;
    // These four must match the facades that pack the unit first. For the others the unit is read
    // after the switch, once it has consumed exactly the arguments that were packed.
    const bool unitFirst =
        op == kOpTileSetup || op == kOpBracketConfigured || op == kOpAFTileSetup || op == kOpZoomUpdate;
    uint8_t unit = unitFirst ? f.take<uint8_t>() : 0;
    int32_t index = 0;
    bool on = false;
    uint16_t a = 0, b = 0;
    uint32_t width = 0, height = 0, component = 0;
    sBTRect r{};
    uint8_t* place = nullptr;  // an answer's room, or a record's bytes
    uint64_t address = 0;
    sZoom zoom{};
    switch (op) {
        case kOpAEWindowSet:
        case kOpAWBWindowSet:
        case kOpBracketSet:
        case kOpAFWindowSet: index = f.take<int32_t>(), r = f.take<sBTRect>(); break;
        case kOpAEWindowGet:
        case kOpAWBWindowGet:
        case kOpAFWindowGet: index = f.take<int32_t>(), place = f.room(sizeof r); break;
        case kOpAEWindowEnable:
        case kOpAWBWindowEnable:
        case kOpAFWindowEnable: index = f.take<int32_t>(), on = f.take<uint8_t>() != 0; break;
        case kOpAF4FDWindowSet: a = f.take<uint16_t>(), b = f.take<uint16_t>(); break;
        case kOpFloatingSet: a = f.take<uint16_t>(); break;
        case kOpBracketConfigured: break;
        case kOpFPNSSizeSet: r = f.take<sBTRect>(), place = f.room(kFPNSSizeRecord); break;
        case kOpComponentEnable: component = f.take<uint32_t>(), on = f.take<uint8_t>() != 0; break;
        case kOpComponentRegionGet: component = f.take<uint32_t>(), place = f.room(sizeof r); break;
        case kOpComponentRegionSet: component = f.take<uint32_t>(), r = f.take<sBTRect>(); break;
        case kOpAFWindowsSet: address = f.take<uint64_t>(); break;
        case kOpConfigGet: place = f.room(2 * sizeof(uint64_t)); break;
        case kOpAFTileSetup: r = f.take<sBTRect>(); break;
        case kOpZoomUpdate: {
            // Same order as the packing in StatZoomUpdate. The comma operator guarantees
            // evaluation from left to right, which arguments of a function call would not.
            a = f.take<uint16_t>(), b = f.take<uint16_t>(), zoom.cropScale = f.narrow();
            zoom.tileX = f.take<uint16_t>(), zoom.tileY = f.take<uint16_t>();
            zoom.tiles = f.narrow(), zoom.afTiles = f.narrow(), zoom.hist0 = f.narrow(), zoom.thumbnails = f.narrow();
            zoom.downX = f.take<uint16_t>(), zoom.downY = f.take<uint16_t>();
            break;
        }
        case kOpTileIntervalSet: a = f.take<uint16_t>(), b = f.take<uint16_t>(); break;
        case kOpInputSizeConfig: width = f.take<uint32_t>(), height = f.take<uint32_t>(); break;
        case kOpCropScaleWindowSet: a = f.take<uint16_t>(), b = f.take<uint16_t>(), r = f.take<sBTRect>(); break;
        default: a = f.take<uint16_t>(), b = f.take<uint16_t>(), r = f.take<sBTRect>(); break;  // tile set-up
    }
    if (!unitFirst) unit = f.take<uint8_t>();
    sChannelData* c = Ch(channel);
    const uint32_t limit = IndexLimit(op);
    const bool badFace = op == kOpAF4FDWindowSet && a != 0xFFFF && a >= sAlgoControlStatUnit::kAfWindows;
    // No state has changed up to here. f.ok also vouches for place, which the read commands below
    // write through without a test of their own.
    if (!f.ok || !c || unit >= kStatUnits || badFace || (op == kOpAFWindowsSet && !address) ||
        (limit && (index < 0 || static_cast<uint32_t>(index) >= limit))) {
        CLogger::Print("ALGO ERR: statistics command %u refused (ch %llu, unit %u, index %d, %lu bytes)\n", op,
                       static_cast<unsigned long long>(channel), unit, static_cast<int>(index), length);
        // A refused command still returns true, because it was claimed; false is kept for opcodes
        // that IsOurs does not list.
        return true;
    }
    // Built only after the checks, because unit indexes both arrays. The driver or the header may
    // be null, so the handlers test each before using it.
    sTarget t{channel, c->statUnit[unit], StatUnitDriver(channel, unit),
              reinterpret_cast<_FE_3A_Stats_Ridez*>(c->statHeader[unit])};
    const uint32_t i = static_cast<uint32_t>(index);
    switch (op) {
        case kOpAEWindowSet: WindowSet(t, i, r, true); break;
        case kOpAWBWindowSet: WindowSet(t, i, r, false); break;
        case kOpAEWindowEnable: WindowEnable(t, i, on, true); break;
        case kOpAWBWindowEnable: WindowEnable(t, i, on, false); break;
        case kOpAEWindowGet:
        case kOpAWBWindowGet: {
            sBTRect got{};
            // Without a driver the answer is converted from an all-zero rectangle. The result is
            // written into the payload, from where the facade's copy takes it.
            if (t.drv) t.drv->AWBAEWindowGet(i, &got);
            got = statgeo::BackConvert(t.u, got);
            memcpy(place, &got, sizeof got);
            break;
        }
        case kOpAFWindowSet: statwin::UpdateAFWindow(t, r, i); break;
        case kOpAFWindowsSet: {
            sAFWindows w;
            // The record is copied whole before use, so all 276 bytes behind address must be
            // readable when the command runs.
            memcpy(&w, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), sizeof w);
            AFWindowsStore(t, w);
            break;
        }
        case kOpComponentRegionSet: ComponentRegion(t, component, r); break;
        case kOpAFTileSetup: ComponentRegion(t, kAFTileComponent, r); break;
        case kOpConfigGet: ConfigGet(t, place); break;
        case kOpZoomUpdate: CropScale(t, a, b, zoom.cropScale), ZoomUpdate(t, zoom); break;
        case kOpAFWindowGet: {
            const sBTRect got = statwin::AfWindowRead(t, i);
            memcpy(place, &got, sizeof got);
            break;
        }
        case kOpAFWindowEnable: AfEnable(t, i, on); break;
        case kOpAF4FDWindowSet: FaceWindow(t, a, b); break;
        case kOpFloatingSet: FloatingWindow(t, a); break;
        // The two bracket commands only record state: no driver call and no header field here.
        case kOpBracketSet: t.u.bracket[i] = r; break;
        case kOpBracketConfigured: t.u.bracketConfigured = 1; break;
        case kOpFPNSSizeSet: FPNSSize(t, r, place); break;
        case kOpComponentEnable: ::ComponentEnable(t, component, on); break;
        case kOpComponentRegionGet: {
            // The decimation window's region is in raw coordinates: no shift.
            sBTRect got{};
            if (t.drv) t.drv->RegionGet(component, &got);
            got = statgeo::BackConvert(t.u, got, component != 13);
            memcpy(place, &got, sizeof got);
            break;
        }
        case kOpTileIntervalSet: TileInterval(t, a, b); break;
        case kOpInputSizeConfig:
            t.u.inputWidth = width, t.u.inputHeight = height;
            // A new input size resets the crop to the whole input, so a narrower crop has to be
            // set after this command.
            t.u.crop = {0, 0, width, height};
            break;
        case kOpCropScaleWindowSet: CropScale(t, a, b, r); break;
        // The interval is programmed before the region, the order ZoomTiles uses too.
        default: TileInterval(t, a, b), TileRegion(t, r); break;
    }
    return true;
}
