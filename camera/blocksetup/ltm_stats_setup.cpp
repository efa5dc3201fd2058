#include "camera/blocksetup/ltm_stats_setup.h"

#include <algorithm>

#include "camera/blocksetup/be_drivers.h"

namespace ridez {

namespace {

void AllOff(CISPCLRProcDrvRidez& clr) {
    for (uint32_t i = 0; i < 6; ++i) clr.ThumbnailEnable(i, false);
    clr.LocalHistogramEnable(false);
    clr.GlobalHistogramEnable(false);
}

uint16_t U16(uint32_t v) { return static_cast<uint16_t>(v); }

}  // namespace

sLtmStats LTMStatsSetup(CISPCLRProcDrvRidez& clr, const sLtmStatsFrame& f, AlgoMisc* misc, const sLtmStats& last) {
    sLtmStats s{};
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
    s.ltmRegion.width = std::max(std::min(hw, f.window.width), kLtmMinWidth);
    s.ltmRegion.height = std::max(std::min(hh, f.window.height), kLtmMinHeight);
    sLTMSizeConfig c{};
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
    s.crop[0] = h[0], s.crop[1] = h[1], s.crop[2] = hw, s.crop[3] = hh;
    clr.ThumbnailRegionSet(U16(c.hithX), U16(c.hithY), U16(c.hithEndX), U16(c.hithEndY));
    clr.LocalHistRegionSet(U16(c.hithStartX), U16(c.hithStartY), U16(c.hithStopX), U16(c.hithStopY));
    // The global histogram's corners are the input's start and its size
    // (the HITH domain's coordinates run from the input's start).
    clr.GlobalHistRegionSet(U16(s.crop[0]), U16(s.crop[1]), U16(s.crop[2]), U16(s.crop[3]));
    s.thumbStatSize = s.thumbnailsOn * c.hithBinsX * c.hithBinsY;
    s.histStatSize = kHistStatBytes;
    clr.ThumbnailDownsampleFactorSet(U16(c.binWidth), U16(c.binHeight));
    clr.LocalHistogramConfig(2);
    clr.LocalHistogramBlockSizeSet(c.hithCellWidth, c.hithCellHeight, c.hithCellWidth2, c.hithCellHeight2);
    clr.LocalHistogramShiftSet(c.hithShift);
    return s;
}

}  // namespace ridez
