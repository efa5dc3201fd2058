// The unit tests' calibration of the simulated lens: an APS and an OIS
// record (80 Hz, Q 5, its position cubic, 20 µm of sag, its end stops),
// with the state-space controller v01 and the IDOL plant model 18, handed
// out as a module record would be.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/nv_storage.h"

class CApsCalibrationFixture : public CNVMParserBase {
public:
    static constexpr float kF0 = 80, kQ = 5, kSagUm = 20;
    static constexpr float kCubic[4] = {0, 1.5f, 0.002f, -0.00001f};  // µm from mA
    uint32_t GetOISCalData(sOisCalData* out) override;
    uint32_t GetAPSCalData(sApsCalData* out, uint32_t source) override;
};
