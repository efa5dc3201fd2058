// The local tone map's statistics configuration of a frame: on a frame
// that gathers statistics, the HITH unit's thumbnails and histograms
// enabled as the host set them, the statistics geometry computed from the
// frame's window inside the HITH input and programmed (thumbnail region
// and down-sampling, local-histogram region, blocks and shift, global
// histogram region); on any other frame every thumbnail and histogram off.
#pragma once
#include <stdint.h>

#include "camera/algo/algo_misc.h"
#include "camera/device/block_drivers.h"

class CISPCLRProcDrvRidez;

namespace ridez {

struct sLtmStatsFrame {
    bool run;  // the frame gathers statistics
    bool thumbnails[6];
    bool localHist, globalHist;
    sBTRect window;          // the statistics window in the HITH input's domain
    uint32_t hithRegion[4];  // the HITH input: start x, y, end x, y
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

// `last` keeps the geometry for the frames without statistics; a window
// the geometry cannot cover (no cell fits) configures no statistics.
sLtmStats LTMStatsSetup(CISPCLRProcDrvRidez& clr, const sLtmStatsFrame& f, AlgoMisc* misc, const sLtmStats& last);

}  // namespace ridez
