// The per-sensor tuning classes: each answers, for its sensor, what the
// statistics, 3A, algorithm-control and block-setup code ask the channel's
// tuning object. A class adds no members; its factory fills the base's
// identity, AE and HDR-shadow members, and its overrides answer by the
// sensor configuration c the channel streams.
//
// The constant tables (lux, AWB, lens shading, HRD/RVF, purple fringe,
// peak tracking, AF statistics, polynomial coefficients) are per-sensor
// blocks of the base's shape; until the modules' tuning data arrives each
// carries the sensor's id and the table's kind in its first two words, so
// a consumer can tell whose table it reads.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/tuning_params.h"

// What the master/slave focus estimator takes as its defaults.
struct MasterSlaveAFEstimatorConfigParams {
    uint32_t enable[2];
    float params[16];
    uint64_t word;
    float slope, offset;
};

// Pastes NAME onto ZIZ_TUNING_OVERRIDES_, so a class needs an override list of exactly that name,
// defined before the class is instantiated below. The expansion ends in its own semicolon, which
// is why the uses carry none. Create returns a base pointer, so callers reach a sensor's answers
// through virtual calls.
#define ZIZ_TUNING_CLASS(NAME, BASE)                                          \
    class NAME : public BASE {                                                \
    public:                                                                   \
        static CSensorTuningParam* Create(const char* name, CObject* parent); \
        NAME(const char* name, CObject* parent);                              \
        ZIZ_TUNING_OVERRIDES_##NAME                                           \
    };

// Every overriding getter (a class declares the ones it answers).
#define ZIZ_T_GAIN uint32_t MaxGainCap(int c, uint32_t* cap) override;
// The result tells whether the limits were written: the tests expect -1 with both outputs
// untouched from the base, and 0 with 256 and 1024 from the IMX343 family.
#define ZIZ_T_EXPO int32_t ExposureLimit(int32_t* low, int32_t* high) override;
#define ZIZ_T_EV uint32_t EVMinusGet(uint32_t t) override;
// Defined inline as the constant 256, whatever the arguments. A class without this entry keeps its
// base class's answer, which the tests put at 64 for CSensorTuningParam.
#define ZIZ_T_NM \
    uint32_t NoiseModelScaleFactorGet(bool, bool, uint16_t) override { return 256; }
#define ZIZ_T_CLUT uint32_t EnableStaticCLUT() override;
// Slope, offset and configuration are declared together, so a class that lists this entry has to
// define all three. The tests expect 1 from a getter that wrote its value, and 0 with the float
// untouched from the base.
#define ZIZ_T_MS                                                  \
    uint32_t MSEstimatorDefaultSlopeGet(float* slope) override;   \
    uint32_t MSEstimatorDefaultOffsetGet(float* offset) override; \
    uint32_t MSEstimatorConfigGet(MasterSlaveAFEstimatorConfigParams* p) override;
// Works on the caller's table in place. The tests expect a call with the first flag set to leave
// the entries as they were, so the caller should initialise t first.
#define ZIZ_T_NR \
    void IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t x, uint32_t y, float) override;
// Ten getters taken as one set: listing this entry obliges the class to define every one of them,
// as a declared virtual with no definition does not link. A class that wants just some of them
// spells those out instead, as IMX248 and IMX590 do.
#define ZIZ_T_RULES                                                                                                \
    void CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r, uint16_t* s) override; \
    void StatDecimationGet(uint16_t c, uint16_t rate, uint8_t* a, uint8_t* b, bool force) override;                \
    uint32_t EnableSBS(uint16_t c) override;                                                                       \
    void DynamicBLCSettingGet(uint16_t c, bool* out) override;                                                     \
    uint32_t AFFrameSkippingOverrideSupported(uint16_t c) override;                                                \
    uint32_t UseAlgoCtrlDecimation(uint16_t c) override;                                                           \
    const uint32_t* IspConfigurationParamGet(uint16_t c) override;                                                 \
    const sTuningBlock* LSCPolynomialCoeffGet(uint16_t c) override;                                                \
    const sTuningBlock* LSCModulationTable() override;                                                             \
    const sTuningBlock* AWBParameters() override;
#define ZIZ_T_LUX const sTuningBlock* LuxCalcParams() override;
#define ZIZ_T_LSCLUX const sTuningBlock* LSCLuxModulationTable() override;
// One getter serves two blocks, chosen by second.
#define ZIZ_T_HRD const sTuningBlock* HRDSetting(bool second) override;
#define ZIZ_T_RVF const sTuningBlock* RVFSetting() override;
#define ZIZ_T_PF const sTuningBlock* BCFPurpleFringeCoeffGet() override;
// GetAfStatsConfig hands out a pointer that is not const, unlike the table getters, because the
// configuration changes at run time: coefficients set through SetAfStatsConfigBayer2YCoeff show up
// in it.
#define ZIZ_T_AF                                           \
    const sTuningBlock* PeakTrackingSpeedTable() override; \
    sAfStatsConfig* GetAfStatsConfig() override;
// Kept apart from ZIZ_T_RULES, so a class can take the ten rules and still inherit this answer, as
// IMX303 does.
#define ZIZ_T_FHS bool EnableFHS(uint16_t c) override;
// x and y can come back unwritten: the tests expect IMX372 to leave them alone in configuration 0
// at zoom 2048. Callers should set them before the call.
#define ZIZ_T_CROPLIM \
    void SensorCropLimitGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom, uint16_t* x, uint16_t* y) override;
#define ZIZ_T_FUSION                                                                                                \
    void FusionPaddingRequirementGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom, uint16_t* px, uint16_t* py) \
        override;
#define ZIZ_T_USECASE void SensorCropUseCaseGet(bool* out) override;
// The tests call this with four null pointers and still expect 1, so a caller may use it just to
// ask whether there is data.
#define ZIZ_T_CAR uint32_t GetCARCalibData(double* a, double* b, uint8_t* idx, float* eps) override;
// A result of 0 means the configuration has no such region, and r then keeps the caller's values.
#define ZIZ_T_HQ uint32_t GetHighQualitySensorRawRegion(uint16_t c, sBTRect* r) override;
#define ZIZ_T_GDC \
    bool EnableUltraWideGDC() override { return true; }

// Takes three of the ten ZIZ_T_RULES getters by hand: the ISP record, the lens shading modulation
// and the AWB block. The other seven stay with the base.
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX248                                         \
    ZIZ_T_GAIN ZIZ_T_EXPO ZIZ_T_NR ZIZ_T_LUX ZIZ_T_LSCLUX ZIZ_T_HRD ZIZ_T_RVF const uint32_t* \
    IspConfigurationParamGet(uint16_t c) override;                                            \
    const sTuningBlock* LSCModulationTable() override;                                        \
    const sTuningBlock* AWBParameters() override;                                             \
    int32_t BLCOffsetAdjustmentGet(const sMetaDataGains* m) override;                         \
    uint32_t isRegistrationSupported() override { return 0; }
// Differs from the IMX343 list in one entry: there is no ZIZ_T_FHS, so EnableFHS stays the base's.
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX303                                                                 \
    ZIZ_T_GAIN ZIZ_T_EXPO ZIZ_T_EV ZIZ_T_NM ZIZ_T_CLUT ZIZ_T_MS ZIZ_T_RULES ZIZ_T_LUX ZIZ_T_PF ZIZ_T_AF ZIZ_T_CROPLIM \
        ZIZ_T_FUSION
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX314 ZIZ_T_GAIN ZIZ_T_EV ZIZ_T_NM ZIZ_T_CLUT ZIZ_T_RULES
// The one list with DPCSettings. Like IMX248 it also turns registration support off.
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX364                                        \
    ZIZ_T_GAIN ZIZ_T_EV ZIZ_T_NM ZIZ_T_CLUT ZIZ_T_NR ZIZ_T_RULES ZIZ_T_LUX void DPCSettings( \
        uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t t, uint8_t* mode) override; \
    uint32_t isRegistrationSupported() override { return 0; }
// This list reaches further than its own class: IMX353 derives from IMX343, and IMX356 and IMX372
// derive from IMX353. A change here also changes those three wherever they do not override the
// getter again.
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX343                                                             \
    ZIZ_T_GAIN ZIZ_T_EXPO ZIZ_T_EV ZIZ_T_NM ZIZ_T_CLUT ZIZ_T_MS ZIZ_T_RULES ZIZ_T_LUX ZIZ_T_PF ZIZ_T_AF ZIZ_T_FHS \
        ZIZ_T_CROPLIM ZIZ_T_FUSION
// Holds just what differs from IMX343. The exposure limits, EV values, noise scale, estimator
// defaults, lux and purple fringe tables and the FHS rule are inherited. SNFKnobAdjust starts here
// and passes on to IMX356 and IMX372.
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX353                                                             \
    ZIZ_T_GAIN ZIZ_T_CLUT ZIZ_T_RULES ZIZ_T_HRD ZIZ_T_RVF ZIZ_T_AF ZIZ_T_CROPLIM ZIZ_T_FUSION void SNFKnobAdjust( \
        const sMetaData* m, bool force, uint8_t& knob) override;
// Everything but the sharpening and the ten rules comes through IMX353, the gain cap and the HRD
// table included, so those inherited getters run on an IMX356 object too.
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX356 ZIZ_T_NR ZIZ_T_RULES
// Replaces IMX353's crop limits but keeps its fusion padding and its SNFKnobAdjust.
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX372 \
    ZIZ_T_NR ZIZ_T_RULES ZIZ_T_LSCLUX ZIZ_T_CROPLIM ZIZ_T_CAR ZIZ_T_GDC
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX405                                                                  \
    ZIZ_T_GAIN ZIZ_T_EXPO ZIZ_T_EV ZIZ_T_NM ZIZ_T_CLUT ZIZ_T_NR ZIZ_T_RULES ZIZ_T_LUX ZIZ_T_LSCLUX ZIZ_T_HRD ZIZ_T_RVF \
        ZIZ_T_PF ZIZ_T_AF ZIZ_T_FHS
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX414 \
    ZIZ_T_GAIN ZIZ_T_EV ZIZ_T_NM ZIZ_T_CLUT ZIZ_T_NR ZIZ_T_RULES ZIZ_T_HRD ZIZ_T_RVF ZIZ_T_PF
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX503                                                                 \
    ZIZ_T_GAIN ZIZ_T_EXPO ZIZ_T_EV ZIZ_T_NM ZIZ_T_CLUT ZIZ_T_MS ZIZ_T_NR ZIZ_T_RULES ZIZ_T_LUX ZIZ_T_LSCLUX ZIZ_T_HRD \
        ZIZ_T_RVF ZIZ_T_PF ZIZ_T_AF ZIZ_T_FHS const sTuningBlock*                                                     \
        oisLSCSetting(bool second) override;
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX505                                                                  \
    ZIZ_T_GAIN ZIZ_T_EXPO ZIZ_T_EV ZIZ_T_NM ZIZ_T_CLUT ZIZ_T_NR ZIZ_T_RULES ZIZ_T_LUX ZIZ_T_LSCLUX ZIZ_T_HRD ZIZ_T_RVF \
        ZIZ_T_PF ZIZ_T_AF ZIZ_T_FHS ZIZ_T_CAR ZIZ_T_GDC
// Without ZIZ_T_CLUT, ZIZ_T_MS and ZIZ_T_LUX, the static CLUT, the focus estimator and the lux
// table answer as the base does.
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX514 \
    ZIZ_T_GAIN ZIZ_T_EV ZIZ_T_NM ZIZ_T_NR ZIZ_T_RULES ZIZ_T_LSCLUX ZIZ_T_HRD ZIZ_T_RVF ZIZ_T_PF ZIZ_T_USECASE
// A single override; every other question about this sensor gets the base's answer.
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX590 const uint32_t* IspConfigurationParamGet(uint16_t c) override;
// Has no ZIZ_T_CLUT and no ZIZ_T_RVF, so EnableStaticCLUT and RVFSetting stay the base's. The
// IMX613 list is this one without ZIZ_T_HQ and oisLSCSetting.
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX603                                                               \
    ZIZ_T_GAIN ZIZ_T_EXPO ZIZ_T_EV ZIZ_T_NM ZIZ_T_MS ZIZ_T_NR ZIZ_T_RULES ZIZ_T_LUX ZIZ_T_LSCLUX ZIZ_T_HRD ZIZ_T_PF \
        ZIZ_T_AF ZIZ_T_FHS ZIZ_T_HQ const sTuningBlock*                                                             \
        oisLSCSetting(bool second) override;
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX613                                                               \
    ZIZ_T_GAIN ZIZ_T_EXPO ZIZ_T_EV ZIZ_T_NM ZIZ_T_MS ZIZ_T_NR ZIZ_T_RULES ZIZ_T_LUX ZIZ_T_LSCLUX ZIZ_T_HRD ZIZ_T_PF \
        ZIZ_T_AF ZIZ_T_FHS
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamIMX614                                                         \
    ZIZ_T_GAIN ZIZ_T_EV ZIZ_T_NM ZIZ_T_NR ZIZ_T_RULES ZIZ_T_LSCLUX ZIZ_T_HRD ZIZ_T_RVF ZIZ_T_PF ZIZ_T_USECASE \
        ZIZ_T_CAR ZIZ_T_HQ ZIZ_T_GDC bool                                                                     \
        SupportIspZoomBypass() override {                                                                     \
        return true;                                                                                          \
    }
// Overrides the gain cap alone, which the tests put at 256 against the base's 4096.
#define ZIZ_TUNING_OVERRIDES_CSensorTuningParamVD56G0 ZIZ_T_GAIN

// Order matters where one sensor derives from another: IMX343 must come before IMX353, and IMX353
// before IMX356 and IMX372, since a base class has to be complete when it is named.
ZIZ_TUNING_CLASS(CSensorTuningParamIMX248, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX303, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX314, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX364, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX343, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX353, CSensorTuningParamIMX343)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX356, CSensorTuningParamIMX353)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX372, CSensorTuningParamIMX353)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX405, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX414, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX503, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX505, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX514, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX590, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX603, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX613, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamIMX614, CSensorTuningParam)
ZIZ_TUNING_CLASS(CSensorTuningParamVD56G0, CSensorTuningParam)
