// One axis of a stabiliser controller synthesised from the module's
// measured plant: a parameter set chosen by id (its bucket by the measured
// resonance), the measurements mapped into the bucket's ranges, the modal
// LQI controller with its observer (and notch) in discrete time, stepped
// in matrix form (`run`) or block form (`runBlocks`: with the disturbance
// observer and the feed-forward and its temperature model; never both
// between resets), and the recovery ramp after an oscillation. The sets
// are in ois_controller_sets.cpp; the block form in
// ois_controller_blocks.cpp.
#pragma once
#include <stdint.h>

#include "camera/hardware/actuators/ois_controller_sets.h"
#include "framework/object/object.h"

// The module's visco-elastic model of one axis (rho, tau of each
// anti-damping lead; its resonance and the temperature it was taken at).
struct sOisViscoElastic {
    int32_t dobMode;  // 0 no leads, 1 the first only, else both; non-zero: the fields below apply
    uint8_t useAltResonance;
    float lead1Param0, lead1Param1, lead2Param0, lead2Param1;
    float altFr, altQ, calTemperature;
};

struct sNVMUpdateParams {
    float fr1, q1, fr2, q2, fr2Other, q2Other;
    int32_t hardStopUpper, hardStopLower;
    sOisViscoElastic ve;
};

class COisControllerLoad : public CObject {
public:
    static constexpr uint32_t kSets = kOisLoadSets, kMaxTotal = 7;
    enum : uint32_t { kUnconfigured = 0, kConfigured = 1, kRunning = 2, kRunningBlocks = 3, kRecovery = 4 };
    enum : uint32_t {
        kFr1Range = 0x1,
        kQ1Range = 0x2,
        kFr2Range = 0x4,
        kQ2Range = 0x8,
        kFr1Mode = 0x10,
        kQ1Mode = 0x20,
        kFr2Mode = 0x40,
        kQ2Mode = 0x80,
        kSetWhileRunning = 0x100,
        kRootsInconsistent = 0x1000
    };
    enum : uint32_t {
        kNvmUnconfigured = 0x1,
        kRunUnconfigured = 0x2,
        kBlocksUnconfigured = 0x4,
        kSetIdRange = 0x8,
        kStepMixed = 0x10
    };
    COisControllerLoad(const char* name, CObject* parent);
    // Refused (0x100) while stepping or recovering, (0x8 in the run flags)
    // past set 32.
    void setDefaultControlParams(int setId, const sNVMUpdateParams* p);
    // The measured plant mapped by the set's modes, each value applied
    // only inside its range; sets the observer and feed-forward up.
    void updateControlParamsWithNVM(const sNVMUpdateParams* p);
    float run(float target, float measured);
    float runBlocks(float target, float measured);
    bool queryUseRunBlocksStepMethod() const { return mStepBlocks; }
    void reset();
    void setEsdRecoveryModeParmas(int32_t start, int32_t end);
    void recoveryEnd() {
        if (mRunState == kRecovery) mRunState = kConfigured;
    }
    // The lens temperature (°C, held to 0-70): the feed-forward's plant
    // follows it once it moved by the set's step.
    void updateTemperatureModel(float degC);
    void setUseFeedForwardOverride(bool on) {
        if (mFf.initialised) mOverride = on;
    }
    // 0 200 Hz motion, else 800 Hz: picks the feed-forward's shaping.
    void setMotionRate(uint32_t rate) { mMotionRate = rate; }
    void getInnerLoopParam(sInnerLoopParams* p) const {
        if (p) *p = mSet->inner;
    }
    uint32_t RunState() const { return mRunState; }
    uint32_t ParamFlags() const { return mParamFlags; }
    uint32_t RunFlags() const { return mRunFlags; }
    uint32_t Modes() const { return mModes; }
    uint32_t States() const { return mStates; }
    uint32_t Total() const { return mTotal; }
    uint32_t Bucket() const { return mBucket; }
    const float* Modal() const { return mModal; }  // fr1, fr2, Q1, Q2
    const char* SetName() const { return mSet->name; }
    int32_t RecoveryPosition() const { return mRecovery[0]; }
    bool DobOn() const { return mDob.initialised; }
    bool FeedForwardOn() const { return mFf.initialised; }
    // Position, velocity and acceleration gains of the feed-forward.
    const float* FeedForwardGains() const { return mFf.k; }
    const sBiquadFilter& NotchFilter() const { return mNotchBq; }

private:
    struct sDob {
        bool initialised, innerLoopLead, lead1, lead2;
        uint32_t delay;
        sBiquadFilter invQuad;
        sLeadFilter lead[3];  // inner-loop lead, anti-damping 1 and 2
        sLpf1Tustin lpf;
        float uHist[3];
    };
    struct sFeedForward {
        bool initialised, temperatureOn, rateInit, lead1, lead2, innerLoopLead;
        uint32_t delay;
        float k[3];  // position, velocity, acceleration
        sBiquadFilter shape[2];
        sLeadFilter lead[3];
        sOisTemperatureTerm omega, halfInvQ, leadTerm[2][2];
        float lastTemperature, rateLast, refHist[3];
    };
    void computeControllerMatrices();
    void modalBlock(uint32_t i);
    float step(float target, float measured);
    bool stepState(uint32_t method, uint32_t other, uint32_t unconfiguredFlag, float* target);
    float runBlocksLQI(float reference, float measured, float* error);
    float calculateDistObserver(float measured, float control, float error);
    void initializeDOB(const sNVMUpdateParams* p);
    void initializeFeedForward(const sNVMUpdateParams* p);
    void updateFeedForwardFiltersWithTemperatureModel(float degC);
    void plantOf(const sNVMUpdateParams* p, float* fr, float* q) const;
    bool rootsConsistent(const sNVMUpdateParams* p, float* f, float* q) const;
    void mapPlant(const sNVMUpdateParams* p, bool consistent, float f, float q, bool* applied);
    void resetBlocks();
    bool nullParam(const void* p, const char* op) const;

    const sOisLoadSet* mSet;
    uint32_t mRunState = kUnconfigured, mParamFlags = 0, mRunFlags = 0, mBucket = 0;
    uint32_t mModes = 1, mModal2 = 2, mStates = 3, mTotal = 3, mMotionRate = 1;
    float mTs = 0.001f, mFs = 999.99994f;
    float mModal[4] = {}, mInfo[2] = {}, mRanges[8] = {}, mGains[17] = {}, mNotch[3] = {};
    bool mNotchOn = false, mNvmApplied = false, mStepBlocks = false, mOverride = true;
    float mM[kMaxTotal][kMaxTotal] = {}, mN[kMaxTotal][2] = {}, mCc[kMaxTotal] = {}, mX[kMaxTotal] = {};
    // The block form's modal system, observer and integrator, and notch.
    float mAm[4][4] = {}, mBm[4] = {}, mCm[4] = {}, mXhat[4] = {}, mXi = 0;
    sBiquadFilter mNotchBq = {};
    sDob mDob = {};
    sFeedForward mFf = {};
    int32_t mRecovery[2] = {};
};

// The register values of a controller that runs inside the actuator chip
// (kinds 0-3; any other kind keeps the registers loaded before).
class COisOnChipControllerLoad : public CObject {
public:
    COisOnChipControllerLoad(const char* name, CObject* parent) : CObject(name, parent) { setDefaultControlParams(0); }
    void setDefaultControlParams(uint32_t kind);
    void getOnChipControllerRegisters(uint16_t* out) const;
    const char* SetName() const { return mSetName; }

private:
    const char* mSetName = "";
    uint16_t mRegs[kOisOnChipRegisters] = {};
};
