/*
 * Drives a lens on two axes from target and measured positions, and watches the same signals for
 * oscillation near the end stops. SelectController decides who serves Step: a pair of fixed
 * state-space controllers, the two loaders, or nobody when the loop runs in the actuator.
 * Selection hands the stored module measurements to the loaders, so NvmParamsSet has to come first
 * for ids 9-25. EsDetection runs beside the drive: each axis's filter turns a sample into a code,
 * and the state machine in mEs turns the two codes into states, counters and end-stop corrections.
 */
#include "camera/algorithms/lens/ois_model.h"

#include <stdio.h>
#include <string.h>

#include "framework/log/logger.h"

namespace {

// The first five-state LQG controller, as tuned for the stabiliser.
constexpr float kLqgA[25] = {1,           0,           0,           0,           0,          5.117478f,   0.70151f,
                             -0.4224801f, 0.1805557f,  -0.2373158f, -0.7628965f, 1.954532f,  -0.1857433f, 0.0589239f,
                             -0.2787548f, -0.7252572f, -0.043225f,  0.8234208f,  0.0560168f, -0.2650017f, -0.2865353f,
                             -0.0170774f, -0.0697631f, 0.5221311f,  -0.1046971f};
// One (target, measured) pair per state. The first state accumulates target minus measured, and a
// constant error of 32 adds 1 per step. The other four take nothing from the target and are fed by
// the measurement and the coupling in A.
constexpr float kLqgB[10] = {0.03125f, -0.03125f, 0, 0.6136562f, 0, 1.473823f, 0, 1.401108f, 0, 0.5535511f};
constexpr float kLqgC[5] = {10.87025f, -2.899109f, 1.683658f, -1.414136f, 1.268244f};
// No direct path from input to output, so a new sample reaches the drive one step later through
// the state.
constexpr float kZeroD[2] = {0, 0};

// The other twelve fixed controllers' tables are the maker's: placeholders
// of the same structure (the error's integrator in the first state, the
// rest at rest), a proportional-integral drive each, stable on an actuator
// whose position follows its drive with a lag (tested).
struct sPlaceholder {
    const char* name;
    int states;
    float kp, ki;
};
constexpr sPlaceholder kPlaceholders[] = {
    {"LQGv15", 5, 0.40f, 0.020f},     {"LQGv16", 5, 0.42f, 0.021f},     {"LQGv17", 5, 0.44f, 0.022f},
    {"LQGv18", 5, 0.46f, 0.023f},     {"LQIvM3p05X", 9, 0.48f, 0.024f}, {"LQIvM3p05Y", 9, 0.49f, 0.024f},
    {"LQIvA3p11X", 5, 0.50f, 0.025f}, {"LQIvA3p11Y", 5, 0.51f, 0.025f}, {"LQIvA5p0X", 9, 0.52f, 0.026f},
    {"LQIvA5p0Y", 9, 0.53f, 0.026f},  {"LQIvM4p1X", 5, 0.54f, 0.027f},  {"LQIvM4p1Y", 5, 0.55f, 0.027f},
};

// Dividing ki by the input gain 0.03125 cancels that gain, so the integral part equals ki times
// the summed error. For LQGv15, c[0] is 0.64: an error of 100 adds 3.125 to the state, which
// yields 2, the same as 0.02 * 100. The arrays are sized for nine states, and fewer states use
// just their front part.
COisStabilizationController* placeholder(const sPlaceholder& p) {
    float a[81] = {}, b[18] = {}, c[9] = {};
    a[0] = 1;
    b[0] = 0.03125f, b[1] = -0.03125f;
    c[0] = p.ki / 0.03125f;
    const float d[2] = {p.kp, -p.kp};
    return new COisStabilizationController(p.name, p.states, a, b, c, d);
}

// Table rows 0-8: X and Y by name.
constexpr const char* kPairs[9][2] = {
    {"LQGv14", "LQGv14"},         {"LQGv15", "LQGv15"},       {"LQGv16", "LQGv16"},
    {"LQGv17", "LQGv17"},         {"LQGv18", "LQGv18"},       {"LQIvM3p05X", "LQIvM3p05Y"},
    {"LQIvA3p11X", "LQIvA3p11Y"}, {"LQIvA5p0X", "LQIvA5p0Y"}, {"LQIvM4p1X", "LQIvM4p1Y"}};

// Returns a new object that the caller owns, or null for an unknown name. The model stores the
// result without a check, so the names in kPairs must be found here.
COisStabilizationController* build(const char* name) {
    if (strcmp(name, "LQGv14") == 0) return new COisStabilizationController("LQGv14", 5, kLqgA, kLqgB, kLqgC, kZeroD);
    for (const sPlaceholder& p : kPlaceholders)
        if (strcmp(p.name, name) == 0) return placeholder(p);
    return nullptr;
}

// A float outside the int32_t range must not reach the cast, where the result is undefined. NaN
// gives 0, and 2147483520 is the largest float below 2^31, so that value and those above saturate.
// The cast drops the fraction: -2.7 becomes -2.
int32_t toInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

COisStabilizationController::COisStabilizationController(const char* name, int states, const float* a, const float* b,
                                                         const float* c, const float* d)
    : mName(name),
      mStates(states < 1            ? 1
              : states > kMaxStates ? kMaxStates
                                    : states) {
    // The matrices are packed with mStates as the row length, so the copies use the clamped count
    // and the caller's tables must hold at least that much. The name is kept as a pointer and has
    // to outlive the object.
    memcpy(mA, a, sizeof(float) * mStates * mStates);
    memcpy(mB, b, sizeof(float) * mStates * 2);
    memcpy(mC, c, sizeof(float) * mStates);
    memcpy(mD, d, sizeof mD);
}

// From rest with the first tuning, a target of 320 and a measurement of 0 return 0 and leave 10 in
// the first state; the next call then returns 10.87025 * 10, about 108.7.
float COisStabilizationController::run(float target, float measured) {
    float y = mD[0] * target + mD[1] * measured, x[kMaxStates];
    for (int i = 0; i < mStates; ++i) y += mC[i] * mX[i];
    for (int i = 0; i < mStates; ++i) {
        float v = mB[2 * i] * target + mB[2 * i + 1] * measured;
        for (int j = 0; j < mStates; ++j) v += mA[i * mStates + j] * mX[j];
        // The new state goes to a separate array because the remaining rows still need the old
        // one.
        x[i] = v;
    }
    memcpy(mX, x, sizeof(float) * mStates);
    return y;
}

void COisStabilizationController::reset() { memset(mX, 0, sizeof mX); }

// ---- the oscillation filters

float COisEsFilter::Biquad(const float* k, float x, float* h) {
    // h holds the last two inputs, then the last two outputs, newest first. The feedback terms are
    // added, so the coefficients already carry their sign.
    const float y = k[0] * x + k[1] * h[0] + k[2] * h[1] + k[3] * h[2] + k[4] * h[3];
    h[1] = h[0], h[0] = x, h[3] = h[2], h[2] = y;
    return y;
}

// Keeps the filter histories and the last position, so a new section starts without a settling
// transient in the filters.
void COisEsFilter::Reset() {
    mEt = mEe = 0;
    mUpApproach = mUpCross = mLowApproach = mLowCross = 0;
}

void COisEsFilter::ClearStatesAndReset() {
    memset(mHpT, 0, sizeof mHpT), memset(mHpE, 0, sizeof mHpE), memset(mLp, 0, sizeof mLp);
    Reset();
}

int COisEsFilter::UpdateAndCheck(int32_t target, int32_t error, int32_t measured, const sLCOisEsDetection& det,
                                 int32_t upper, int32_t lower, bool withBuffer) {
    // The division by 256 turns Q8 into whole units before squaring, which is the scale of the
    // energy limits. The position stays in Q8, and the low-pass has unit gain at rest, so it
    // compares directly with the stop levels.
    const float t = Biquad(det.highPass, static_cast<float>(target) / 256, mHpT);
    const float e = Biquad(det.highPass, static_cast<float>(error) / 256, mHpE);
    mEt += t * t, mEe += e * e;
    const float pos = Biquad(det.lowPass, static_cast<float>(measured), mLp), last = mLast;
    mLast = pos;
    // One side is strict and the other inclusive, so reaching a level counts once and resting on
    // it does not count again. For 21760, a move from 21700 to 21760 counts and the next sample at
    // 21760 does not.
    const auto through = [&](float level, bool rising) {
        return rising ? last < level && pos >= level : last > level && pos <= level;
    };
    if (det.state == 2 || det.state == 5) {
        // The limits are per sample and are scaled by the section length: with the defaults,
        // maxErrorEnergy becomes 3200 * 600 = 1920000.
        const float h = static_cast<float>(det.sectionSamples);
        if (mEt > det.maxTargetEnergy * h || mEe > det.maxErrorEnergy * h) {
            mEt = mEe = 0;
            return 1;
        }
        const float up = static_cast<float>(upper), low = static_cast<float>(lower),
                    band = static_cast<float>(det.approachBand);
        if (through(up, true)) ++mUpCross;
        if (through(low, false)) ++mLowCross;
        const uint32_t n = static_cast<uint32_t>(det.crossingCount);
        const bool energetic = mEe > det.minErrorEnergy * h;
        // Without a correction buffer approaches are not counted, and 4 stands for enough
        // crossings of either level.
        if (!withBuffer) return energetic && mEe > det.crossingRatio * mEt && (mUpCross >= n || mLowCross >= n) ? 4 : 0;
        // The approach levels lie approachBand inside the crossing levels: 21760 - 6400 = 15360
        // for the default upper stop.
        if (through(up - band, true)) ++mUpApproach;
        if (through(low + band, false)) ++mLowApproach;
        int result = 0;
        if (!energetic) return 0;
        // Clearing the count means another full crossingCount of approaches is needed before the
        // next report. When both sides are due, the upper goes first and the lower keeps its count
        // for a later call.
        if (mEe > det.approachRatio * mEt) {
            if (mUpApproach >= n) mUpApproach = 0, result = 2;
            else if (mLowApproach >= n) mLowApproach = 0, result = 3;
        }
        // Crossings override an approach found above, but need a higher ratio of error energy to
        // target energy.
        if (mEe > det.crossingRatio * mEt) {
            if (mLowCross >= n) return 5;
            if (mUpCross >= n) return 4;
        }
        return result;
    }
    // While holding off, energy beyond the limits for holdSamples returns 1 again, which restarts
    // the hold in EsDetection.
    if (det.state == 3) {
        const float h = static_cast<float>(det.holdSamples);
        if (mEt > det.maxTargetEnergy * h || mEe > det.maxErrorEnergy * h) {
            mEt = mEe = 0;
            return 1;
        }
    }
    return 0;
}

// ---- the model

COisModelDrv::COisModelDrv(const char* name, CObject* parent) : CObject(name, parent) {
    for (uint32_t r = 0; r < kFixedIds; ++r) {
        // One instance an axis, also where both run one tuning: each keeps
        // its own axis's state.
        mFixed[r][0] = build(kPairs[r][0]);
        mFixed[r][1] = build(kPairs[r][1]);
    }
    // The first pair is in place before a selection is made, so Step has valid controllers from
    // the start.
    mX = mFixed[0][0], mY = mFixed[0][1];
    char n[kObjectNameBytes];
    snprintf(n, sizeof n, "%sControllerLoadX", name ? name : "");
    mLoadX = new COisControllerLoad(n, this);
    snprintf(n, sizeof n, "%sControllerLoadY", name ? name : "");
    mLoadY = new COisControllerLoad(n, this);
    mLoadX->setDefaultControlParams(6, nullptr);
    mLoadY->setDefaultControlParams(7, nullptr);
    snprintf(n, sizeof n, "%sControllerLoad", name ? name : "");
    mOnChip = new COisOnChipControllerLoad(n, this);
    // Needs both loaders, as it asks for their run state.
    ResetEsDetection();
}

// mX and mY point into mFixed and are not deleted on their own.
COisModelDrv::~COisModelDrv() {
    delete mOnChip;
    delete mLoadX;
    delete mLoadY;
    for (auto& p : mFixed) {
        delete p[1];
        delete p[0];
    }
}

void COisModelDrv::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    const bool loaded = mControllerVer >= 9 && mControllerVer <= 25;
    if (QueryOnChipControllerEnabled()) {
        out("  controller [xy]: %s\n", mOnChip->SetName());
        return;
    }
    out("  controller [x]: %s\n", loaded ? mLoadX->SetName() : mX->name());
    out("  controller [y]: %s\n", loaded ? mLoadY->SetName() : mY->name());
}

namespace {

// The synthesised controllers' parameter sets of ids 9-25, X and Y.
bool loadSets(uint32_t id, int* x, int* y) {
    // Indexed by id - 9, so id 14 takes sets 10 and 11. Neighbouring ids may share sets, and from
    // id 20 on both axes use one set number.
    static constexpr int8_t kSets[17][2] = {{0, 1},   {2, 3},   {20, 21}, {20, 21}, {20, 21}, {10, 11},
                                            {10, 11}, {14, 15}, {14, 15}, {18, 19}, {18, 19}, {22, 22},
                                            {23, 23}, {24, 24}, {25, 25}, {26, 26}, {27, 27}};
    if (id < 9 || id > 25) return false;
    *x = kSets[id - 9][0], *y = kSets[id - 9][1];
    return true;
}

}  // namespace

void COisModelDrv::SelectController(uint32_t id) {
    // Stored before the query below, which reads it, and stored even when out of range: Step
    // treats ids from 30 on as fixed controllers.
    mControllerVer = id;
    int sx = 0, sy = 0;
    if (loadSets(id, &sx, &sy)) {
        mLoadX->setDefaultControlParams(sx, &mNvmX);
        mLoadY->setDefaultControlParams(sy, &mNvmY);
        CLogger::Print("Initializing X-axis controller with NVM params:\n");
        mLoadX->updateControlParamsWithNVM(&mNvmX);
        CLogger::Print("Initializing Y-axis controller with NVM params:\n");
        mLoadY->updateControlParamsWithNVM(&mNvmY);
        return;
    }
    // Ids 26-29 map to on-chip sets 0-3.
    if (QueryOnChipControllerEnabled()) mOnChip->setDefaultControlParams(id - 26);
    if (id >= 9 && id < kIds) return;
    const uint32_t row = id < kFixedIds ? id : 0;
    // Switching does not clear the new pair's state; it still holds what its last run left until
    // ResetController is called.
    mX = mFixed[row][0], mY = mFixed[row][1];
}

// An id from 30 on is ignored here, whereas SelectController would fall back to the first pair.
// For ids outside 9-25 the loaders are not reloaded, so the copies come from the sets they already
// hold.
void COisModelDrv::SelectInnerLoopController(uint32_t id) {
    if (id >= kIds) return;
    SelectController(id);
    mLoadX->getInnerLoopParam(&mInnerLoopX);
    mLoadY->getInnerLoopParam(&mInnerLoopY);
}

void COisModelDrv::ResetController() {
    mX->reset();
    mY->reset();
    mLoadX->reset();
    mLoadY->reset();
}

void COisModelDrv::UpdateTemperatureModel(float degC) {
    mLoadX->updateTemperatureModel(degC);
    mLoadY->updateTemperatureModel(degC);
}

void COisModelDrv::SetMotionDataRate(uint32_t rate) {
    mLoadX->setMotionRate(rate);
    mLoadY->setMotionRate(rate);
}

void COisModelDrv::SetUseFeedForwardOverride(bool on) {
    mLoadX->setUseFeedForwardOverride(on);
    mLoadY->setUseFeedForwardOverride(on);
}

// Modes 0 and 4 drop the accumulated controller state; other modes let it carry on.
void COisModelDrv::SetMode(uint32_t mode) {
    mMode = mode;
    if (mode == 0 || mode == 4) ResetController();
}

void COisModelDrv::Step(int32_t tx, int32_t ty, int32_t mx, int32_t my, int32_t* dx, int32_t* dy) {
    float x = 0, y = 0;
    // Both axes run even when an output pointer is null, because their state has to advance. Ids
    // 26-29 match neither branch and give a drive of 0.
    if (mControllerVer >= 9 && mControllerVer <= 25) {
        const auto step = [](COisControllerLoad* l, int32_t t, int32_t m) {
            const float tf = static_cast<float>(t), mf = static_cast<float>(m);
            return l->queryUseRunBlocksStepMethod() ? l->runBlocks(tf, mf) : l->run(tf, mf);
        };
        x = step(mLoadX, tx, mx);
        y = step(mLoadY, ty, my);
    } else if (mControllerVer < 26 || mControllerVer >= kIds) {
        x = mX->run(static_cast<float>(tx), static_cast<float>(mx));
        y = mY->run(static_cast<float>(ty), static_cast<float>(my));
    }
    if (dx) *dx = toInt(x);
    if (dy) *dy = toInt(y);
}

void COisModelDrv::HardStopsSet(int32_t xUpper, int32_t xLower, int32_t yUpper, int32_t yLower) {
    mStops[0] = xUpper, mStops[1] = xLower, mStops[2] = yUpper, mStops[3] = yLower;
}

// The triggering sample counts as part of the hold: holdSamples of 2000 gives a counter of 1999,
// and a value of 1 ends the hold at once in state 0.
void COisModelDrv::Hold(int32_t holdMinusOne) {
    mEs.state = 3;
    mEs.counter = holdMinusOne;
    if (holdMinusOne == 0) mEs.state = 0;
}

// State 6 makes the next EsDetection call clear the filters and counters. One axis in recovery is
// enough to end it on both, so the axes leave together.
void COisModelDrv::ResetEsDetection() {
    mEs.state = 6;
    if (mLoadX->RunState() == COisControllerLoad::kRecovery || mLoadY->RunState() == COisControllerLoad::kRecovery)
        mLoadX->recoveryEnd(), mLoadY->recoveryEnd();
}

void COisModelDrv::SetOisEsdRecoveryMode(int32_t sx, int32_t sy, int32_t ex, int32_t ey) {
    // Repeated requests must not restart a ramp that both axes are already running; if just one
    // is, both are started anew.
    if (mLoadX->RunState() == COisControllerLoad::kRecovery && mLoadY->RunState() == COisControllerLoad::kRecovery)
        return;
    mLoadX->setEsdRecoveryModeParmas(sx, ex);
    mLoadY->setEsdRecoveryModeParmas(sy, ey);
}

int COisModelDrv::EsDetection(int32_t tx, int32_t ty, int32_t ux, int32_t uy, int32_t ex, int32_t ey, int32_t mx,
                              int32_t my, sLCDynamicEsBuffer* buf) {
    const sLCOisEsDetection det = mEs;
    // Filters run before the state is examined, so their histories stay continuous in every state.
    // The crossing levels sit stopMargin inside the stops: 25600 - 3840 = 21760 with the defaults.
    const int rx = mEsX.UpdateAndCheck(ux, ex, mx, det, mStops[0] - mEs.stopMargin, mStops[1] + mEs.stopMargin, buf);
    const int ry = mEsY.UpdateAndCheck(uy, ey, my, det, mStops[2] - mEs.stopMargin, mStops[3] + mEs.stopMargin, buf);
    switch (mEs.state) {
        case 0:
            mEsX.Reset(), mEsY.Reset();
            mEs.state = 1;
            return 1;
        case 1:
            // A section opens when either target goes beyond the limit, and then lasts up to
            // sectionSamples calls.
            if (tx > mEs.targetLimit || tx < -mEs.targetLimit || ty > mEs.targetLimit || ty < -mEs.targetLimit) {
                mEs.state = 2;
                mEs.counter = mEs.sectionSamples;
                ++mEsSections;
                return 2;
            }
            return 1;
        case 2:
        case 5: {
            int result = mEs.state;
            if (buf) {
                // Corrections grow by bufferStep up to bufferMax: with the defaults 0, 2560, 5120,
                // 7680, then no further. State 5 marks a section that has raised one.
                const auto raise = [&](int32_t& c) {
                    c = c + mEs.bufferStep > mEs.bufferMax ? mEs.bufferMax : c + mEs.bufferStep;
                    mEs.state = 5;
                    result = 5;
                };
                if (rx == 2 || rx == 4) raise(buf->c[0]);
                if (rx == 3 || rx == 5) raise(buf->c[1]);
                if (ry == 2 || ry == 4) raise(buf->c[2]);
                if (ry == 3 || ry == 5) raise(buf->c[3]);
            }
            if (rx == 4 || rx == 5 || ry == 4 || ry == 5) {
                mEs.state = 4;
                ++mEsCount;
                result = 4;
            }
            // Tested after the oscillation verdict, so energy out of range on one axis turns the
            // section into a hold whatever the other axis reported.
            if (rx == 1 || ry == 1) {
                Hold(mEs.holdSamples - 1);
                return mEs.state;
            }
            if (--mEs.counter <= 0) {
                mEs.state = 0;
                return 0;
            }
            return result;
        }
        case 3:
            if (rx == 1 || ry == 1) {
                Hold(mEs.holdSamples - 1);
                return mEs.state;
            }
            if (--mEs.counter <= 0) {
                mEs.state = 0;
                return 0;
            }
            return 3;
        // Lasts a single call that reports the event; state 0 then clears the energies and
        // crossing counts.
        case 4:
            CLogger::Print("%s: %s ElectroStatic oscillation detected! Occurance %u in the %u checking sections. \n",
                           Name(), "EsDetection", mEsCount, mEsSections);
            mEs.state = 0;
            return 0;
        case 6:
        default:
            mEsX.ClearStatesAndReset(), mEsY.ClearStatesAndReset();
            mEs.state = 1;
            mEsCount = mEsSections = 0;
            return 1;
    }
}

// Reading a counter clears it, and one whose pointer is null is left running.
void COisModelDrv::GetEsDetectionCounters(uint32_t* count, uint32_t* sections) {
    if (count) *count = mEsCount, mEsCount = 0;
    if (sections) *sections = mEsSections, mEsSections = 0;
}
