// The stabiliser's control model: the fixed position controllers (discrete
// state-space systems of the target and the measured position), the pair
// a controller id selects, one step of both axes, and the watch for
// electrostatic oscillation of the lens near its stops, which widens the
// end-stop corrections. Ids 9-25 run the two controllers synthesised from
// the module's measurements; 26-29 load the register set of a controller
// that runs inside the actuator (the fixed pair chosen before is kept).
#pragma once
#include <stdint.h>

#include "camera/hardware/actuators/ois_controller_load.h"
#include "framework/object/object.h"

// x[k+1] = A x[k] + B u[k], y[k] = C x[k] + D u[k] with u = (target,
// measured); y from the state before the update.
class COisStabilizationController {
public:
    static constexpr int kMaxStates = 9;
    COisStabilizationController(const char* name, int states, const float* a, const float* b, const float* c,
                                const float* d);
    float run(float target, float measured);
    const char* name() const { return mName; }
    void reset();
    int states() const { return mStates; }
    const float* A() const { return mA; }
    const float* B() const { return mB; }
    const float* C() const { return mC; }
    const float* D() const { return mD; }

private:
    const char* mName;
    int mStates;
    float mX[kMaxStates] = {};
    float mA[kMaxStates * kMaxStates] = {}, mB[kMaxStates * 2] = {}, mC[kMaxStates] = {}, mD[2] = {};
};

// The oscillation watch's parameters and state (positions Q8 µm).
struct sLCOisEsDetection {
    int32_t state = 6, counter = 0, targetLimit = 25600, sectionSamples = 600, holdSamples = 2000;
    int32_t minErrorEnergy = 240, maxErrorEnergy = 3200, maxTargetEnergy = 2000, crossingCount = 7;
    int32_t stopMargin = 3840, approachBand = 6400, bufferStep = 2560, bufferMax = 7680;
    int32_t crossingRatio = 3, approachRatio = 2;
    float highPass[5] = {0.98238546f, -1.9647709f, 0.98238546f, 1.9644606f, -0.96508116f};
    float lowPass[5] = {0.010432414f, 0.020864828f, 0.010432414f, 1.6909964f, -0.73272604f};
};

// X max, X min, Y max, Y min corrections.
struct sLCDynamicEsBuffer {
    int32_t c[4];
};

// One axis's detection filters: the energies of the high-passed target
// and error and the crossings of the low-passed position.
class COisEsFilter {
public:
    void Reset();
    void ClearStatesAndReset();
    // 0 nothing, 1 energies out of range, 2/3 approaches to the upper/lower
    // level, 4/5 crossings of the upper/lower level.
    int UpdateAndCheck(int32_t target, int32_t error, int32_t measured, const sLCOisEsDetection& det, int32_t upper,
                       int32_t lower, bool withBuffer);

private:
    static float Biquad(const float* k, float x, float* h);
    float mHpT[4] = {}, mHpE[4] = {}, mLp[4] = {};
    float mEt = 0, mEe = 0, mLast = 0;
    uint32_t mUpApproach = 0, mUpCross = 0, mLowApproach = 0, mLowCross = 0;
};

class COisModelDrv : public CObject {
public:
    static constexpr uint32_t kFixedIds = 9, kIds = 30;
    COisModelDrv(const char* name, CObject* parent);
    ~COisModelDrv() override;
    using CObject::Info;
    void Info() const override;
    // Ids 0-8 and any past 29 the fixed pair of the table (past 29 the
    // first); 9-29 keep the pair.
    void SelectController(uint32_t id);
    // The module's per-axis plant measurements for the synthesised ones.
    void NvmParamsSet(const sNVMUpdateParams& x, const sNVMUpdateParams& y) { mNvmX = x, mNvmY = y; }
    const COisControllerLoad* LoadX() const { return mLoadX; }
    const COisControllerLoad* LoadY() const { return mLoadY; }
    uint32_t SelectedControllerVer() const { return mControllerVer; }
    // Ids 26-29: the actuator runs the position loop itself and is given
    // the target, not a drive from here.
    bool QueryOnChipControllerEnabled() const { return mControllerVer >= 26 && mControllerVer < kIds; }
    // The on-chip set's registers; a null destination gets nothing.
    void QueryOnChipControllerParam(uint16_t* regs) const { mOnChip->getOnChipControllerRegisters(regs); }
    const COisOnChipControllerLoad* OnChip() const { return mOnChip; }
    // The record's inner-loop controller (ids past 29 none): selected, and
    // its loaders' inner-loop parameters kept for the actuator.
    void SelectInnerLoopController(uint32_t id);
    // Both axes' inner-loop parameters (either destination null: nothing).
    void QueryInnerLoopParam(sInnerLoopParams* x, sInnerLoopParams* y) const {
        if (x && y) *x = mInnerLoopX, *y = mInnerLoopY;
    }
    // Forwarded to both synthesised controllers.
    void UpdateTemperatureModel(float degC);
    void SetMotionDataRate(uint32_t rate);
    void SetUseFeedForwardOverride(bool on);
    void ResetController();
    void SetMode(uint32_t mode);
    void Step(int32_t tx, int32_t ty, int32_t mx, int32_t my, int32_t* dx, int32_t* dy);
    // The stop levels of the axes (Q8 µm), from the calibration.
    void HardStopsSet(int32_t xUpper, int32_t xLower, int32_t yUpper, int32_t yLower);
    int EsDetection(int32_t tx, int32_t ty, int32_t ux, int32_t uy, int32_t ex, int32_t ey, int32_t mx, int32_t my,
                    sLCDynamicEsBuffer* buf);
    // Restarts the watch; loaders in recovery go back to their loop.
    void ResetEsDetection();
    // Both loaders ramp from the start to the end position (unless both
    // already do).
    void SetOisEsdRecoveryMode(int32_t sx, int32_t sy, int32_t ex, int32_t ey);
    void GetEsDetectionCounters(uint32_t* count, uint32_t* sections);
    const sLCOisEsDetection& EsState() const { return mEs; }
    sLCOisEsDetection& EsParams() { return mEs; }
    const COisStabilizationController* ControllerX() const { return mX; }
    const COisStabilizationController* ControllerY() const { return mY; }

private:
    void Hold(int32_t holdMinusOne);
    COisStabilizationController* mX;
    COisStabilizationController* mY;
    COisStabilizationController* mFixed[kFixedIds][2];
    COisControllerLoad* mLoadX;
    COisControllerLoad* mLoadY;
    COisOnChipControllerLoad* mOnChip;
    sInnerLoopParams mInnerLoopX = {}, mInnerLoopY = {};
    sNVMUpdateParams mNvmX = {}, mNvmY = {};
    uint32_t mControllerVer = 0, mMode = 1;
    int32_t mStops[4] = {25600, -25600, 25600, -25600};
    sLCOisEsDetection mEs;
    COisEsFilter mEsX, mEsY;
    uint32_t mEsCount = 0, mEsSections = 0;
};
