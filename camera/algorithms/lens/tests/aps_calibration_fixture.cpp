// The calibration fixture's records.
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"

#include "camera/foundation/calibration/calibration_records.h"

namespace {

constexpr float kMaPerCode = 0.14655593f;

float position(int16_t code) {
    const float e = static_cast<float>(code - 1024) * kMaPerCode;
    const float* c = CApsCalibrationFixture::kCubic;
    return c[0] + e * (c[1] + e * (c[2] + e * c[3]));
}

}  // namespace

uint32_t CApsCalibrationFixture::GetAPSCalData(sApsCalData* a, uint32_t) {
    if (!a) return 1;
    *a = {};
    a->cameraModule = 1;
    a->controllerVersion = 0;       // v01, the state-space loop for this lens
    a->controllerVersionIL = 33;    // no inner-loop controller
    a->controllerVersionIDOL = 18;  // the IDOL feed-forward and its plant model
    a->afResFreqHz = kF0;
    a->afResQ = kQ;
    a->afResQSaddle = 0.9f;
    a->afResFreqHzHighTemp = kF0;
    a->afResQHighTemp = kQ;
    a->afResQSaddleHighTemp = 0.9f;
    a->vcmSagUm = kSagUm;
    for (int i = 0; i < 4; ++i) a->aps_vcm_c_ummA[i] = kCubic[i];
    // Zero current rests on the bottom stop; full current is the top.
    a->Bottom_endStop_DAC = 1024;
    a->Top_endStop_DAC = 2047;
    a->aps_bottomEndStop_zPos = position(1024);
    a->aps_topEndStop_zPos = position(2047);
    a->linear_Bottom_Delta_DAC = 0;  // the open-loop map's codes: zero to 1000
    a->linear_Top_Delta_DAC = 1000;
    a->bottomLinearDac = 1100;
    a->topLinearDac = 1900;
    a->bottomLinearZ = position(1100);
    a->topLinearZ = position(1900);
    // Position (µm) from the Hall reading, whose steps are the drive codes
    // the cubic's inverse gives: the least-squares quadratic and line of
    // the cubic (less the sag) over codes 0-1023, within 1.7 and 2.6 µm.
    a->APS_Delta_C[0] = -21.6800897f;
    a->APS_Delta_C[1] = 0.239589964f;
    a->APS_Delta_C[2] = -5.34604967e-06f;
    a->APS_Lin_C0 = -20.7485352f;
    a->APS_Lin_C1 = 0.23412095f;
    a->vcmHigherPrecision = 1.5f;
    a->vcmSensitivityUmPerMa = 1.5f;
    a->vcmSensitivityMaPerUm = 0.665f;
    a->sensitivityScaleMin = 0.5f;  // the slope the drive takes: 0.33-1.0 mA/µm
    a->sensitivityScaleMax = 1.5f;
    a->ApsInitialTemp_Delta = 35;  // the chip model's temperature
    a->microsToBCalculated = 1;
    // mA from µm: the cubic's inverse over 0-150 mA, within 0.08 mA.
    const float mAum[4] = {7.54794344e-04f, 0.665018454f, -5.06358714e-04f, 1.59846586e-06f};
    for (int i = 0; i < 4; ++i) a->aps_vcm_c_mAum[i] = mAum[i];
    a->idolModelEnable = 1;
    a->viscoElasticSetValid = 1;
    const float low[4] = {0.0017f, 0.044f, 0.08f, 0.05f}, high[4] = {0.0019f, 0.05f, 0.1f, 0.06f};
    for (int i = 0; i < 4; ++i) {
        a->viscoElasticLowTemp[i] = low[i];
        a->viscoElasticHighTemp[i] = high[i];
    }
    a->viscoElasticResFreqHz = kF0;
    a->viscoElasticResQ = kQ;
    a->viscoElasticLowTempC = 25;
    a->viscoElasticHighTempC = 60;
    a->idolHighTempEnable = 0;
    return 0;
}

uint32_t CApsCalibrationFixture::GetOISCalData(sOisCalData* o) {
    if (!o) return 1;
    *o = {};
    o->controllerVersion = 33;
    o->controllerVersionIL = 33;
    for (int i = 0; i < 2; ++i) {
        o->hToMicrons[i] = 256;  // one µm a Hall step
        o->micronsToB[i] = 4096;
        o->hToBScaling[i] = 1;
        o->emCorrection[i] = 1;
        o->hallSign[i] = 1;
    }
    o->radiansFromXtoH[1] = o->radiansFromXtoB[1] = 1.57079633f;
    o->hardStopPX = o->hardStopPY = 150 * 256;
    o->hardStopNX = o->hardStopNY = -150 * 256;
    o->contactHardStopPX = o->contactHardStopPY = 160 * 256;
    o->contactHardStopNX = o->contactHardStopNY = -160 * 256;
    o->calFudgeFactor = 1;
    o->margin = 35;
    return 0;
}
