/*
 * Decides whether a frame gathers tone-map statistics, programs the colour-processing driver for
 * it and records the resulting geometry in the frame's metadata. The decision reaches
 * LTMStatsSetup as the frame's run flag; the result it returns is both the input of LtmStatsRecord
 * and the `last` of a later call. That hand-over keeps a computed geometry available through
 * frames that gather nothing. The rectangle helpers work in 64 bits, so that sums of start and
 * size cannot wrap.
 */
#include "camera/frame/blocksetup/ltm_stats_setup.h"

#include <algorithm>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"

namespace ridez {

namespace {

void AllOff(CISPCLRProcDrvRidez& clr) {
    for (uint32_t i = 0; i < 6; ++i) clr.ThumbnailEnable(i, false);
    clr.LocalHistogramEnable(false);
    clr.GlobalHistogramEnable(false);
}

uint16_t U16(uint32_t v) { return static_cast<uint16_t>(v); }

int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

}  // namespace

bool LtmStatsDue(const sLtmStatsDecision& d) {
    // Multi-pass frames are settled here alone: the hold, skip and exposure tests below do not
    // apply to them.
    if (d.multiPass) {
        const bool pass =
            ((d.passMode == 2 || d.passMode == 4) && d.passIndex == 2) || (d.passMode == 3 && d.passIndex == 1);
        return d.lastStep && pass;
    }
    bool run = d.replay || d.slotReady;
    if (d.still || d.bracket || d.skip) run = false;
    // This assigns the result afresh, so with the set on and neither a still nor streaming,
    // forceFull overrides even a bracket or skip. The tests after it can only turn the run off, so
    // their place after this line matters.
    if (d.msControl && !d.still && !d.streaming) run = d.forceFull;
    // With holdFrame 100, frames up to 103 gather nothing and 104 is the first that may. The
    // 64-bit sum keeps a hold near the top of the 32-bit range from wrapping.
    if (d.holdOn && uint64_t{d.frameNumber} <= uint64_t{d.holdFrame} + 3) run = false;
    // Before any result was applied, a frame whose exposure stays as it
    // is adds nothing the last statistics did not show.
    if (d.exposureKnown && !d.exposureBypass && !d.stillFrame && !d.appliedOnce && !d.exposureChanges) run = false;
    return run;
}

void LtmHithCrop(const uint32_t hith[4], const sBTRect* region, uint32_t out[4]) {
    if (!region) {
        out[0] = hith[0], out[1] = hith[1];
        out[2] = hith[2] > hith[0] ? hith[2] - hith[0] : 0, out[3] = hith[3] > hith[1] ? hith[3] - hith[1] : 0;
        return;
    }
    const int64_t rx[2] = {region->x, int64_t{region->x} + region->width};
    const int64_t ry[2] = {region->y, int64_t{region->y} + region->height};
    // Adding 3 to the input's start alone keeps the aligned result from falling before the input.
    // For an input from 10 to 1000 and a region at 21, 500 wide: x = max(21, 13) aligned to 20,
    // and the width is 521 - 20 = 501, cut to 500.
    const int64_t x = Max64(rx[0], int64_t{hith[0]} + 3) & ~int64_t{3},
                  y = Max64(ry[0], int64_t{hith[1]} + 3) & ~int64_t{3};
    const int64_t w = (Min64(hith[2], rx[1]) - x) & ~int64_t{3}, h = (Min64(hith[3], ry[1]) - y) & ~int64_t{3};
    out[0] = static_cast<uint32_t>(x), out[1] = static_cast<uint32_t>(y);
    // Ranges that do not overlap give a negative extent, which becomes 0 instead of a huge
    // unsigned size.
    out[2] = w > 0 ? static_cast<uint32_t>(w) : 0, out[3] = h > 0 ? static_cast<uint32_t>(h) : 0;
}

sBTRect LtmWindowInRegion(const sBTRect& window, const sBTRect& region) {
    const int64_t x = Max64(window.x, region.x), y = Max64(window.y, region.y);
    const int64_t x1 = Min64(int64_t{window.x} + window.width, int64_t{region.x} + region.width);
    const int64_t y1 = Min64(int64_t{window.y} + window.height, int64_t{region.y} + region.height);
    sBTRect r{};
    r.x = static_cast<uint32_t>(x), r.y = static_cast<uint32_t>(y);
    // Disjoint rectangles give a size of 0, while the start stays at the later of the two.
    r.width = x1 > x ? static_cast<uint32_t>(x1 - x) : 0, r.height = y1 > y ? static_cast<uint32_t>(y1 - y) : 0;
    return r;
}

sBTRect LtmGrid(const sLTMSizeConfig& c) { return {c.gridX, c.gridY, c.gridWidth, c.gridHeight}; }

void LtmStatsRecord(const sLtmStats& s, bool stillFrame, const sBTRect& ltmRegionOut, sMetaData* m) {
    if (!m) return;
    sMetaData::sLtmStatsGeometry& g = m->ltmStatsGeometry;
    g.flag = 0;
    // Without statistics the other fields keep what they held, so they mean nothing while the flag
    // is 0.
    if (!s.run) return;
    const sLTMSizeConfig& c = s.size;
    // As the registers took them: 16-bit values.
    g.thumbStart[0] = U16(c.hithX), g.thumbStart[1] = U16(c.hithY);
    g.thumbSize[0] = c.hithWidth, g.thumbSize[1] = c.hithHeight;
    g.histStart[0] = U16(c.hithStartX), g.histStart[1] = U16(c.hithStartY);
    g.histBlock[0] = c.hithCellWidth, g.histBlock[1] = c.hithCellHeight;
    g.ltmRegion[0] = ltmRegionOut.x, g.ltmRegion[1] = ltmRegionOut.y;
    g.ltmRegion[2] = ltmRegionOut.width, g.ltmRegion[3] = ltmRegionOut.height;
    g.flag = stillFrame;
}

sLtmStats LTMStatsSetup(CISPCLRProcDrvRidez& clr, const sLtmStatsFrame& f, AlgoMisc* misc, const sLtmStats& last) {
    sLtmStats s{};
    // Carried over first, so that each early return below still hands back the last geometry with
    // run false and the statistics sizes 0.
    s.geometry = last.geometry, s.size = last.size;
    const uint32_t* h = f.hithRegion;
    // An empty or inverted HITH input has nothing to gather.
    if (!f.run || !misc || h[2] <= h[0] || h[3] <= h[1]) {
        AllOff(clr);
        return s;
    }
    // The LTM region: the window from the HITH input's start, no larger
    // than the input, at least 320 x 240.
    const uint32_t hw = h[2] - h[0], hh = h[3] - h[1];
    s.ltmRegion.x = f.window.x - h[0], s.ltmRegion.y = f.window.y - h[1];
    // The minimum is applied last and wins over the input's size: an input 300 wide still gives a
    // region 320 wide.
    s.ltmRegion.width = std::max(std::min(hw, f.window.width), kLtmMinWidth);
    s.ltmRegion.height = std::max(std::min(hh, f.window.height), kLtmMinHeight);
    sLTMSizeConfig c{};
    // The sizes go into a local, and a non-zero result leaves s.size with the last good geometry.
    if (misc->CalcLTMandHITHSizes(&s.ltmRegion, kLtmGridMargin, &c) != 0) {
        AllOff(clr);
        return s;
    }
    s.run = s.geometry = true, s.size = c;
    for (uint32_t i = 0; i < 6; ++i) {
        clr.ThumbnailEnable(i, f.thumbnails[i]);
        s.thumbnailsOn += f.thumbnails[i];
    }
    clr.LocalHistogramEnable(f.localHist);
    clr.GlobalHistogramEnable(f.globalHist);
    LtmHithCrop(h, f.hqRegion ? &f.hqMapped : nullptr, s.crop);
    clr.ThumbnailRegionSet(U16(c.hithX), U16(c.hithY), U16(c.hithEndX), U16(c.hithEndY));
    clr.LocalHistRegionSet(U16(c.hithStartX), U16(c.hithStartY), U16(c.hithStopX), U16(c.hithStopY));
    // The global histogram's corners are the input's start and its size
    // (the HITH domain's coordinates run from the input's start).
    clr.GlobalHistRegionSet(U16(s.crop[0]), U16(s.crop[1]), U16(s.crop[2]), U16(s.crop[3]));
    // Three enabled thumbnails of 64 x 48 bins give 9216; with none enabled the size is 0 though
    // the frame still counts as run.
    s.thumbStatSize = s.thumbnailsOn * c.hithBinsX * c.hithBinsY;
    s.histStatSize = kHistStatBytes;
    clr.ThumbnailDownsampleFactorSet(U16(c.binWidth), U16(c.binHeight));
    clr.LocalHistogramConfig(2);
    clr.LocalHistogramBlockSizeSet(c.hithCellWidth, c.hithCellHeight, c.hithCellWidth2, c.hithCellHeight2);
    clr.LocalHistogramShiftSet(c.hithShift);
    return s;
}

}  // namespace ridez
