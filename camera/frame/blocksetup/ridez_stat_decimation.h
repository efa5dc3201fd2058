// A statistics unit's decimation and window, frame by frame. The sensor
// tuning's decimation for the frame's mode and the part of the sensor
// output the statistics see decide whether the unit's geometry is due;
// when it is, every stored window, component region and grid is
// programmed again from its full-resolution copy in decimated window
// coordinates, so repeated updates never accumulate rounding. The floating
// windows are then kept inside the decimated frame.
#pragma once
#include <stdint.h>

#include "camera/frame/blocksetup/algo_stat_windows.h"

class CISPLSCDrvRidez;

namespace statdec {

// What a frame tells the decision.
struct sDecimationFrame {
    bool tuned;                    // the sensor tuning answered: dx, dy hold
    uint8_t dx, dy;                // its decimation shifts
    uint32_t binningMode;          // the channel's binning mode word
    uint8_t binShiftX, binShiftY;  // the frame's binning shifts
    int32_t originX, originY;      // the statistics window in the sensor output
    uint32_t width, height;        // 0: no limit
};

// Decides the unit's decimation and window; true when the geometry was
// programmed again.
bool StatDecimationProcess(statwin::sUnit& t, const sDecimationFrame& f);
// The decided shifts made current and the whole geometry programmed.
void DecimationAndCropUpdate(statwin::sUnit& t, const sDecimationFrame& f);
// The enabled AE/AWB and AF windows pulled inside the decimated frame.
void ValidateFloatingWindow(statwin::sUnit& t);

// The unit's FPNS record with its four x values (bytes 16-31) and four y
// values (32-47) decimated.
void FpnsDecimated(const sAlgoControlStatUnit& u, uint8_t out[sAlgoControlStatUnit::kFpnsBytes]);
// The statistics lens-shading grid (step - 1, offset, spacing; x then y)
// over a window at `originX`, `originY`, decimated by the shifts; what was
// written, x then y.
struct sLscGridRegs {
    uint32_t interval[2], offset[2];
    uint16_t spacing[2];
};
sLscGridRegs LscGridProgram(CISPLSCDrvRidez& d, const uint16_t grid[6], int32_t originX, int32_t originY, uint8_t sx,
                            uint8_t sy);

}  // namespace statdec
