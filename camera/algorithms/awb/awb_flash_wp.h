// The flash white point of a dual-LED flash: the flash's own white point
// as an ellipse in the chromaticity plane (from the LED ratio or the
// module's calibration), the measured white point projected onto it, the
// flash's share of the shot from the ambient ratio and the distance, and
// from these the shot's gains, the flash white point's gains and the CCM
// blended toward the flash CCM (at most 40 %).
#pragma once
#include <stdint.h>

#include "camera/algorithms/awb/awb_core.h"

namespace awbflash {

// A flash module's LED calibration (raw R/G and B/G of each LED).
struct sPerModuleLEDCalibData {
    uint8_t first, valid;
    float led1RG, led1BG, led2RG, led2BG;
};

// A three-point curve: the segment by the middle x, clamped to [0, 1].
float Curve(const float (*points)[2], float input);

class CDualLEDsWhitePointProjector {
public:
    CDualLEDsWhitePointProjector();
    virtual ~CDualLEDsWhitePointProjector() = default;
    // Types 0, 10 and 11 take `config` and keep it for later calls; the
    // others use the one last kept (the built-in default at first).
    void ParamInit(float strength, float ledRatio, uint32_t type, const sPerModuleLEDCalibData* calib,
                   const sDualLEDsWhitePointProjectionConfig* config);
    // false (the gains, CCM and results untouched) for a gain, ratio or
    // denominator of 0 or not finite.
    bool WhitePointProject(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, float* gainR,
                           float* gainB, float* flashGainR, float* flashGainB, float* ccm, float* share) const;
    const sDualLEDsWhitePointProjectionConfig* config;
    float centreX = 0, centreY = 0, axisA = 0, axisB = 0, cosTheta = 1, sinTheta = 0;
    float ledRatio = 0, strength = 0;
};

// What the core keeps of the flash white point.
struct sFlashWPState {
    uint32_t flashWpGain[3] = {7611, 4096, 9183};
    float flashShare = 0;
};

// The LED calibration through the inverse of the module's matching model.
void calculateSTRBkeyFromWideCameraNew(const CAWBAFE& core, sPerModuleLEDCalibData* calib);
// The shot's gains and CCM (not for type 10) and the flash white point's
// gains and share; type 6 marks the core stable. false with a line when
// the projection refused its input (nothing changed).
bool ProjectFlashWP(CAWBAFE& core, CDualLEDsWhitePointProjector& projector, sFlashWPState& state, uint8_t channel,
                    float strength, float ledRatio, uint32_t type, sPerModuleLEDCalibData calib);

}  // namespace awbflash
