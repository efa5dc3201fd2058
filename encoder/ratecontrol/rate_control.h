// CRateControl: the frame-level rate controller of one codec controller.
// The controller writes `rcIndex` (0 the final pass, 1 the look-ahead
// pass) before every call and calls the Process operations synchronously
// from its own task; the object's task serves only callers that post.
// The model itself is CRateControlCore, a plain object (the filter adds
// the task and the posted-command path).
//   set-up, reset, time stamps and frame rate  rc_setup.cpp
//   the frame QP                               rc_qp.cpp
//   accounting, data-rate limits, frame drop   rc_accumulate.cpp
//   non-reference marking, reference lookups   rc_reference.cpp
#pragma once
#include <stdint.h>

#include "encoder/flow/filter_base.h"
#include "encoder/ratecontrol/rc_records.h"

// Keeps the state of two rate-control passes and runs them through a loop: a QP is chosen for a
// frame, the frame's cost is accumulated, and the result shapes the next QP. Calls that go through
// ctx() act on the context rcIndex selects, so a wrong index charges the frame to the other pass.
// The two contexts meet in the window ring: accumulation in context 1 fills it, and accounting in
// context 0 can charge from it. CRateControl joins this state to a filter object.
class CRateControlCore {
public:
    explicit CRateControlCore(bool debug = false);
    // A copy would fork the budgets and the window ring, and the two halves would then drift
    // apart.
    CRateControlCore(const CRateControlCore&) = delete;
    CRateControlCore& operator=(const CRateControlCore&) = delete;

    int Init(sCRCInitParams* params, bool);
    void Reset(RCFrameInfo* info);
    void updatePTS(RCFrameInfo* info);
    void calcFPSinstantaneous(RCFrameInfo* info, unsigned frameNumber, unsigned context);
    void getFpsAndDuration(float* fps, float* duration) const;
    uint32_t getHierarchicalMode() const { return ctx().hierarchicalMode; }
    void updateTempID(uint16_t a, uint16_t b);
    void setRateControlFrameInfo(RCFrameInfo* info, const uint8_t* hostInfo, int context);

    // Facades of the Process operations (the ignored arguments kept).
    uint32_t RateControl(uint32_t isReference, SliceType sliceType, uint32_t encodeOrder, uint32_t displayOrder,
                         bool unused, bool useIntraQp, uint32_t hierComplexitySample, bool rampBitRateChange,
                         bool bitRateChangeAtIntraOnly, bool flatQpHint, uint32_t hintAtRateChange,
                         int32_t qpFloorRaise);
    // The facade takes spare and unused arguments that ProcessAccumulate has no parameter for; the
    // accounting depends on the remaining ones alone.
    int Accumulate(uint32_t spare, SliceType sliceType, uint32_t encodeOrder, uint32_t displayOrder,
                   const sCRCStatPerFrame* stats, bool unused, uint8_t flagged);
    int UpdateBits(uint32_t frameNumber, uint32_t spare, const sCRCStatPerFrame* stats, Engine engine, int context);

    uint32_t ProcessRateControl(uint32_t isReference, SliceType sliceType, uint32_t encodeOrder, uint32_t displayOrder,
                                bool useIntraQp, uint32_t hierComplexitySample, bool rampBitRateChange,
                                bool bitRateChangeAtIntraOnly, bool flatQpHint, uint32_t hintAtRateChange,
                                int32_t qpFloorRaise);
    // Uses the returnedQp and qscale held in the active context as those of the frame being
    // accounted, so it has to run before they are replaced for another frame.
    void ProcessAccumulate(SliceType sliceType, uint32_t encodeOrder, uint32_t displayOrder,
                           const sCRCStatPerFrame* stats, uint8_t flagged);
    // Names its context explicitly instead of using rcIndex, so late bit counts can be filed for
    // either pass whichever one is active.
    void ProcessUpdateBits(uint32_t frameNumber, const sCRCStatPerFrame* stats, Engine engine, int context);
    void getSliceWindowRCStats(SliceType sliceType, unsigned* target, unsigned* windowQp, float* windowQscale,
                               unsigned displayIndex, uint32_t mode, bool useCavlcEstimate);

    bool getIsThisFrameMarkedAsNonReference(RCFrameInfo* info, int* flags);
    uint32_t getFrameIndexReferenceFrameL00(RCFrameInfo* info);
    uint32_t getFrameIndexReferenceFrameL01(RCFrameInfo* info);
    uint32_t getFrameIndexReferenceFrameL02(RCFrameInfo* info);
    uint32_t getFrameIndexReferenceFrameL03(RCFrameInfo* info);
    uint32_t getFrameIndexReferenceFrameL10(RCFrameInfo* info);
    uint32_t getFrameIndexReferenceFrameL11(RCFrameInfo* info);
    uint32_t getFrameIndexReferenceFrameL12(RCFrameInfo* info);
    uint32_t getFrameIndexReferenceFrameL13(RCFrameInfo* info);

    // The qscale of an extended-scale QP, and its inverse.
    float qscaleOf(uint32_t qp) const;
    uint32_t QpFromQscale(float qscale) const;
    static float qscaleTableEntry(int i);

    // Masking with 1 keeps the index inside the two-element array: 0 gives the final pass, 1 the
    // look-ahead, and 2 would give the final pass again.
    sCRCContext& ctx() { return contexts[rcIndex & 1]; }
    const sCRCContext& ctx() const { return contexts[rcIndex & 1]; }

    // State the codec controllers read and write directly.
    uint8_t rcIndex = 0;
    // Each pass has its own history, budget and rate factors; the members declared below are
    // shared by both.
    sCRCContext contexts[2];
    uint32_t refState = 0, refRun = 0, refOffset = 0;
    // Subtracted from encode and display orders to get frame numbers relative to the start: with
    // frameBase 300, encode order 304 is frame 4. First-frame handling depends on that difference
    // being 0.
    uint32_t frameBase = 0;
    sCRCInitParams params{};
    // The look-ahead exchange shared by both contexts.
    uint32_t windowSpan = 0, windowHier = 0;
    // Lets the flagged argument of ProcessAccumulate put a frame's look-ahead record in cost class
    // 2.
    uint8_t enableStaticAreasLowQP = 0;
    // Running totals that do not wrap with the ring. windowLateWrites leaves out the first two
    // encoded frames, which have no frame two places earlier.
    uint32_t windowWrites = 0, windowLateWrites = 0, windowReads = 0;
    // Ring of look-ahead records. With the CAVLC estimate in use, a record first holds estimated
    // sizes and can be rewritten with the measured ones two records later.
    sCRCSliceWindowEntry window[kRcWindowRecords];
    int32_t windowWrite = 0, windowRead = 0;
    // A nonzero qpBoost makes the final pass charge the look-ahead's bit counts in place of its
    // own and collect the difference in borrowedBits.
    uint32_t qpBoost = 0, boostHold = 0, returnAllowed = 0;
    // Position of the record that matches the frame in hand. The accounting also reads the record
    // two places before it, so both indices are wrapped.
    int32_t windowFound = 0;
    // Running look-ahead cost, carried from record to record, so records must be written in
    // sequence.
    float smoothedCost = 0;
    // While isSinglePass is set, no look-ahead records are written, even for context 1.
    uint8_t isSinglePass = 1, initialised = 0;

protected:
    void ProcessInit(const sCRCInitParams& p);

private:
    // The format string is argument 2 because the hidden this pointer counts as argument 1.
    void Print(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    bool mDebugPrint;
    void initContext(sCRCContext& c, int index, const sCRCInitParams& p);
    void startQp(sCRCContext& c, const sCRCInitParams& p, float f);
    void qpLimits(sCRCContext& c, int index, const sCRCInitParams& p);
    uint32_t hierarchicalModeOf(const sCRCContext& c) const;
    void deriveBufferFromLimits(sCRCContext& c);
    float sinceReference(const sCRCContext& c, uint32_t e) const;
    // ProcessRateControl's stages.
    bool applyRateChange(sCRCContext& c, SliceType sliceType, uint32_t e, bool ramp, bool intraOnly);
    void rampStepOnce(sCRCContext& c);
    uint32_t modelQp(sCRCContext& c, SliceType sliceType, uint32_t n, uint32_t e, uint32_t base, float x);
    uint32_t finalQp(sCRCContext& c, uint32_t qp, SliceType sliceType, uint32_t n, uint32_t e, uint32_t base,
                     uint32_t hierComplexitySample, int32_t qpFloorRaise);
    uint32_t temporalLayerOffset(sCRCContext& c, uint32_t qp, SliceType sliceType, uint32_t n,
                                 uint32_t hierComplexitySample);
    int findWindowRecord(uint32_t key) const;
    void advanceWindowRead();
    // ProcessAccumulate's stages.
    bool dropDecision(sCRCContext& c, SliceType sliceType, uint32_t n, float bits, float now, float target, float B);
    // The two late outputs are written only when an earlier estimate is corrected, so the caller
    // must set them to zero first.
    float charge(sCRCContext& c, const sCRCStatPerFrame& s, uint32_t n, uint32_t d, float target, float* lateActual,
                 float* lateCharged, float* cavlcUsed);
    void slotAndRateFactor(sCRCContext& c, SliceType sliceType, uint32_t n, uint32_t d, float bits);
    float calculateComplexity(uint32_t frameCount, SliceType sliceType, const sCRCStatPerFrame& s);
    void setSliceWindowRCStats(SliceType sliceType, const sCRCStatPerFrame& s, float prevActual, float prevCharged,
                               float cavlcBits, float bits, uint32_t displayIndex, uint32_t encodeIndex,
                               uint8_t flagged, uint8_t holdQpFlag, bool useCavlcEstimate);
    void updateDataRateLimitsBuffer(float bits, float time, bool prospective);
    // B is the buffer size in bits, the bit rate times vbvSeconds.
    void clampDrlBuffer(sCRCContext& c, float B);
};

// Both bases live in one object, so posted commands and direct calls work on the same contexts.
class CRateControl : public CORVOFilterBase, public CRateControlCore {
public:
    CRateControl(const char* name, CObject* parent, int priority, bool debug);
    int CmdProcessor(unsigned long id, unsigned long length, unsigned long sync, void* argument) override;
};
