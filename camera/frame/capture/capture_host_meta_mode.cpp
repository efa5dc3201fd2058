// The capture section's words on the frame's sensor mode and its strobe:
// the sensor configuration mode of the configuration and that mode's record
// of the sensor-mode table (filled by the host's noise-model and ISO rows),
// and on a flash frame the strobe's two currents and its pre-flash colour
// temperature estimate.
#include <string.h>

#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/frame/capture/capture_core.h"

namespace {

constexpr size_t kModeAt = 340, kModeValuesAt = 344, kStrobeCurrentAt = 380, kPreFlashCctAt = 384;
// The record's words in the order the section carries them: the noise
// model's two middle words change places (the host's noise-model row
// stores them swapped), so the section holds them as the host sent them.
constexpr uint32_t kModeWordOrder[6] = {0, 1, 3, 2, 4, 5};

void put16(uint8_t* s, size_t at, uint16_t v) { memcpy(s + at, &v, sizeof v); }
void put32(uint8_t* s, size_t at, uint32_t v) { memcpy(s + at, &v, sizeof v); }

}  // namespace

// The mode of the configuration as the ISO-base row names it: binning
// factors, the sensor's binning mode and whether it is HDR.
uint32_t CImageCaptureCore::SensorConfigModeOf(int32_t config) const {
    sCImageSensorConfig c{};
    if (!mSensor || mSensor->ConfigGet(static_cast<int16_t>(config), &c) != 0) return 0;
    return GetSensorConfigMode(c.binH, c.binV, mSensor->ConfigBinningModeGet(config),
                               mSensor->IsHDRConfiguration(config) != 0, false, false);
}

// A word the mode's record leaves 0 is mode 0's.
void CImageCaptureCore::SensorModeFieldsWrite(uint8_t* s) const {
    const uint32_t mode = SensorConfigModeOf(static_cast<int32_t>(mConfigIndex));
    put32(s, kModeAt, mode);
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t w = kModeWordOrder[i], own = SensorModeValue(mode, w);
        put32(s, kModeValuesAt + 4 * i, own ? own : SensorModeValue(0, w));
    }
    uint16_t first = 0, second = 0;
    if (mStrobe && FlashWord()) mStrobe->StrobeCurrentGet(&first, &second);
    put16(s, kStrobeCurrentAt, first);
    put16(s, kStrobeCurrentAt + 2, second);
    put16(s, kPreFlashCctAt, mStrobe ? static_cast<uint16_t>(mStrobe->PreFlashCCTEstimateGet()) : 0);
}
