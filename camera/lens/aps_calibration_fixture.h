// The lens calibration the focus loop runs on until the module-data parser
// reads the IMX405's: an APS and an OIS record that describe the simulated
// lens (80 Hz, Q 5, its position cubic, 20 µm of sag, its end stops), with
// the state-space controller v01 and the IDOL plant model 18.
#pragma once
#include <stdint.h>

#include "camera/device/nv_storage.h"

class CApsCalibrationFixture : public CNVMParserBase {
public:
    static constexpr float kF0 = 80, kQ = 5, kSagUm = 20;
    static constexpr float kCubic[4] = {0, 1.5f, 0.002f, -0.00001f};  // µm from mA
    uint32_t GetOISCalData(sOisCalData* out) override;
    uint32_t GetAPSCalData(sApsCalData* out, uint32_t source) override;
};
