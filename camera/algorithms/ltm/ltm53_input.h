// The steps that turn a frame's colour-processing statistics into the
// LTM53 computation's input: the zone and global histograms, the zone luma
// and weights from the thumbnail, the thumbnail histograms and the LED
// flash's colour-correction weights. The driver runs them once a frame
// after CheckStats accepted the record.
#pragma once
#include <stdint.h>

#include "camera/algorithms/ltm/ltm53_records.h"
#include "camera/algorithms/ltm/ltm_drv.h"

namespace ltm {

// The thumbnail's rows and columns; 0 when a cell has no size.
uint32_t ThumbRows(const sCLRProcHITHStat& s);
uint32_t ThumbCols(const sCLRProcHITHStat& s);

// false (with a line) when the record cannot be read whole: a missing
// pointer, a bin count outside 1 to 64, a thumbnail of no pixels or past
// 34 x 26, a pixel of fewer than five or more than eight words, a zone or
// global histogram of no pixels. The frame's update is then skipped.
bool CheckStats(const sCLRProcHITHStat& s);

// g is the frame's LTM gain.
void ComputeLocalHistograms(const sCLRProcHITHStat& s, float g, sLtmComputeInput& in);
void ComputeGlobalHistogram(const sCLRProcHITHStat& s, sLtmComputeInput& in);
// scale is the exposure scale; a zone whose window holds no pixel gets
// weight and luma 0.
void ComputeLumaFromThumbnail(const sCLRProcHITHStat& s, bool tenBit, float scale, float g, sLtmComputeInput& in);
// q is the gain ratio.
void ComputeThumbnailHistogram(const sCLRProcHITHStat& s, float g, float q, sLtmComputeInput& in);

// How far the thumbnail's colours leave the smaller gamut, 0 to 9 (10-bit
// data saturates at half the range).
uint32_t GamutBoundaryRatio(const sCLRProcHITHStat& s, bool tenBit);

// The colour-correction grid in the frame's coordinates.
struct sCcmGrid {
    float originX, originY, tileWidth, tileHeight;
};

// The faces' weights over the 12 x 16 cells, the largest 1. A grid of
// tiles of no size gives no weights (all 0).
void ComputeSpatialCCMWeightMap(const sLTMFaceData& faces, const sCcmGrid& grid, float out[kCcmCells]);

// The flash's 16 x 16 grid reduced to the 12 x 16 weight map.
void CalculateSpatialCCMWeightMapForLEDFlash(const uint16_t grid[16 * 16], float weight, float out[kCcmCells]);

}  // namespace ltm
