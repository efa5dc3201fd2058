/*
 * Works out a unit's decimation shifts and crop for a frame and programs driver and header again
 * when either changed. StatDecimationProcess compares the frame with the unit's state and calls
 * DecimationAndCropUpdate, which makes the shifts current before anything else, because the steps
 * after it take them from the unit. Component regions pass through Aligned, and the gridded ones
 * get their cells from GridOver. Driver and header are optional and tested separately.
 * ValidateFloatingWindow is an entry of its own that works on the windows the driver holds, with
 * the shifts already decided.
 */
#include "camera/frame/blocksetup/ridez_stat_decimation.h"

#include <string.h>

#include "camera/frame/blocksetup/ridez_dense_af.h"
#include "camera/frame/blocksetup/af_roi.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/frame/blocksetup/stats_output.h"
#include "camera/frame/stats/stat_decimation.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/log/logger.h"

namespace statdec {
namespace {

// AE/AWB windows 2 and 3 follow the face each frame; they are not re-applied.
constexpr uint32_t kReappliedAwb[] = {0, 1, 4, 5, 6, 7};
constexpr uint32_t kPreScaleUnity = 65536;
constexpr uint32_t kRoiCount = 4;
// Coordinates are 16 bits: a larger shift measures nothing, and one past
// the word's width is no shift at all.
constexpr uint8_t kMaxShift = 15;

// A component region's corners in decimated window coordinates, each
// aligned down to 4 (sxa, sya, ex', ey').
struct sCorners {
    uint32_t x0, y0, x1, y1;
    uint32_t w() const { return x1 - x0; }
    uint32_t h() const { return y1 - y0; }
};
// The masks also cut each corner to 16 bits.
sCorners Aligned(const sAlgoControlStatUnit& u, const sBTRect& r) {
    const statgeo::sCorners k = statgeo::Region(u, r);
    return {k.x0 & 0xFFFCu, k.y0 & 0xFFFCu, k.x1 & 0xFFFCu, k.y1 & 0xFFFCu};
}

// A grid of a component over its corners; false (skipped) when either
// cell value is 0.
struct sGrid {
    festat::sGridAxis x, y;
    // The end follows from whole cells and not from the region's corner, so the region and cell
    // size given to the driver agree.
    uint32_t x1(const sCorners& c) const { return c.x0 + x.cells * x.cell; }
    uint32_t y1(const sCorners& c) const { return c.y0 + y.cells * y.cell; }
};
// On false g is left unset, so a caller must return without reading it.
bool GridOver(const sBTRect& r, uint32_t cx, uint32_t cy, const sCorners& c, uint32_t align, sGrid& g) {
    if (!cx || !cy) return false;
    g = {festat::GridAxis(r.width, cx, c.w(), align), festat::GridAxis(r.height, cy, c.h(), align)};
    return true;
}

void Tiles(statwin::sUnit& t, const sBTRect& r, const sCorners& c) {
    sGrid g;
    if (!GridOver(r, t.u.tileX, t.u.tileY, c, ~3u, g)) return;
    if (t.drv) {
        t.drv->TileRegisonSet(c.x0, c.y0, g.x1(c), g.y1(c));
        // The vertical cell size goes first here, while the region call takes x first.
        t.drv->TileIntervalSet(static_cast<uint16_t>(g.y.cell), static_cast<uint16_t>(g.x.cell));
    }
    statwin::StatHdrTileOffsetUpdate(t);
}

// One thumbnail axis: a span past the frame's edge ends at the edge and
// starts as much earlier, never before 0.
void ThumbnailAxis(uint32_t start, uint32_t span, uint32_t frame, uint32_t& a, uint32_t& b) {
    // With a frame of 1000, a start of 600 and a span of 500 overrun by 100 and become 500..1000.
    // A span of 1200 would have to start at -200 and gets 0..1000.
    b = start + span, a = start;
    if ((b & 0xFFFF) <= frame) return;
    b = frame;
    const int64_t back = int64_t{start} - (int64_t{start} + span - frame);
    a = back > 0 ? static_cast<uint32_t>(back) : 0;
}

void Thumbnail(statwin::sUnit& t, const sBTRect& r, const sCorners& c) {
    const sAlgoControlStatUnit& u = t.u;
    sGrid g;
    if (!GridOver(r, u.thumbnailDownX, u.thumbnailDownY, c, ~1u, g)) return;
    // Raising a factor to its minimum widens the span beyond the component's grid: 40 cells of 8
    // become 40 of 16, 640 instead of 320. This is why the ends are checked against the decimated
    // frame next.
    const uint32_t fx = g.x.cell < 16 ? 16 : g.x.cell, fy = g.y.cell < 2 ? 2 : g.y.cell;
    const uint32_t spanX = fx * g.x.cells, spanY = fy * g.y.cells;
    uint32_t x0, x1, y0, y1;
    ThumbnailAxis(c.x0, spanX, u.statFrameWidth >> u.shiftX, x0, x1);
    ThumbnailAxis(c.y0, spanY, u.statFrameHeight >> u.shiftY, y0, y1);
    if (t.drv) {
        t.drv->ThumbnailRegionSet(x0, y0, x1, y1);
        t.drv->ThumbnailDownsampleFactorSet(static_cast<uint16_t>(fx), static_cast<uint16_t>(fy));
    }
    if (!t.h) return;
    // Width in the upper half, height in the lower; the mask keeps a large height out of the
    // width.
    t.h->u32(stathdr::kThumbnailSize, spanX << 16 | (spanY & 0xFFFF));
    t.h->u16(stathdr::kThumbnailX, static_cast<uint16_t>(x0)),
        t.h->u16(stathdr::kThumbnailY, static_cast<uint16_t>(y0));
    t.h->u16(stathdr::kThumbnailDownX, static_cast<uint16_t>(fx));
    t.h->u16(stathdr::kThumbnailDownY, static_cast<uint16_t>(fy));
}

void LocalHist(statwin::sUnit& t, const sBTRect& r, const sCorners& c) {
    sGrid g;
    if (!GridOver(r, t.u.localHistBlockX, t.u.localHistBlockY, c, ~0u, g)) return;
    const uint32_t nx = g.x.cell, ny = g.y.cell;
    if (t.drv) {
        t.drv->LocalHistRegionSet(c.x0, c.y0, g.x1(c), g.y1(c));
        t.drv->LocalHistogramBlockSizeSet(static_cast<uint16_t>(nx), static_cast<uint16_t>(ny));
    }
    if (!t.h) return;
    t.h->u32(stathdr::kLocalHistSize, (g.x1(c) - c.x0) << 16 | ((g.y1(c) - c.y0) & 0xFFFF));
    t.h->u16(stathdr::kLocalHistBlockW, static_cast<uint16_t>(nx));
    t.h->u16(stathdr::kLocalHistBlockH, static_cast<uint16_t>(ny));
}

// The dense AF grid over the region and AF ROI 0 over its centre half; on
// channels above 1, or with an AF window in the grid's place, no ROI.
void Autofocus(statwin::sUnit& t, const sCorners& c) {
    _FE_3A_Stats_Ridez* h = t.h;
    // Switching off clears the tile count and the ROI enables in the header only; the driver is
    // not touched here.
    if (t.channel > 1 || t.u.denseAfOff) {
        if (!h) return;
        h->u32(stathdr::kDenseAFTiles, 0);
        for (uint32_t i = 0; i < kRoiCount; ++i) h->u32(ridez::kRoiEnableAt + 4 * i, 0);
        return;
    }
    const statwin::sRegion r1 = statwin::CentreRegion({c.x0, c.y0, c.w(), c.h()});
    // The grid's bottom is cut at the lower edge of the centre region, which is also ROI 0. The
    // call stands before the header check because the grid goes to the unit and the driver as
    // well.
    denseaf::ConfigDenseAFTile(t, {c.x0, c.y0, c.x1, c.y1}, r1.y1);
    if (!h) return;
    const uint32_t roi[4] = {r1.x0, r1.y0, r1.x1, r1.y1};
    for (uint32_t i = 0; i < 4; ++i) h->u32(ridez::kRoiRegionAt + 4 * i, roi[i]);
    for (uint32_t i = 0; i < kRoiCount; ++i) h->u32(ridez::kRoiEnableAt + 4 * i, i == 0 ? 1 : 0);
}

// Sends one component's corners to the driver block and header fields that belong to its id. The
// blocks fetched from the driver can be null themselves and are tested before use.
void Component(statwin::sUnit& t, uint32_t id, const sBTRect& r) {
    const sCorners c = Aligned(t.u, r);
    CISPFEStatsDrvRidez* d = t.drv;
    _FE_3A_Stats_Ridez* h = t.h;
    auto region = [&c](CISPGOCDrvRidez* g) {
        if (g) g->RegionSet(c.x0, c.y0, c.x1, c.y1);
    };
    switch (id) {
        case 1:
            if (d) region(d->GetBLCDrv());
            break;
        case 2:
            if (d) region(d->GetIBLCDrv()), region(d->GetAFIBLCDrv());
            break;
        case 3:
            if (d) d->ColorHistogramRegionSet(c.x0, c.y0, c.x1, c.y1);
            break;
        case 4:
            if (d) d->LumaRowSumRegionSet(c.x0, c.y0, c.x1, c.y1);
            if (h)
                h->u16(stathdr::kRowSumHeight, static_cast<uint16_t>(c.h())),
                    h->u16(stathdr::kColSumWidth, static_cast<uint16_t>(c.w()));
            break;
        case 5:
            if (d) d->HistogramRegionSet(c.x0, c.y0, c.x1, c.y1);
            break;
        case 6:
            if (d) d->Histogram1RegionSet(c.x0, c.y0, c.x1, c.y1);
            break;
        case 7: Tiles(t, r, c); break;
        case 8:
            if (d && d->GetLSCDrv()) d->GetLSCDrv()->RegionSet(c.x0, c.y0, c.x1, c.y1);
            break;
        case 9: Thumbnail(t, r, c); break;
        case 10: LocalHist(t, r, c); break;
        case 11:
            if (d) d->FPNSRegionSet(c.x0, c.y0, c.x1, c.y1);
            if (h) h->u32(stathdr::kFPNSSize, c.w() << 16 | (c.h() & 0xFFFF));
            break;
        case 14:
            if (d) d->Histogram0BRegionSet(c.x0, c.y0, c.x1, c.y1);
            break;
        case 15: Autofocus(t, c); break;
        default: break;  // 12 and 13 have nothing here
    }
}

void StoredWindows(statwin::sUnit& t) {
    const sAlgoControlStatUnit& u = t.u;
    // A window with a zero side counts as not set and is skipped, so nothing is programmed for it.
    for (uint32_t i : kReappliedAwb)
        if (u.aeAwbWindow[i].width && u.aeAwbWindow[i].height) statwin::ConfigAWBWindow(t, i, u.aeAwbWindow[i]);
    for (uint32_t i = 0; i < sAlgoControlStatUnit::kAfWindows; ++i)
        if (u.afTable[i].width && u.afTable[i].height) statwin::ConfigAFWindow(t, i, u.afTable[i]);
}

uint32_t Interval(uint32_t n) {
    // The reciprocal of the step with 32 fraction bits: 64 gives 67108864. n must not be 0, which
    // LscGridProgram ensures by adding 1.
    const uint64_t v = (uint64_t{1} << 32) / n;
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);  // a one-pixel grid step saturates
}
uint32_t GridOffset(int32_t origin, uint16_t offset, uint8_t shift, uint32_t n) {
    // The position in grid steps with 15 fraction bits, rounded to the nearest. q carries 17 bits,
    // the first shift drops one, and the added 1 rounds the second: position 1 with n = 3 gives
    // 43690, 21845 and then 10923, for an exact 10922.67. The 64-bit signed arithmetic allows a
    // negative origin.
    const int64_t at = (int64_t{origin} + offset) >> shift;
    const int64_t q = at * (int64_t{1} << 17) / n;
    return static_cast<uint32_t>(((q >> 1) + 1) >> 1);
}

// C++ leaves a shift by 32 or more undefined, so it is answered with 0 here.
uint32_t Shifted(uint32_t v, uint8_t shift) { return shift < 32 ? v >> shift : 0; }

bool Same(const sBTRect& a, const sBTRect& b) { return memcmp(&a, &b, sizeof a) == 0; }

// One axis of a window kept in the frame: the start at most 4 before the
// edge (compared signed, so a frame under 4 pulls it below 0), the end at
// the edge.
void InsideAxis(uint32_t at, uint32_t size, uint32_t frame, uint32_t& outAt, uint32_t& outSize) {
    // Unlike a thumbnail, a window that overruns is shortened and not moved back by the overrun:
    // in a frame of 1000, 990 with size 20 keeps its start and gets size 10, while 998 moves to
    // 996 and gets size 4.
    const int64_t last = int64_t{frame} - 4;
    const int64_t a = int64_t{static_cast<int32_t>(at)} < last ? int64_t{static_cast<int32_t>(at)} : last;
    outAt = static_cast<uint32_t>(a);
    outSize = outAt + size > frame ? frame - outAt : size;
}
sBTRect InsideFrame(const sBTRect& r, uint32_t fw, uint32_t fh) {
    sBTRect v{};
    InsideAxis(r.x, r.width, fw, v.x, v.width);
    InsideAxis(r.y, r.height, fh, v.y, v.height);
    return v;
}

}  // namespace

void FpnsDecimated(const sAlgoControlStatUnit& u, uint8_t out[sAlgoControlStatUnit::kFpnsBytes]) {
    // Works on a copy, so the unit's record stays at full resolution and the next update shifts
    // the original values again. The shifts must be below 32.
    memcpy(out, u.fpns, sizeof u.fpns);
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t x, y;
        memcpy(&x, out + 16 + 4 * i, 4), memcpy(&y, out + 32 + 4 * i, 4);
        x >>= u.shiftX, y >>= u.shiftY;
        memcpy(out + 16 + 4 * i, &x, 4), memcpy(out + 32 + 4 * i, &y, 4);
    }
}

sLscGridRegs LscGridProgram(CISPLSCDrvRidez& d, const uint16_t g[6], int32_t originX, int32_t originY, uint8_t sx,
                            uint8_t sy) {
    // The stored value is the step minus 1, so it is shifted first and 1 added afterwards: 127 at
    // shift 1 gives 64. This also keeps both divisors at 1 or more.
    const uint32_t nx = (uint32_t{g[0]} >> sx) + 1, ny = (uint32_t{g[1]} >> sy) + 1;
    const sLscGridRegs r = {{Interval(nx), Interval(ny)},
                            {GridOffset(originX, g[2], sx, nx), GridOffset(originY, g[3], sy, ny)},
                            {static_cast<uint16_t>(g[4] >> sx), static_cast<uint16_t>(g[5] >> sy)}};
    d.GridIntervalSet(r.interval[0], r.interval[1]);
    d.GridOffsetSet(r.offset[0], r.offset[1]);
    d.GridSpacingSet(r.spacing[0], r.spacing[1]);
    return r;
}

void DecimationAndCropUpdate(statwin::sUnit& t, const sDecimationFrame& f) {
    sAlgoControlStatUnit& u = t.u;
    // One shift above the limit refuses both. The current pair is copied back into decimation, and
    // the rest of the update runs with it.
    if (u.decimation[0] > kMaxShift || u.decimation[1] > kMaxShift) {
        CLogger::Print("ALGO ERR: statistics decimation %u, %u refused (ch %llu); %u, %u kept\n", u.decimation[0],
                       u.decimation[1], static_cast<unsigned long long>(t.channel), u.shiftX, u.shiftY);
        u.decimation[0] = u.shiftX, u.decimation[1] = u.shiftY;
    }
    u.shiftX = u.decimation[0], u.shiftY = u.decimation[1];
    if (t.h) {
        t.h->u16(stathdr::kCropScaleW, static_cast<uint16_t>(u.inputWidth >> u.shiftX));
        t.h->u16(stathdr::kCropScaleH, static_cast<uint16_t>(u.inputHeight >> u.shiftY));
        t.h->u8(stathdr::kDecimationX, u.shiftX), t.h->u8(stathdr::kDecimationY, u.shiftY);
        t.h->u32(stathdr::kPreScaleX, kPreScaleUnity), t.h->u32(stathdr::kPreScaleY, kPreScaleUnity);
    }
    // With decimOn at 0 the driver's decimation is set to 0, but shiftX and shiftY still scale the
    // geometry below. That is the case where binning already supplies the reduction.
    if (t.drv) t.drv->DecimationConfig(u.decimOn ? u.shiftX : 0, u.decimOn ? u.shiftY : 0);
    StoredWindows(t);
    // Component 0 is left out, and so is a component with a zero side.
    for (uint32_t id = 1; id < sAlgoControlStatUnit::kComponents; ++id)
        if (u.region[id].width && u.region[id].height) Component(t, id, u.region[id]);
    CISPLSCDrvRidez* lsc = t.drv ? t.drv->GetLSCDrv() : nullptr;
    if (lsc && u.lscGrid[0] && u.lscGrid[1])
        LscGridProgram(*lsc, u.lscGrid, static_cast<int32_t>(u.crop.x), static_cast<int32_t>(u.crop.y), u.shiftX,
                       u.shiftY);
    uint8_t fpns[sAlgoControlStatUnit::kFpnsBytes];
    FpnsDecimated(u, fpns);
    if (t.drv) t.drv->FPNSConfigSet(fpns);
    if (t.h) ridez::StatHdrBufferFill(t.h->bytes, t.channel);
    // The region starts at 0 and is reduced by the binning shifts only in mode 1. kMaxShift does
    // not bound these shifts, hence Shifted.
    const bool binned = f.binningMode == 1;
    if (t.drv)
        t.drv->SDECRegionSet(0, 0, Shifted(u.crop.width, binned ? f.binShiftX : 0),
                             Shifted(u.crop.height, binned ? f.binShiftY : 0));
}

bool StatDecimationProcess(statwin::sUnit& t, const sDecimationFrame& f) {
    sAlgoControlStatUnit& u = t.u;
    // Without a tuning answer the decimation stays as it was, but a moved window can still cause
    // an update.
    if (f.tuned) {
        uint8_t dx = f.dx, dy = f.dy;
        if (f.binningMode == 1) {
            // Has to come before the next line, which replaces a zero dy by the binning shift. A
            // binShiftY of 1 gives 0, so the decimator stays off; a binShiftY of 0 gives 1 and
            // turns it on, provided the tuning asks for a vertical shift.
            u.decimOn = dy ? (f.binShiftY ^ 1) : 0;
            dx = dx ? dx : f.binShiftX, dy = dy ? dy : f.binShiftY;
        } else {
            u.decimOn = dx || dy;
        }
        uint8_t cx = 0, cy = 0;
        if (t.drv) t.drv->DecimationGet(&cx, &cy);
        // Besides new shifts, a driver whose on or off state disagrees with decimOn also calls for
        // an update.
        if (dx != u.decimation[0] || dy != u.decimation[1] || (u.decimOn != 0) != (cx || cy)) {
            u.decimation[0] = dx, u.decimation[1] = dy;
            u.decimationChanged = 1;
        }
    }
    // A negative origin is kept as its 32-bit pattern; the update casts it back to signed for the
    // lens-shading grid.
    const sBTRect window = {static_cast<uint32_t>(f.originX), static_cast<uint32_t>(f.originY), f.width, f.height};
    const bool moved = !Same(window, u.crop);
    // A decimationChanged already set on entry forces the update even if shifts and window are the
    // same.
    if (!moved && !u.decimationChanged) return false;
    // Stored before the call because the update reads the crop from the unit.
    u.crop = window;
    DecimationAndCropUpdate(t, f);
    u.decimationChanged = 0;
    return true;
}

void ValidateFloatingWindow(statwin::sUnit& t) {
    if (!t.drv) return;
    CISPFEStatsDrvRidez& d = *t.drv;
    const sAlgoControlStatUnit& u = t.u;
    // A crop side of 0 means no limit, so the statistics frame's side is used. The limits are
    // multiples of 4 after decimation.
    const uint32_t fw = ((u.crop.width ? u.crop.width : u.statFrameWidth) >> u.shiftX) & ~3u;
    const uint32_t fh = ((u.crop.height ? u.crop.height : u.statFrameHeight) >> u.shiftY) & ~3u;
    using Drv = CISPFEStatsDrvRidez;
    // One loop serves both kinds of window through member pointers. It reads each enabled window
    // back from the driver and writes only those that changed; the getter yields a size, while the
    // setter takes the end corner.
    auto clamp = [&d, fw, fh](uint32_t n, bool (Drv::*on)(uint32_t) const, void (Drv::*get)(uint32_t, sBTRect*) const,
                              void (Drv::*set)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)) {
        for (uint32_t i = 0; i < n; ++i) {
            if (!(d.*on)(i)) continue;
            sBTRect r{};
            (d.*get)(i, &r);
            const sBTRect v = InsideFrame(r, fw, fh);
            if (!Same(v, r)) (d.*set)(i, v.x, v.y, v.x + v.width, v.y + v.height);
        }
    };
    clamp(sAlgoControlStatUnit::kAeAwbWindows, &Drv::IsAWBAEWindowEnable, &Drv::AWBAEWindowGet,
          &Drv::AWBAEWindowCongfig);
    clamp(sAlgoControlStatUnit::kAfWindows, &Drv::IsAFWindowEnable, &Drv::AFWindowGet, &Drv::AFWindowCongfig);
}

}  // namespace statdec
