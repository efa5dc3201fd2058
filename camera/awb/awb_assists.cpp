// The white-balance core's assists as its frame step and the filter drive
// them: the photometer's measurements and daylight probability, and the
// main flash's white point.
#include <math.h>

#include "camera/awb/awb_ridez.h"
#include "camera/device/system_configurator.h"
#include "framework/log/logger.h"

void CAWBAFERidez::PhotometerSample(const sFlickerResult& r) {
    SetFlickerDetectionResult(r);
    photometer.Select(FW_platformID);
    awbphoto::CAWBAFEPhotometerAssistOstrel::SetFlickerDetectionResult(&photometerMeta, r.status, r.value,
                                                                       r.words[0], r.words[1], r.words[2]);
}

// The frame's brightness is its AE lux; a negative or non-finite one
// counts as 0.
void CAWBAFERidez::PhotometerStep(float frameLux) {
    if (!flickerAwbEnable || !photometerMeta.newSample) return;
    const float l = isfinite(frameLux) && frameLux > 0 ? frameLux : 0;
    const float root = floorf(sqrtf(l) + 0.5f);
    photometerMeta.sqrtLux[photometerMeta.index % awbphoto::sPhotometerAWBMetadata::kSlots] =
        static_cast<uint16_t>(root > 65535 ? 65535 : root);
    photometerDaylight = photometer.updatePhotometerDetectionOutput(&photometerMeta);
    CLogger::Print("%s: photometer measurement %u (mode %u): daylight %.2f, stability %.2f, change %.2f\n", Name(),
                   static_cast<unsigned>(photometerMeta.count), static_cast<unsigned>(photometer.Mode()),
                   static_cast<double>(photometerDaylight), static_cast<double>(photometerMeta.secondScore),
                   static_cast<double>(photometerMeta.changeScore));
}

bool CAWBAFERidez::ProjectFlash(float strength, float ledRatio, uint32_t type,
                                const awbflash::sPerModuleLEDCalibData& calib) {
    return awbflash::ProjectFlashWP(*this, projector, flashWp, channelByte, strength, ledRatio, type, calib);
}
