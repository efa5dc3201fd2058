// The module calibration records the sensor drivers fill and hand out as
// whole copies: the focus actuator's position-sensing calibration
// (1640 bytes) and the lens distortion (1768 bytes). Fields are in the
// records' order with their natural alignment; the bytes after the last
// field are reserved and stay 0. Plain structures: no pointers, copied
// whole, zero until a driver or parser fills them.
#pragma once
#include <stdint.h>

struct sOisZCalData {
    uint8_t valid;
    uint8_t unused;
    uint16_t bias, offset, gain;
    float delta0Deg[4], delta180Deg[4];
    float deltaZ0Deg[2], deltaZ180Deg[2];
    float postureAdc[2], postureZPos[2];
    float coeffSetA[3], coeffSetB[4];
    float tableMean[5];
    float postureZPosHalfSpan, scaledZ;
};

struct sFieldCurveData {
    uint8_t valid, infWinCount, macroWinCount;
    float infWin[15], macroWin[15];
    float infTiltX, infTiltY, macroTiltX, macroTiltY;
    uint8_t roiValid;
    float calDistanceInf_mm, calDistanceMacro_mm;
    float roi_center_x_coord[15], roi_center_y_coord[15];
};

// Two reference temperatures kept at 4-byte alignment, where the record
// places them.
#pragma pack(push, 4)
struct sApsRefTemps {
    double value[2];
};
#pragma pack(pop)

struct sApsCalFields {
    uint16_t legacyWordsA[8], legacyWordsB[4];
    uint32_t controllerVersion, controllerVersionIL, controllerVersionIDOL;
    uint16_t apsCurrentBiasReg, afeOffsetReg, afeAuxReg, afeGainReg, oisBiasReg, vaskelBiasReg;
    int8_t microsToBCalculated;
    float vcmSensitivityUmPerMa;
    int32_t sensitivityWord;  // Q16
    float eflTempCoeff, EFL_Model_Temp_COE, extCalAux, pflZEstimate;
    int16_t apsOffsetW, apsOffsetE;
    float vcmHigherPrecision, vcmSensitivityMaPerUm;
    int16_t apsNeutralCode;
    float aps_vcm_d_Delta[4];
    uint8_t cameraModule, cameraVer, cameraBuild, cameraConfig, apsCalibrationOption, cameraRevision, apsCalFlags;
    float afResFreqHz, afResQ, afResFreqHzHighTemp, afResQHighTemp;
    float dynamicDistortionFactor_m, dynamicDistortionFactor_b;  // stored x256
    int16_t Bottom_endStop_DAC, Top_endStop_DAC;
    float aps_bottomEndStop_zPos, aps_topEndStop_zPos, pAps_B_zPos;
    int16_t linear_Bottom_Delta_DAC, linear_Top_Delta_DAC;
    float APS_Delta_C[4];
    float APS_Delta_A1, APS_Delta_A2, APS_Delta_A3, alpha_Delta, beta_Delta, rho_Delta;
    float ApsInitialTemp_Delta, coilInitialRes_Delta, coil_init_temp;
    float APS_Lin_C0, APS_Lin_C1;
    float oisInterWide_c[6], oisInterWide_b[2], oisInterWide_c_M[6];
    float oisInterTele_c[6], oisInterTele_c_M[6];
    float Bz_emCoupling_p_Delta, Bz_emCoupling_n_Delta;
    int16_t crossAfRaw[2];
    float Cross_AF_emCoupling_C0, Cross_AF_emCoupling_C1;
    float aps_vcm_c_mAum[4], aps_vcm_c_ummA[4];
    uint16_t apsReservedCode;
    float apsReservedValue;
    int16_t bottomLinearDac, topLinearDac;
    float bottomLinearZ, topLinearZ;
    int32_t linear_zLaser_BottomLin, linear_zLaser_TopLin;  // Q8 um
    int16_t endstop_Srl_Delta;
    float endstop_APS_Delta_temp;
    int16_t gravityDac;
    float gravityZ;
    int16_t tempCode;
    float EFL_Temp_Delta, PFL_Temp;
    int32_t EFL;  // Q16 mm
    float singleModulePfl, pflChartDistance;
    int32_t distMagOc;  // Q8
    float distFocusPfl[5], distCoeffs[4], distChartDistanceMm, distFocusDac;
    int16_t colorAfRawCodes[5];
    int16_t infdPeak, mcupPeak, peakAux;
    float pflErrorOffset;
    uint16_t vcmStartStepDac;
    uint8_t vcmStartStepValid;
    uint16_t vcmEndStepDac;
    uint8_t vcmEndStepValid, vcmEndStepFlag;
    float colorAfFocus[4];
    float vcmSagUm, vcmSagUmStereo, afResQSaddle, afResQSaddleHighTemp, afResPhaseSaddle;
    uint8_t linearRegionValid, saddleValid;
    float aps_bottomFullLinearRegionZPos, aps_topFullLinearRegionZPos;  // stored x256
    int16_t aps_bottomFullLinearRegionADC, aps_topFullLinearRegionADC;
    int16_t aps_bottomFullLinearRegionDAC, aps_topFullLinearRegionDAC;
    uint8_t endStopSelect, endStopAverageFaces, idolModelEnable;
    float viscoElasticLowTemp[4], viscoElasticResFreqHz, viscoElasticResQ, viscoElasticLowTempC;
    float viscoElasticHighTemp[4], viscoElasticHighTempC;
    uint8_t viscoElasticSetValid;
    float sensitivityScaleMin, sensitivityScaleMax, EFL_Temp_Delta_Offset;
    uint8_t idolHighTempEnable;
    uint16_t endStopLimitCode, distAuxCode;
    float distAuxValue;
    uint8_t useHybridZFeedback, endStopClampEnable;
    float saddleGainScale;
    uint8_t endStopUseTop, selfAfInterOffsetEnable, chipModeOptionA, chipModeOptionB;
    float aps_vcm_down_c_mAum[4], aps_vcm_down_c_ummA[4];
    uint16_t linear_Bottom_Delta_down_DAC, linear_Top_Delta_down_DAC;
    float infDownPeakZ, macroUpZ, aps_down_bottomEndStop_zPos, aps_down_topEndStop_zPos;
    float ntcB, ntcTemp0, ntcR0, ntcDeltaTemp;
    sOisZCalData oisZ;
    uint8_t oisZEnable;
    float switchingThresholdUm;
    int16_t endStopLimitDac[2];
    uint8_t endStopLimitEnable;
    int32_t endStopLimitSelect;
    sApsRefTemps apsRefTemp;  // the distortion block's two reference temperatures
    float pflErrorMacroUm, pflErrorInfUm, pflErrorAux;
    uint8_t pflErrorFdrValid, pflErrorAuxValid;
    float pflErrorExtra[2];
    uint32_t chipGroup3bApsWords[4];
    float fNumber, pixelSizeUm;
    // The overlay distortion block's APS values.
    uint8_t apsOlValid;
    float apsOlModelLinear[2];
    int32_t apsOlEflQ16;
    float apsOlPflZRef, apsOlPflZ[5], apsOlOpticalOffset;
    sFieldCurveData fieldCurve;
    uint8_t dBFLdTOverride;
    float dBFLdTOverrideUmPerC;
    uint8_t dBFLdTModelEnable;
    float dBFLdTVariationPct;
    int8_t asyncReadCoeffs[2];
    uint8_t asyncReadEnable;
    uint16_t scCalCode0;
    uint32_t scCalWord;
    float scCalValue0;
    uint16_t scCalCode1;
    float scCalValue1;
    uint16_t scOrientationDeg;
    uint32_t apsCalSource;     // 1 single, 2 bracket
    float chartDistanceMm[5];  // the five calibration charts, measured or nominal
    float focalCompanion[2];   // both focal sets in mm, the fine offset added
};

struct sApsCalData : sApsCalFields {
    uint8_t reserved[1640 - sizeof(sApsCalFields)];
};
static_assert(sizeof(sApsCalData) == 1640, "the position-sensing record is 1640 bytes");

// The module's stabiliser calibration (436 bytes): scales in 24.8 and
// 16.16 fixed point, angles in radians, stops in 24.8 µm.
struct sOisCalFields {
    uint32_t controllerVersion, controllerVersionIL;
    int32_t hToMicrons[2], emCoupling[2], neutralHallPosition[2];
    uint16_t micronsToB[2];
    float radiansFromXtoH[2], radiansFromXtoB[2];
    uint16_t hallOffsetTrim[2];
    int32_t hardStopPX, hardStopNX, hardStopPY, hardStopNY;
    int32_t contactHardStopPX, contactHardStopNX, contactHardStopPY, contactHardStopNY;
    uint8_t spare[8];  // keeps the fields below where the record always had them
    float quadH[2][3], quadB[2][3];
    float calFudgeFactor;
    uint8_t focusActuatorId;
    float hToBScaling[2], emCorrection[2];
    uint8_t hallSpinMode, flags, newCalculation;
    int8_t hallSign[2];
    float margin;
    uint8_t dualCameraOisFlag;  // 1 but on project 0x49's modules
    // The focus-drive couplings at the two ends (`vsk_BzH_emCoupling_n`,
    // `_p`) and the plant resonances (X, Y).
    float vskBzHEmCouplingN[2], vskBzHEmCouplingP[2];
    float plantResFreqHz[2], plantResQ[2], apsResFreqHz[2], apsResQ[2];
    // The Vaskel blocks' other two shift quadratics: Hall 1 along Y and
    // Hall 0 along X (Hall 0 along Y and Hall 1 along X are quadH[0], [1]).
    float quadH1Y[2], quadH0X[2];
    // What the Vaskel blocks add: the actuator's group-3b words (float24
    // in 32 bits), the visco-elastic models (tau1, tau2, rho1, rho2,
    // resonance Hz and Q, temperature), the recomputed neutral, the
    // contact set's drive levels in block order and one format's four
    // extra contact measurements.
    uint32_t chipGroup3bWords[8];
    float viscoElasticX[7], viscoElasticY[7];
    int32_t viscoElasticMode;
    float oisSettleWindow;
    int32_t neutralHallPositionAlt[2];
    float vaskelHallQuad[8];
    struct {
        int32_t a, b;
        float value;
    } vaskelFormat3Extra[4];
    uint8_t viscoElasticValid, vaskelAltTuning;
};

// The fields fill the record to its 436 bytes.
struct sOisCalData : sOisCalFields {};
static_assert(sizeof(sOisCalData) == 436, "the stabiliser record is 436 bytes");

// The record's bytes are the host's too (the distortion data reply hands
// them over whole): its doubles follow the version word from byte 4,
// packed, as in the record's other layouts.
#pragma pack(push, 1)
struct sDistortionChartC3 {
    double magOcX, magOcY;
    double focusPfl[5], focusDac[5], focusPflZEstimate[5], focusSensorTemp[5];
    double chartAux[2];
};

struct sDistortionCalFields {
    uint32_t version;
    double errorReprojectionMean, errorReprojectionMax;
    double efl, radius, ocX, ocY, disOcX, disOcY;
    double baseApproxInverseCoef[7], dynamicApproxInverseCoef[7], baseApproxCoef[7], dynamicApproxCoef[7];
    sDistortionChartC3 charts[5];
    double apsModelLinearM, apsModelLinearB, apsOpticalOffset;
    double lensTempEFLTempCo_um_degC, lensTempEFLTempCo_mA_ohm, lensTempEFLTempCo_um_ohm;
    double lensTempT1EFLmm, lensTempT1Bz_mA, lensTempT1AFRESohm, lensTempT1ze_um, lensTempT1degC;
    double lensTempChangeEFLmm, lensTempChangeBz_mA, lensTempChangeAFRESohm, lensTempChangeze_um, lensTempChangedegC;
    double pixSize_um, focus3SensorTemp1000;
    uint8_t calibrationPosture;
    double pixSizeNm;
};

struct sDistortionCalData : sDistortionCalFields {
    uint8_t reserved[1768 - sizeof(sDistortionCalFields)];
};
#pragma pack(pop)
static_assert(sizeof(sDistortionCalData) == 1768, "the distortion record is 1768 bytes");
