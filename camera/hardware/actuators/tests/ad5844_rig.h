// The AD5844 tests' common rig: the calibration fixture's record and a
// started driver on bus 1 calibrated with a record.
#pragma once
#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {

inline sApsCalData fixture() {
    sApsCalData cal;
    CApsCalibrationFixture().GetAPSCalData(&cal, 0);
    return cal;
}

// The record's position quadratic at reading `r`.
inline float quad(const sApsCalData& c, float r) {
    return c.APS_Delta_C[0] + c.APS_Delta_C[1] * r + c.APS_Delta_C[2] * r * r;
}

// Runs `body` with a started driver on bus 1 calibrated with `cal`.
template <typename Body>
void withDriver(Camera& c, const sApsCalData& cal, Body body) {
    c.run(
        [&] {
            CSMBusController* smb = Camera::bus(1);
            CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
            ASSERT_TRUE(af);
            af->Start();
            af->APSCalibrationDataSet(&cal);
            body(af);
            delete af;
            delete smb;
        },
        1500000);
}

}  // namespace camtest
