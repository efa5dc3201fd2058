// The calibration's window peak offsets as a focus actuator's two grids
// (both 0 when the record is not valid); a count past the grid's 15 cells
// is held to it, cells past the count stay 0. Inline: the drivers'
// calibration keeps its pace.
#pragma once
#include <string.h>

#include "camera/foundation/calibration/calibration_records.h"
#include "camera/foundation/device/focus_device.h"

inline void FieldCurvatureTake(CAutoFocusDevice& device, const sFieldCurveData& f) {
    float grid[2][CAutoFocusDevice::kGridColumns * CAutoFocusDevice::kGridRows] = {};
    if (f.valid) {
        const size_t n = sizeof grid[0] / sizeof grid[0][0];
        memcpy(grid[0], f.infWin, sizeof(float) * (f.infWinCount < n ? f.infWinCount : n));
        memcpy(grid[1], f.macroWin, sizeof(float) * (f.macroWinCount < n ? f.macroWinCount : n));
    }
    device.FieldCurvatureGridsSet(grid[0], grid[1]);
}
