// A module's phase-pixel calibration: the gain map and the crosstalk map of
// its NVM, in each module type's packed format, decoded into one common
// record (17 x 17 gains and 9 x 9 crosstalk grids per pixel type over the
// whole array) that the register-image generators read.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/hardware/phase_layouts/pdaf_geometry.h"

namespace PDAF {

enum XtalkDir : int32_t { ABOVE = 0, LEFT = 1, RIGHT = 2, BELOW = 3 };
// "ABOVE", "LEFT", "RIGHT", "BELOW"; "" outside 0..3.
const char* XtalkDirName(int32_t dir);

namespace ISP {
struct PDP;
}

struct SensorUnit {
    static constexpr int32_t kGainNodes = 17, kXtalkNodes = 9;
    struct {
        int16_t gain[4][kGainNodes][kGainNodes];        // [type][row][column], 1024 = 1.0
        int16_t xtalk[4][4][kXtalkNodes][kXtalkNodes];  // [type][XtalkDir][row][column]
    } nvm;
    int16_t scratch[kGainNodes * kGainNodes];

    // Decodes with the descriptor's decoder and clears `scratch`. A section
    // shorter than its module's layout is refused: false, and the unit is
    // left all zero (uncalibrated).
    static bool Decode(const SensorDescr& descr, const uint8_t* gainMap, unsigned gainMapSize, const uint8_t* xtalkMap,
                       unsigned xtalkMapSize, SensorUnit& unit);
    // The section lengths a module type's decoder reads (0 for an unknown id).
    static unsigned GainMapBytes(int32_t id);
    static unsigned XtalkMapBytes(int32_t id);

    static void DecodeXtalk0(Grid src, Grid dst, const uint8_t* data, int16_t* scratch, int16_t* out);
    static void DecodeXtalk1(Grid src, Grid dst, int phase, const uint8_t* data, int16_t* scratch, int16_t* out);
    static void DecodeXtalk3(Grid src, Grid dst, const uint8_t* data, int16_t* scratch, int16_t* out);
    void log(size_t channel) const;
};

// Bilinear resampling of S (n rows of m values over the increasing node
// tables X and Y) onto nodesX x nodesY nodes at (c stepX, r stepY); outside
// the nodes the edge values hold. Truncating integer divisions.
void ResampleToUnitGrid(const int32_t* X, int m, const int32_t* Y, int n, const int32_t* S, int stepX, int stepY,
                        int nodesX, int nodesY, int32_t* out);

using UnitDecoder = bool(const SensorDescr&, const uint8_t*, unsigned, const uint8_t*, unsigned, SensorUnit&);
UnitDecoder DecodeUnit_WY_IMX343_1x1HVC, DecodeUnit_MT_IMX353_2x1HHC, DecodeUnit_JU_VD56G0_1x1HV,
    DecodeUnit_TX_IMX403_1x1HVD, DecodeUnit_IN_IMX405_2x1HHC, DecodeUnit_MT_IMX353_2x1HHC_Pemba,
    DecodeUnit_ON_IMX503_1x1HVD, DecodeUnit_WI_IMX603_1x1HVD, DecodeUnit_AR_IMX613_2x1HHC, DecodeUnit_SC_IMX714_2x1HVC,
    DecodeUnit_DB_IMX703_1x1HVD, DecodeUnit_BE_IMX713_2x1HVC, DecodeUnit_PT_IMX772_2x1HVC;

// The VD56G0 modules' PDP preset straight from their gain section (384
// bytes) and parameter section (72 bytes), in mode 0 or 1; false (and no
// record written) when a section is short or a pointer null. Values that
// do not fit a 10-bit field are clamped to it.
bool GetPDPPreset_JU_VD56G0_1x1HV(const uint8_t* gainMap, unsigned gainMapSize, const uint8_t* params,
                                  unsigned paramsSize, unsigned mode, int16_t* scratch, ISP::PDP* pdp);

}  // namespace PDAF
