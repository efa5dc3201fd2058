// The APS controller family the model creates by identifier: the fixed
// state-space members, the observer-based Y3X/Y4X with their resonance-
// scheduled gains, Y5X around the chip's inner loop, and the on-chip
// descriptors Y6X/Y7X that only hand out a register image. The IDOL
// feed-forward is in aps_controller.h.
#pragma once
#include <stdint.h>

#include "camera/hardware/actuators/aps_controller.h"

// The per-module values the model assembles from the calibration record.
class CNVMAPSControllerParam {
public:
    float veA[4];  // τ1, τ2, ρ1, ρ2 at low temperature
    float tempA;
    float f0, q, saddleQ, saddlePhase;
    float veB[4];
    float tempB;
    float f0High, qHigh, saddleQHigh, spare;
    float z[2];
    uint8_t recordFlag, termsValid, secondModel;
    float quadratic[2];
};

// A state-space controller of N (4 or 8) stored states, matrices column by
// column as the blaslite kernels take them.
template <int N>
struct sApsStateSpaceT {
    float A[N * N];
    float B[N * 2];
    float C[N];
    float D[2];
};
using sApsStateSpace4 = sApsStateSpaceT<4>;
using sApsStateSpace8 = sApsStateSpaceT<8>;

namespace aps_tables {
extern const sApsStateSpace8 kv01, kv03, kNotch75, kNotch85;
extern const sApsStateSpace4 kv04, kHighFreq, kY5x;
extern const float kNotch85Init[2][4];
}  // namespace aps_tables

template <int N>
class CApsStateSpaceMember : public CApsController {
public:
    CApsStateSpaceMember(const char* name, const sApsStateSpaceT<N>& m) : mName(name), mM(m) {}
    using CApsController::run;
    float run(float target, float measured) override;
    const char* getName() const override { return mName; }
    void reset() override;
    float output() const { return mY; }
    const float* state() const { return mX; }

protected:
    float mX[N] = {};
    float mY = 0;
    float mOffset = 0;

private:
    const char* mName;
    const sApsStateSpaceT<N>& mM;
};

class CApsControllerPositionStabilizationv01 : public CApsStateSpaceMember<8> {
public:
    CApsControllerPositionStabilizationv01() : CApsStateSpaceMember("ApsControllerNV", aps_tables::kv01) {}
};
class CApsControllerPositionStabilizationv03 : public CApsStateSpaceMember<8> {
public:
    CApsControllerPositionStabilizationv03() : CApsStateSpaceMember("ApsControllerUT", aps_tables::kv03) {}
};
class CApsControllerPositionStabilizationv04 : public CApsStateSpaceMember<4> {
public:
    CApsControllerPositionStabilizationv04() : CApsStateSpaceMember("ApsControllerUTv04", aps_tables::kv04) {}
};
class CApsControllerPositionStabilizationHighFreq : public CApsStateSpaceMember<4> {
public:
    CApsControllerPositionStabilizationHighFreq() : CApsStateSpaceMember("APS_NV_HighFreq", aps_tables::kHighFreq) {}
};
class CApsControllerPositionStabilization75HzNotch145_160 : public CApsStateSpaceMember<8> {
public:
    CApsControllerPositionStabilization75HzNotch145_160()
        : CApsStateSpaceMember("75hz notch 145 160", aps_tables::kNotch75) {}
};
// Returns y less an output offset that init(x0) sets.
class CApsControllerPositionStabilization85HzNotch150_190 : public CApsStateSpaceMember<8> {
public:
    CApsControllerPositionStabilization85HzNotch150_190()
        : CApsStateSpaceMember("85hz notch 150 190", aps_tables::kNotch85) {}
    void init(float x0) override;
    float offset() const { return mOffset; }
};

// The header of the members that take an architecture code.
class CApsArchMember : public CApsController {
public:
    void setControlArch(APSControlArchTypes t) override;
    bool isFeedForwardEnabled() const override { return mFf != 0; }
    uint32_t arch() const { return mArch; }
    bool dob() const { return mDob != 0; }

protected:
    // The feedback takes the filtered target (2, 3), nothing (4, 5) or the
    // raw target (every other code); the feed-forward filter runs for 2-4.
    bool FeedsFilteredTarget() const { return mArch == eApsArchFeedbackFf || mArch == eApsArchFfDob; }
    bool FeedsRawTarget() const {
        return !FeedsFilteredTarget() && mArch != eApsArchFfOnly && mArch != eApsArchPassThrough;
    }
    bool FfFiltered() const { return FeedsFilteredTarget() || mArch == eApsArchFfOnly; }
    uint32_t mArch = 0;
    uint8_t mDob = 0, mFf = 0;
};

struct sApsGainRow {
    float f0;
    float K[4];
    float L[2];
};

// One configuration of the observer-based members.
struct sApsAdaptiveConfig {
    const char* name;
    float q;  // 0: a fixed model built at creation at fixedF0/fixedQ
    float fixedF0, fixedQ;
    float sag;
    bool gravityInput;  // Y4X: 256·(g − 1) is the third input
    const sApsGainRow* rows;
    uint32_t rowCount;
    bool innerLoop;
};

// The observer-based state feedback with integral action over the four
// states (model position, velocity, last drive, integrator), inputs
// (target, measured, gravity term).
class CApsObserverMember : public CApsArchMember {
public:
    explicit CApsObserverMember(const sApsAdaptiveConfig& c);
    using CApsController::run;
    float run(float target, float measured) override;
    const char* getName() const override { return mC.name; }
    void reset() override;
    void setF0(float f0) override;
    void setGravity(float g) override { mGravity = g - 1; }
    void setGravitySag(float s) override;
    void getInnerLoopParams(sInnerLoopParams* p) override;
    float getILGain(float) override { return mC.innerLoop ? mInner.gain : 0; }
    float sag() const { return mSag; }
    const float* feedbackRow() const { return mCrow; }

protected:
    void build(float f0, float q);
    const sApsAdaptiveConfig& mC;
    float mA[16] = {}, mB[12] = {}, mCrow[4] = {};
    float mX[4] = {};
    float mSag, mGravity = 0;
    sInnerLoopParams mInner{};
};

// Y3X: the observer member with the feed-forward and disturbance-observer
// paths. Y4X always runs feedback only.
class CApsControllerPositionStabilizationY3X : public CApsObserverMember {
public:
    explicit CApsControllerPositionStabilizationY3X(const sApsAdaptiveConfig& c);
    using CApsObserverMember::run;
    float run(float target, float measured, float* ff) override;
    void reset() override;
    void setNVMParameters(CNVMAPSControllerParam* p) override;
    void setSampleTime(float t) override { mT = t; }
    void setOVKDLPF(float f, float zeta);
    void setDOBLPF(float k, float p);
    const sBiquadFilter& ffLowPass() const { return mFfLpf; }

private:
    float mT = 0.001f;
    float mF0 = 0, mQ = 0;
    sBiquadFilter mFfLpf{};
    sBiquadPoles mFfLpfRoots{};
    float mHistory[5] = {};
    sBicubeFilter mFfInverse{}, mDobInverse{};
    sLpf1Tustin mDobLpf{};
    float mZ[2] = {};
};

class CApsControllerPositionStabilizationY4X : public CApsObserverMember {
public:
    using CApsObserverMember::CApsObserverMember;
    void setControlArch(APSControlArchTypes) override {}
    bool isFeedForwardEnabled() const override { return false; }
};

// Y5X: a fixed three-state core around the chip's inner loop, with the
// inner-loop plant's inverse as feed-forward and disturbance observer.
struct sApsY5xConfig {
    const char* name;
    float qLow, qHigh, gainMin, gainMax;
};

class CApsControllerPositionStabilizationY5X : public CApsArchMember {
public:
    explicit CApsControllerPositionStabilizationY5X(const sApsY5xConfig& c);
    using CApsController::run;
    float run(float target, float measured) override;
    float run(float target, float measured, float* ff) override;
    const char* getName() const override { return mC.name; }
    void reset() override;
    void setControlArch(APSControlArchTypes t) override;
    void getInnerLoopParams(sInnerLoopParams* p) override;
    void setNVMParameters(CNVMAPSControllerParam* p) override;
    float getILGain(float) override;
    void setPlantModel(idolModel_t* m) override;
    void updatePlantModel(idolModel_t* m) override;
    void setZTarget(float z) override;
    float ffCorner() const { return mCorner; }
    float gain0() const { return mG0; }

private:
    void setCorner(float hz);
    void plantRoots(const idolModel_t& m);
    const sApsY5xConfig& mC;
    float mX[4] = {};
    float mCorner = 0, mLastZ = -200, mG0 = 6.0f;
    sInnerLoopParams mInner{};
    idolModel_t mModel{};
    sBiquadFilter mFfLpf{};
    float mHistory[2] = {};
    sBicubeFilter mFfInverse{}, mDobInverse{};
    sLeadFilter mFfLead[2] = {}, mDobLead[2] = {};
    sLpf1Tustin mL1{}, mDobLpf{};
    float mZ[2] = {};
};

// The on-chip controllers: nothing per sample, a register image to send.
struct sApsOnChipConfig {
    const char* name;
    const uint8_t* image;  // 102 bytes
    float scale;
    uint8_t flag;
    bool groupLog;  // Y6X logs before it hands the image out
};

class CApsOnChipMember : public CApsController {
public:
    explicit CApsOnChipMember(const sApsOnChipConfig& c) : mC(c) {}
    using CApsController::run;
    float run(float, float) override { return 0; }
    const char* getName() const override { return mC.name; }
    void reset() override { mZ = -200; }
    void setZTarget(float z) override { mZ = z; }
    void setControlArch(APSControlArchTypes t) override { mArch = t & 0xF; }
    void updatePlantModel(idolModel_t* m) override {
        if (m && mC.groupLog) mModel = *m;
    }
    void getOnChipControllerRegisters(onChipAFControllerParam_t* out) override;
    float zTarget() const { return mZ; }
    const idolModel_t& plantModel() const { return mModel; }

private:
    const sApsOnChipConfig& mC;
    float mZ = -200;
    uint32_t mArch = 0;
    idolModel_t mModel{};
};

// A new controller for identifiers 0 and 3-32 (the observer, inner-loop
// and on-chip members reset), null for any other.
CApsController* ApsCreateController(uint32_t id);
