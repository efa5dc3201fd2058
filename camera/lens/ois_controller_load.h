// One axis of a stabiliser controller synthesised from the module's
// measured plant: a parameter set chosen by id (its bucket by the measured
// resonance), the modal LQI controller with its observer (and notch) in
// discrete time, stepped in matrix form (`run`) or block form
// (`runBlocks`, never both between resets), and the recovery ramp after an
// oscillation. The sets' gains are the module makers' and not given here:
// the table holds the structure with placeholder numbers.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

struct sNVMUpdateParams {
    float fr1, q1, fr2, q2, fr2Other, q2Other;
    int32_t hardStopUpper, hardStopLower;
};

class COisControllerLoad : public CObject {
public:
    static constexpr uint32_t kSets = 33, kMaxTotal = 7;
    enum : uint32_t { kUnconfigured = 0, kConfigured = 1, kRunning = 2, kRunningBlocks = 3, kRecovery = 4 };
    enum : uint32_t { kFr1Range = 0x1, kQ1Range = 0x2, kFr2Range = 0x4, kQ2Range = 0x8, kSetWhileRunning = 0x100 };
    enum : uint32_t { kNvmUnconfigured = 0x1, kRunUnconfigured = 0x2, kBlocksUnconfigured = 0x4, kSetIdRange = 0x8,
                      kStepMixed = 0x10 };
    COisControllerLoad(const char* name, CObject* parent);
    // Refused (0x100) while stepping or recovering, (0x8 in the run flags)
    // past set 32.
    void setDefaultControlParams(int setId, const sNVMUpdateParams* p);
    // The measured fr1, q1, fr2, q2 where they lie in the bucket's ranges.
    void updateControlParamsWithNVM(const sNVMUpdateParams* p);
    float run(float target, float measured);
    float runBlocks(float target, float measured);
    void reset();
    void setEsdRecoveryModeParmas(int32_t start, int32_t end);
    void recoveryEnd() {
        if (mRunState == kRecovery) mRunState = kConfigured;
    }
    uint32_t RunState() const { return mRunState; }
    uint32_t ParamFlags() const { return mParamFlags; }
    uint32_t RunFlags() const { return mRunFlags; }
    uint32_t Modes() const { return mModes; }
    uint32_t States() const { return mStates; }
    uint32_t Total() const { return mTotal; }
    uint32_t Bucket() const { return mBucket; }
    const float* Modal() const { return mModal; }  // fr1, fr2, Q1, Q2
    const char* SetName() const { return mSetName; }
    int32_t RecoveryPosition() const { return mRecovery[0]; }

private:
    void computeControllerMatrices();
    float step(float target, float measured);
    uint32_t mRunState = kUnconfigured, mParamFlags = 0, mRunFlags = 0, mBucket = 0;
    const char* mSetName = "";
    uint32_t mModes = 1, mModal2 = 2, mStates = 3, mTotal = 3;
    float mTs = 0.001f;
    float mModal[4] = {}, mRanges[8] = {}, mGains[17] = {}, mNotch[3] = {};
    bool mNotchOn = false;
    float mM[kMaxTotal][kMaxTotal] = {}, mN[kMaxTotal][2] = {}, mCc[kMaxTotal] = {}, mX[kMaxTotal] = {};
    int32_t mRecovery[2] = {};
};
