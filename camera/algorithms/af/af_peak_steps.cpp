/*
 * Works out how far the lens moves per frame while tracking. The start steps come from a speed
 * table, optionally divided by the lens step in microns, or from an override that bypasses the
 * table. Entry 10 is the ceiling and is scaled the same way, so both sides of the comparison share
 * a unit. The bounded move ignores the table and looks only at the distance left.
 */
#include "camera/algorithms/af/af_peak_steps.h"

#include <math.h>

namespace af {
namespace {

constexpr sFocusPeakTrackingSpeedTable kDefault = {
    {{13, 25}, {13, 25}, {13, 25}, {13, 25}, {13, 25}, {13, 25}, {13, 25}, {13, 25}, {13, 25}, {13, 25}, {18, 25}}};

const sFocusPeakTrackingSpeedTable& Table(const sFocusPeakTrackingSpeedTable* t) { return t ? *t : kDefault; }

uint32_t Scaled(uint32_t step, bool newStats, float microns) {
    if (!newStats || !isfinite(microns) || microns <= 0) return step;
    const double v = step / static_cast<double>(microns);
    // Converting a double beyond the uint32_t range is undefined, so large quotients saturate. The
    // others truncate: 13 at 0.5 microns gives 26, 13 at 20 gives 0.
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

}  // namespace

const sFocusPeakTrackingSpeedTable& DefaultPeakTrackingSpeedTable() { return kDefault; }

PeakTrackingSteps PeakTrackingStartSteps(const sFocusPeakTrackingSpeedTable* table, unsigned speedIndex,
                                         uint32_t speedOverride, bool newStats, float lensStepMicrons) {
    const sFocusPeakTrackingSpeedTable& t = Table(table);
    PeakTrackingSteps s{};
    // A nonzero value in bits 8 to 11 makes the low byte the new override, so 0x114 gives 20. Such
    // an index lies outside the table, which leads to the fixed coarse step of 4 below.
    s.speedOverride = (speedIndex & 0xF00u) ? (speedIndex & 0xFFu) : speedOverride;
    if (speedIndex < sFocusPeakTrackingSpeedTable::kEntries && s.speedOverride == 0) {
        s.coarse = Scaled(t.entry[speedIndex][0], newStats, lensStepMicrons);
        s.fine = Scaled(t.entry[speedIndex][1], newStats, lensStepMicrons);
    } else {
        s.coarse = 4;
        s.fine = s.speedOverride;
    }
    s.step = PeakTrackingCoarseStepCap(table, s.coarse, newStats, lensStepMicrons);
    return s;
}

uint32_t PeakTrackingCoarseStepCap(const sFocusPeakTrackingSpeedTable* table, uint32_t coarse, bool newStats,
                                   float lensStepMicrons) {
    const uint32_t cap = Scaled(Table(table).entry[10][0], newStats, lensStepMicrons);
    return coarse < cap ? coarse : cap;
}

uint32_t PeakTrackingFineStepCap(const sFocusPeakTrackingSpeedTable* table, uint32_t fine, bool newStats,
                                 float lensStepMicrons) {
    const uint32_t cap = Scaled(Table(table).entry[10][1], newStats, lensStepMicrons);
    return fine < cap ? fine : cap;
}

uint16_t PeakTrackingBoundedMove(uint16_t from, uint16_t to) {
    const int d = from > to ? from - to : to - from;
    // From 100 to 150 the moves are 31, 12, 5 and 2. The step is at least 1, so repeated calls
    // reach the target.
    const int step = 60 * d >= 6300 ? 64 : 60 * d < 100 ? 1 : 60 * d / 100 + 1;
    if (step >= d) return to;
    return static_cast<uint16_t>(from > to ? from - step : from + step);
}

}  // namespace af
