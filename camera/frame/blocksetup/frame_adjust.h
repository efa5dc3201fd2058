// Per-frame adjustments of the set-ups: the noise filter's strength
// against a weakened lens shading, the white balance under a gain-down,
// the back-end window under warp, the fusion's noise level, and the CAR
// stage's windows and table rebuild.
#pragma once
#include <stdint.h>

namespace ridez {

// Override byte 2 of the raw noise filter for the two sensors whose lens
// shading the filter compensates (others keep `byte`).
uint8_t RnfLensShadingOverride(uint32_t sensorId, float lsStrength, bool modeFlag, uint8_t byte);

// The raw noise filter's bypass: a reprocessing runs it, a
// pedestal-preserving output does not, else the channel's switch and the
// tuning's say.
bool RnfBypass(bool reprocessing, bool pedestalPreserving, bool enabled, bool tuned);

// The gains applied under a gain-down: each over the recovery's Q12 gain
// (0 for a gain of 0); without one, the frame's.
void AdjustAwbForHr(bool gainDownOn, uint16_t hrGainDownQ12, const uint16_t gains[4], uint16_t applied[4]);

// The back-end window under warp: w / 1.1 and h / 1.1 (halves away from
// zero), centred in the window.
struct sWindow {
    int32_t x, y;
    uint32_t w, h;
};
sWindow WarpWindow(const sWindow& w, bool warp);

// The fusion's noise level b for tuning 1300 with neither sensor-mode flag
// at g = tuning gain word / 256.
uint32_t FuseLevel1300(float g);

// The CAR stage's windows: the frame's, or with both raw scalers each half
// plus 64 columns, overlapping by 128.
struct sCarWindows {
    sWindow w[2];
};
sCarWindows CarWindows(int32_t x, int32_t y, uint32_t width, uint32_t height, bool dual);
// The grid is remade when the sensor mode or its flags change (the whole
// 32-bit words are kept: a word past 16 bits would otherwise never match).
struct sCarMode {
    bool built;
    uint32_t mode, word;
    bool flag[2];
};
bool CarRebuild(sCarMode& kept, uint32_t mode, uint32_t word, const bool flag[2]);

}  // namespace ridez
