// The local tone map's statistics configuration of a frame: on a frame
// that gathers statistics, the HITH unit's thumbnails and histograms
// enabled as the host set them, the statistics geometry computed from the
// frame's window inside the HITH input and programmed (thumbnail region
// and down-sampling, local-histogram region, blocks and shift, global
// histogram region); on any other frame every thumbnail and histogram off.
#pragma once
#include <stdint.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/records/frame_meta.h"

class CISPCLRProcDrvRidez;

namespace ridez {

struct sLtmStatsFrame {
    bool run;  // the frame gathers statistics
    bool thumbnails[6];
    bool localHist, globalHist;
    sBTRect window;          // the statistics window in the HITH input's domain
    uint32_t hithRegion[4];  // the HITH input: start x, y, end x, y
    bool hqRegion;           // the sensor's high-quality raw region applies
    sBTRect hqMapped;        // that region in the HITH input's domain
};

struct sLtmStats {
    bool run;       // statistics configured on this frame
    bool geometry;  // `size` holds a computed geometry (kept from the last)
    uint32_t thumbnailsOn;
    sLTMSizeConfig size;
    uint32_t thumbStatSize, histStatSize;  // 0 without statistics
    uint32_t crop[4];                      // the global histogram's x, y, width, height
    sBTRect ltmRegion;
};

inline constexpr uint32_t kHistStatBytes = 3072, kLtmMinWidth = 320, kLtmMinHeight = 240;
inline constexpr float kLtmGridMargin = 0.5f;

// Whether a frame gathers the tone map's statistics: what the frame and
// its channel say of it.
struct sLtmStatsDecision {
    bool slotReady;      // the decimation slot lets the frame run
    bool replay;         // processed from host memory: the slot is not asked
    bool still;          // a still processing kind
    bool bracket, skip;  // a bracketed capture; the frame skips statistics
    bool msControl;      // the synchronised set is on
    bool streaming;
    bool forceFull;  // the set's first force-full-processing switch
    bool holdOn;
    uint32_t holdFrame, frameNumber;
    bool exposureKnown;   // the record carries the applied and next exposure
    bool exposureBypass;  // either exposure-test bypass field is set
    bool stillFrame, appliedOnce, exposureChanges;
    bool multiPass, lastStep;
    uint32_t passMode, passIndex;
};
bool LtmStatsDue(const sLtmStatsDecision& d);

// The global histogram's crop in the HITH input (x0, y0, x1, y1) when the
// sensor gives a high-quality raw region (`region`, mapped into the HITH
// input's domain, x, y, w, h): from the later start, 4-aligned up from
// the input's, to the earlier end, 4-aligned down; without one (null) the
// whole input. Out: x, y, width, height.
void LtmHithCrop(const uint32_t hith[4], const sBTRect* region, uint32_t out[4]);

// The statistics window (x, y, w, h) inside the high-quality region.
sBTRect LtmWindowInRegion(const sBTRect& window, const sBTRect& region);

// The LTM grid of a geometry (x, y, width, height) in the HITH input.
sBTRect LtmGrid(const sLTMSizeConfig& c);

// The frame's record of its statistics geometry: the flag cleared on every
// frame; on a statistics frame the thumbnail and local-histogram regions
// as programmed, the LTM grid as mapped into output coordinates
// (`ltmRegionOut`) and the flag taking `stillFrame`.
void LtmStatsRecord(const sLtmStats& s, bool stillFrame, const sBTRect& ltmRegionOut, sMetaData* m);

// `last` keeps the geometry for the frames without statistics; a window
// the geometry cannot cover (no cell fits) configures no statistics.
sLtmStats LTMStatsSetup(CISPCLRProcDrvRidez& clr, const sLtmStatsFrame& f, AlgoMisc* misc, const sLtmStats& last);

}  // namespace ridez
