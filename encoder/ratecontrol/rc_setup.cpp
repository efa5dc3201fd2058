// The rate controller's set-up: the contexts from the initialisation
// parameters (mode, start QP, QP limits, hierarchical mode, data-rate
// limits), the reset at a frame, the time-stamp history and the frame-rate
// estimate, the per-frame information, and the posted-command path.
#include <math.h>
#include <stdarg.h>
#include <string.h>

#include "encoder/ratecontrol/rate_control.h"
#include "encoder/ratecontrol/rc_math.h"
#include "framework/log/logger.h"

namespace {

// Turns the host's initialisation parameters into the state that rate control works from, and
// keeps the time stamps behind the frame-rate estimate. Init stores the parameters and runs
// ProcessInit, which fills one or two contexts through initContext; Reset clears the contexts and
// replays the stored parameters from a new base frame. Frame by frame, setRateControlFrameInfo
// brings in the host's values, updatePTS records a stamp, and calcFPSinstantaneous compares it
// with the one before, so the stamp must be recorded first. QP decisions and statistics are handed
// on to the Process methods, either by direct call or through CmdProcessor.
constexpr unsigned long kStackBytes = 4096;
// The entries of each table add up to 0. The tables hold 7, 3 and 1 entries, and patternLength
// must match when initContext picks one.
constexpr int8_t kPattern8[] = {1, 1, 0, 0, 0, -1, -1};
constexpr int8_t kPattern4[] = {1, 0, -1};
constexpr int8_t kPattern1[] = {0};

// Commands of the posted path: the argument record carries the call.
enum : unsigned long { kCmdInit = 1, kCmdRateControl = 2, kCmdAccumulate = 3, kCmdUpdateBits = 4 };
// One record serves the four commands, each reading its own fields. The statistics are held by
// value, but params is a pointer, and a null one makes kCmdInit do nothing.
struct sCRCPostedCall {
    sCRCInitParams* params;
    uint32_t isReference, sliceType, encodeOrder, displayOrder, frameNumber, engine, hierComplexitySample;
    uint8_t useIntraQp, ramp, intraOnly, flatQpHint, flagged;
    uint32_t hintAtRateChange;
    int32_t context;
    sCRCStatPerFrame stats;
    uint32_t qp;  // the answer of kCmdRateControl
};

}  // namespace

// The zero fill matters because initContext can read timeScale, timeStamp, frameNumber and
// fpsEstimate before a frame has set them. Clearing with memset, here and in Reset, means that the
// contexts must stay plain data, without virtual methods or owning members.
CRateControlCore::CRateControlCore(bool debug) : mDebugPrint(debug) {
    memset(contexts, 0, sizeof contexts);
    memset(window, 0, sizeof window);
}

// Callers still evaluate their arguments when debug printing is off; the early return saves just
// the formatting.
void CRateControlCore::Print(const char* format, ...) const {
    if (!mDebugPrint) return;
    va_list args;
    va_start(args, format);
    CLogger::VPrint(format, args);
    va_end(args);
}

CRateControl::CRateControl(const char* name, CObject* parent, int priority, bool debug)
    : CORVOFilterBase(name, parent, priority, debug, 1, 1), CRateControlCore(debug) {
    Spawn(kStackBytes, 0, nullptr, false);
    initialised = 0;
}

// A null pointer returns -1 and leaves the state as it was. The parameters are copied because
// Reset runs ProcessInit on them again later, when the caller's structure may be gone.
int CRateControlCore::Init(sCRCInitParams* p, bool) {
    if (!p) return -1;
    params = *p;
    initialised = 1;
    ProcessInit(params);
    refState = refRun = refOffset = 0;
    return 0;
}

// Works on the context's copies, so initContext must fill in the codec, frame rates, layer and
// reordering fields before calling it. H.264 gets HIER_B or HIER_NONE whatever its P layers say.
// Without P layers, a 60 fps HEVC stream with a non-droppable rate of 30 gets HIER_NONE, since its
// two rates differ.
uint32_t CRateControlCore::hierarchicalModeOf(const sCRCContext& c) const {
    const bool reorderedB3 = c.allowFrameReordering && c.hierB3;
    if (c.nonDroppableFrameRate == kOrvoUnset || c.codecType == kRcCodecAvc) return reorderedB3 ? HIER_B : HIER_NONE;
    if (c.hierPLayers) return c.hierPMode ? HIER_P1 : HIER_P2;
    if (c.frameRate == c.nonDroppableFrameRate) return reorderedB3 ? HIER_B : HIER_NONE;
    return HIER_NONE;
}

// Context 0 (or any in a single pass) takes the configured limits; the
// look-ahead context of a two-pass set-up works within 14..48.
void CRateControlCore::qpLimits(sCRCContext& c, int index, const sCRCInitParams& p) {
    const int32_t off = c.qpBdOffset;
    if (index == 0 || isSinglePass) {
        // Mode 1 clamps the given limit without adding the bit-depth offset, while the other modes
        // add the offset and do not clamp. With an offset of 12 the range is 26..60, so a minimum
        // of 20 becomes 26 in mode 1 and 32 otherwise.
        c.minQp = p.minQpMode == 1 ? rcClampU(p.minQp, off + 14, off + 48) : p.minQp + off;
        c.maxQp = p.maxQpMode == 1 ? rcClampU(p.maxQp, off + 14, off + 48) : p.maxQp + off;
        c.minQpMode = p.minQpMode;
        c.maxQpMode = p.maxQpMode;
    } else {
        c.minQp = off + 14;
        c.maxQp = off + 48;
        c.minQpMode = c.maxQpMode = 0;
    }
    c.curMinQp = c.minQp;
    c.curMaxQp = c.maxQp;
    c.maxQpRaise = 0;
}

// Derives the first intra QP from picture size, rate and codec. It reads rcMode, shortBufferMode,
// dataRateLimitMode and externalQpControl, so these must be settled first. HEVC 1080p at 30 fps
// and 6 Mbit/s has 8160 macroblocks and starts at 23 + 3 = 26 with a bit-depth offset of 0.
void CRateControlCore::startQp(sCRCContext& c, const sCRCInitParams& p, float f) {
    const bool hevc = c.codecType == kRcCodecHevc;
    // Bits per macroblock of one frame; a frame rate of 0 gives no bound.
    const float b = p.frameRate ? static_cast<float>(c.bitRate) / f / static_cast<float>(p.frameRate) /
                                      static_cast<float>(c.numMbs ? c.numMbs : 1)
                                : INFINITY;
    int32_t qp;
    if (c.shortBufferMode || c.rcMode == ORVO_RC_LOWRATE) qp = 26;
    else if (c.numMbs <= 603 || b >= 200) qp = 20;
    else qp = c.numMbs < 2069 ? 21 : c.numMbs < 6697 ? 22 : c.numMbs <= 20600 ? 23 : 24;
    if (hevc && c.externalQpControl) qp -= 5;
    if (hevc) qp += 3;
    qp += c.qpBdOffset;
    // Data-rate limits raise the start QP when bits are scarce, by 15 below 4 bits a macroblock
    // and tapering to 0 from 60 on. The 6 Mbit/s example has b = 6000000 / 0.7 / 30 / 8160, about
    // 35, which adds 15 - 35 / 4 = 7 and gives 33.
    if (c.dataRateLimitMode && !c.externalQpControl) {
        const int32_t t = rcInt(b);
        if (t < 4) qp += 15;
        else if (t < 64) qp += 15 - t / 4;
    }
    c.initialQpI = c.lastQp = c.prevQp = static_cast<uint32_t>(qp < 0 ? 0 : qp);
}

// Fills one context in three depths: off takes the basics and the constant QP, fixed QP adds the
// reference and hierarchy fields, and the controlled modes run to the end. Fields that a shorter
// path skips keep their earlier values.
void CRateControlCore::initContext(sCRCContext& c, int index, const sCRCInitParams& p) {
    const bool hevc = p.codecType == kRcCodecHevc;
    c.codecType = p.codecType;
    c.rcMode = p.rcMode;
    c.hierarchicalMode = 0;
    c.dataRateLimitMode = c.fpsAdaptiveBudget = 0;
    // Partial macroblocks count as whole ones: 352x280 gives 22 x 18 = 396.
    c.numMbs = ((p.width + 15) >> 4) * ((p.height + 15) >> 4);
    c.qpBdOffset = hevc ? p.qpBdOffset : 0;
    c.maxQpAbs = static_cast<uint32_t>(c.qpBdOffset + 51);
    c.width = p.width;
    c.height = p.height;
    const float f = hevc ? 0.7f : 1.0f;
    // Stands in for a frame rate of 0 so that the divisions below stay defined.
    const uint32_t fr30 = p.frameRate ? p.frameRate : 30;
    // Fixed QP (mode 2) also keeps what the reference lookups and the
    // frame-type decision read.
    if (c.rcMode == ORVO_RC_FIXQP) {
        c.initialQpI = p.initialQpI;
        c.initialQpP = p.initialQpP;
        c.initialQpB = p.initialQpB;
        c.multiRef = p.multiRef;
        c.refCountP = p.refCountP;
        c.refCountBL0 = p.refCountBL0;
        c.refCountBL1 = p.refCountBL1;
        c.lowDelay = p.lowDelay;
        c.idrPeriod = p.idrPeriod;
        c.nonDroppableFrameRate = p.nonDroppableFrameRate;
        c.frameRate = p.frameRate;
        c.fpsEstimate = static_cast<float>(fr30);
        c.frameDuration = static_cast<float>(c.timeScale) / c.fpsEstimate;
        c.hierPLayers = p.hierPLayers;
        c.hierPMode = p.hierPMode;
        c.allowFrameReordering = p.allowFrameReordering;
        c.hierB3 = p.hierB3;
        c.hierarchicalMode = hierarchicalModeOf(c);
    }
    // These two modes leave before qpLimits, so their current limits are the host's values with no
    // bit-depth offset and no clamp.
    if (c.rcMode == ORVO_RC_OFF || c.rcMode == ORVO_RC_FIXQP) {
        c.cqp = c.returnedQp = p.cqp;
        c.curMinQp = p.minQp;
        c.curMaxQp = p.maxQp;
        c.minQpMode = c.maxQpMode = 0;
        return;
    }
    // The requested mode is replaced here: whatever controlled mode was asked for starts as
    // ORVO_RC_ON, and the next test decides on ORVO_RC_LOWRATE. HEVC 1080p at 30 fps and 5 Mbit/s
    // has about 0.08 bits a pixel and becomes low rate; at 6 Mbit/s it stays on.
    c.rcMode = ORVO_RC_ON;
    const uint32_t pixels = p.width * p.height;
    c.bitsPerPixel = static_cast<float>(p.bitRate) / static_cast<float>(fr30) / static_cast<float>(pixels ? pixels : 1);
    if (c.bitsPerPixel <= 0.12f && hevc && p.bitRate <= 5000000 && p.frameRate <= 90) c.rcMode = ORVO_RC_LOWRATE;
    if (hevc && p.dataRateLimits) {
        c.dataRateLimitMode = 1;
        c.frameDropped = 0;
        c.maxConsecutiveDrops = 5;
        c.limitADuration = p.limitADuration;
        c.limitBDuration = p.limitBDuration;
        c.limitASize = p.limitASize;
        c.limitBSize = p.limitBSize;
    }
    c.fpsAdaptiveBudget = p.fpsAdaptiveBudget;
    c.bitRate = p.bitRate;
    c.bFrameCount = p.bFrameCount;
    c.bQpBoost = p.bQpBoost;
    c.frameRate = p.frameRate;
    c.idrPeriod = p.idrPeriod;
    c.nonDroppableFrameRate = p.nonDroppableFrameRate;
    c.shortBufferMode = p.shortBufferMode;
    c.multiRef = p.multiRef;
    c.refCountP = p.refCountP;
    c.refCountBL0 = p.refCountBL0;
    c.refCountBL1 = p.refCountBL1;
    c.useCavlcEstimate = p.useCavlcEstimate;
    c.cavlcRatioHint = p.cavlcRatioHint;
    c.allowFrameReordering = p.allowFrameReordering;
    c.hierB3 = p.hierB3;
    c.lowDelay = p.lowDelay;
    c.hierPLayers = p.hierPLayers;
    c.hierPMode = p.hierPMode;
    c.useFrameDrop = p.useFrameDrop;
    c.externalQpControl = p.externalQpControl;
    c.initialQpP = p.initialQpP;
    c.initialQpB = p.initialQpB;
    c.cqp = p.cqp;
    // Droppable frames for each non-droppable one: 60 fps over a base of 15 gives 60 / 15 - 1 = 3,
    // and 120 over 15 gives 7. Those two values have tables of their own below; other values fall
    // back to the single-entry table and a count of 1.
    c.droppablePerBase = p.nonDroppableFrameRate ? static_cast<int32_t>(p.frameRate / p.nonDroppableFrameRate) - 1 : 0;
    // Current rate and target start equal, so no ramp is under way.
    c.rampTarget = c.rampCurrent = c.lastIntraBitRate = p.bitRate;
    c.rampPending = c.rampActive = c.rampBusy = 0;
    c.rampStep = 0;
    c.lastIntraRatio = 0;
    c.vbvResetCount = 0;
    // With frame number and base both 0, the call takes its first-frame branch and sets the
    // duration to timeScale over the estimate held so far. It has to run before fpsEstimate is
    // overwritten further down.
    if (frameBase == 0) {
        RCFrameInfo stored{};
        stored.frameNumber = c.frameNumber;
        stored.timeScale = c.timeScale;
        stored.timeStamp = c.timeStamp;
        calcFPSinstantaneous(&stored, 0, static_cast<unsigned>(index));
    }
    c.numBlocks8x8 = 4 * c.numMbs;
    c.hierQpDelta = 1;
    if (c.droppablePerBase == 7) c.pattern = kPattern8, c.patternLength = 7;
    else if (c.droppablePerBase == 3) c.pattern = kPattern4, c.patternLength = 3;
    else c.pattern = kPattern1, c.patternLength = 1, c.droppablePerBase = 1;
    startQp(c, p, f);
    // Comes after startQp, which works from the host's own frame rate, and before the estimate,
    // the class frame counts and the hierarchical mode, which need a usable value.
    if (c.frameRate == 0 || c.frameRate == kOrvoUnset) c.frameRate = 30;
    c.vbvSeconds = hevc && c.shortBufferMode ? 0.5f : 2.0f;
    c.rateFactor = 1.0f;
    c.intraQpOffset = 3;
    c.intraQscaleFactor = 1.5f;
    c.fpsEstimate = static_cast<float>(c.frameRate);
    c.producedBits = 0;
    c.accumulatedFrames = 0;
    c.avgQpSum = c.avgQpCount = c.fullnessAcc = c.fullnessNorm = 0;
    c.qpFloor = 0;
    c.lastChangeIndex = 0;
    c.cavlcToFinalRatio = c.useCavlcEstimate && c.cavlcRatioHint ? 0.9f : 1.0f;
    memset(c.classFrames, 0, sizeof c.classFrames);
    memset(c.classSlotCounts, 0, sizeof c.classSlotCounts);
    c.slotIndex = 0;
    c.slotStart = 0;
    // Classes 0, 1 and 2 are P, B and intra: at 30 fps they start with 15, 15 and 1 frames.
    c.classFrames[0] = c.classFrames[1] = c.frameRate / 2;
    c.classFrames[2] = 1;
    for (float& w : c.classRateFactor) w = 1.0f;
    qpLimits(c, index, p);
    c.hierarchicalMode = hierarchicalModeOf(c);
    c.borrowedBits = c.returnedBits = 0;
    if (c.dataRateLimitMode) {
        memset(c.samples, 0, sizeof c.samples);
        c.sampleWrite = c.windowAStart = c.windowBStart = 0;
        c.windowASum = c.windowAProspect = c.windowBSum = c.windowBProspect = 0;
        c.consecutiveDrops = c.totalDrops = 0;
    }
    if (c.fpsAdaptiveBudget) {
        c.fpsAdaptFactor = 1.0f;
        c.expectedBitsAcc = 0;
    }
    c.userValue = p.userValue;
}

// isSinglePass must be set before the loop because qpLimits reads it. The look-ahead window is
// prepared just for the controller with index 1 of a two-pass set-up, and after the loop, since
// windowHier takes context 0's hierarchical mode.
void CRateControlCore::ProcessInit(const sCRCInitParams& p) {
    rcIndex = static_cast<uint8_t>(p.rcIndex & 1);
    isSinglePass = p.lookaheadDepth == 0;
    // Modes 0 and 2 set up the final pass only; a mode above 3 nothing.
    const int count = isSinglePass || p.rcMode == ORVO_RC_OFF || p.rcMode == ORVO_RC_FIXQP ? 1 : 2;
    for (int i = 0; i < count && p.rcMode <= ORVO_RC_LOWRATE; ++i) initContext(contexts[i], i, p);
    if (!isSinglePass && rcIndex == 1) {
        windowSpan = p.lookaheadDepth < 20 ? p.lookaheadDepth : 20;
        windowHier = contexts[0].hierarchicalMode != 0;
        enableStaticAreasLowQP = p.enableStaticAreasLowQP;
        windowWrite = 0;
        // The read position starts lookaheadDepth records past the write position, wrapped to the
        // ring's size.
        windowRead = static_cast<int32_t>(p.lookaheadDepth % kRcWindowRecords);
        memset(window, 0, sizeof window);
        windowWrites = windowLateWrites = windowReads = 0;
        returnAllowed = boostHold = 0;
        windowFound = 0;
        smoothedCost = 0;
    }
    qpBoost = 0;
}

// Does nothing before Init or without frame information. Each context keeps its frame-rate
// estimate cut to a whole number (29.97 becomes 29), its first history entry and rateChangeIndex;
// initContext then sets the estimate anew except in mode off.
void CRateControlCore::Reset(RCFrameInfo* info) {
    if (!initialised || !info) return;
    for (sCRCContext& c : contexts) {
        const float fps = truncf(c.fpsEstimate);
        const sCRCRateHistoryEntry first = c.history[0];
        const uint64_t rateChange = c.rateChangeIndex;
        memset(&c, 0, sizeof c);
        c.fpsEstimate = fps;
        c.history[0] = first;
        c.rateChangeIndex = rateChange;
    }
    // The base must change before ProcessInit, which tests it, and before updatePTS, which then
    // sees this frame as number 0 and makes its stamp the reference.
    frameBase = info->frameNumber;
    ProcessInit(params);
    refState = refRun = refOffset = 0;
    updatePTS(info);
}

// Stores the stamp in a ring indexed by the frame's distance from frameBase: with a base of 100,
// frame 103 goes to entry 3. Without a time scale the distance itself serves as the stamp.
void CRateControlCore::updatePTS(RCFrameInfo* info) {
    if (!info) return;
    sCRCContext& c = contexts[info->rcIndex & 1];
    const uint32_t n = info->frameNumber - frameBase;
    c.ptsValid = info->timeScale != 0;
    sCRCRateHistoryEntry& h = c.history[n % kRcHistory];
    h.stamp = c.ptsValid ? info->timeStamp : n;
    h.timeScale = info->timeScale;
    if (n == 0) c.refStamp = h.stamp;
}

// Needs the entries of this frame and the one before it in the history. Durations are in ticks of
// the current time scale. At 90000 ticks a second, stamps 3000 apart measure 30 fps; with an
// earlier duration of 1500 and estimate of 60, the averages become 2250 and 45.
void CRateControlCore::calcFPSinstantaneous(RCFrameInfo* info, unsigned frameNumber, unsigned context) {
    sCRCContext& c = contexts[context & 1];
    const uint32_t n = info->resetRc ? 0 : frameNumber - frameBase;
    c.ptsValid = info->timeScale != 0;
    if (!c.ptsValid || n == 0) {
        c.instantDuration = c.frameDuration =
            c.fpsEstimate > 0 ? static_cast<float>(info->timeScale) / c.fpsEstimate : 0.0f;
        return;
    }
    const sCRCRateHistoryEntry& now = c.history[n % kRcHistory];
    const sCRCRateHistoryEntry& before = c.history[(n - 1) % kRcHistory];
    double d, fps;
    float old = c.frameDuration;
    if (now.timeScale == before.timeScale || before.timeScale == 0) {
        d = static_cast<double>(now.stamp) - static_cast<double>(before.stamp);
    } else {
        // After a change of time scale the earlier stamp and duration are converted to the new one
        // before comparing: stamp 1000 at scale 1000 becomes 90000 at scale 90000. An earlier
        // scale of 0 takes the other branch, which avoids dividing by it.
        d = static_cast<double>(now.stamp) -
            static_cast<double>(now.timeScale) * static_cast<double>(before.stamp) / before.timeScale;
        old *= static_cast<float>(now.timeScale) / static_cast<float>(before.timeScale);
    }
    // Two equal stamps count as a rate of 0, which halves the estimate after the first interval
    // instead of dividing by zero.
    fps = d != 0 ? now.timeScale / d : 0;
    c.instantDuration = static_cast<float>(d);
    c.frameDuration = 0.5f * static_cast<float>(d) + 0.5f * old;
    c.fpsEstimate = n == 1 ? static_cast<float>(fps) : 0.5f * static_cast<float>(fps) + 0.5f * c.fpsEstimate;
}

// Either pointer may be null. The duration is in time-scale ticks, not seconds.
void CRateControlCore::getFpsAndDuration(float* fps, float* duration) const {
    if (fps) *fps = ctx().fpsEstimate;
    if (duration) *duration = ctx().frameDuration;
}

void CRateControlCore::updateTempID(uint16_t a, uint16_t b) {
    ctx().tempIdA = a;
    ctx().tempIdB = b;
}

// The buffer (in seconds of the bit rate) from the data-rate limits; a
// limit whose window is shorter than the least one the stream's frame
// pattern allows is stretched, its size in proportion.
void CRateControlCore::deriveBufferFromLimits(sCRCContext& c) {
    float* durations[2] = {&c.limitADuration, &c.limitBDuration};
    float* sizes[2] = {&c.limitASize, &c.limitBSize};
    float least = 0;
    for (int l = 0; l < 2; ++l) {
        float& D = *durations[l];
        float& S = *sizes[l];
        if (!(D > 0 && S > 0)) continue;
        const float g = fminf(D / 100.0f + 1.0f, 1.1f);
        // Sizes are in bits and durations in seconds. A limit can lower the bit rate but not raise
        // it, and limit B is measured against the rate limit A left: 3000000 bits in 1 s cuts 4
        // Mbit/s to 3 Mbit/s, and r becomes 1 x 0.1 x 1.01 = 0.101 s.
        if (S / D < static_cast<float>(c.bitRate)) c.bitRate = rcUnsigned(S / D);
        const float r = S / (static_cast<float>(c.bitRate) + 1e-8f) * 0.1f * g;
        if (r > 0 && (least == 0 || r < least)) least = r;
        uint32_t k = 0;
        // k is the pattern's length in frames, at least 2. Three B frames give 4, so at 30 fps the
        // shortest window is 4 / 30 = 0.133 s.
        if (c.allowFrameReordering && c.bFrameCount) k = c.bFrameCount + 1 > 2 ? c.bFrameCount + 1 : 2;
        else if (c.nonDroppableFrameRate && c.frameRate > c.nonDroppableFrameRate)
            k = c.frameRate / c.nonDroppableFrameRate > 2 ? c.frameRate / c.nonDroppableFrameRate : 2;
        const float rate = c.ptsValid ? c.fpsEstimate : static_cast<float>(c.frameRate);
        if (!k || !(rate > 0)) continue;
        const float minimum = static_cast<float>(k) / rate;
        if (D < minimum) {
            // The size is scaled first, while D still holds the old duration; swapping the two
            // lines would make the ratio 1. Bits per second stay the same.
            S *= minimum / D;
            D = minimum;
        }
    }
    c.vbvSeconds = least > 0 ? least : 0.1f;
}

// Without hostInfo the limits and buffer stay as the last call left them. Otherwise the limits are
// read afresh, so the stretching done in place by deriveBufferFromLimits does not build up from
// frame to frame. The memcpy calls allow fields at any alignment.
void CRateControlCore::setRateControlFrameInfo(RCFrameInfo* info, const uint8_t* hostInfo, int context) {
    sCRCContext& c = contexts[context & 1];
    c.frameNumber = info->frameNumber;
    c.timeStamp = info->timeStamp;
    c.timeScale = info->timeScale;
    c.requestedBitRate = info->bitRate;
    c.holdQpFlag = info->holdQpFlag;
    c.periodStart = info->periodStart;
    c.excludedBlockCount = info->excludedBlockCount;
    if (!hostInfo) return;
    memcpy(&c.frameInfoValue, hostInfo + orvo_frameinfo::kValue, 4);
    memcpy(&c.limitADuration, hostInfo + orvo_frameinfo::kLimitADuration, 4);
    memcpy(&c.limitBDuration, hostInfo + orvo_frameinfo::kLimitBDuration, 4);
    memcpy(&c.limitASize, hostInfo + orvo_frameinfo::kLimitASize, 4);
    memcpy(&c.limitBSize, hostInfo + orvo_frameinfo::kLimitBSize, 4);
    if (c.dataRateLimitMode) deriveBufferFromLimits(c);
}

uint32_t CRateControlCore::RateControl(uint32_t isReference, SliceType sliceType, uint32_t encodeOrder,
                                       uint32_t displayOrder, bool, bool useIntraQp, uint32_t hierComplexitySample,
                                       bool rampBitRateChange, bool bitRateChangeAtIntraOnly, bool flatQpHint,
                                       uint32_t hintAtRateChange, int32_t qpFloorRaise) {
    Print("CRateControlCore::RateControl\n");
    const uint32_t qp =
        ProcessRateControl(isReference, sliceType, encodeOrder, displayOrder, useIntraQp, hierComplexitySample,
                           rampBitRateChange, bitRateChangeAtIntraOnly, flatQpHint, hintAtRateChange, qpFloorRaise);
    Print("got the qp:%08x\n", qp);
    return qp;
}

// Null statistics are skipped and still return 0, so the result does not tell a caller whether
// anything was counted. UpdateBits behaves the same way.
int CRateControlCore::Accumulate(uint32_t, SliceType sliceType, uint32_t encodeOrder, uint32_t displayOrder,
                                 const sCRCStatPerFrame* stats, bool, uint8_t flagged) {
    Print("CRateControlCore::Accumulate\n");
    if (!stats) return 0;
    const sCRCStatPerFrame copy = *stats;
    ProcessAccumulate(sliceType, encodeOrder, displayOrder, &copy, flagged);
    return 0;
}

int CRateControlCore::UpdateBits(uint32_t frameNumber, uint32_t, const sCRCStatPerFrame* stats, Engine engine,
                                 int context) {
    Print("CRateControlCore::UpdateBits\n");
    if (!stats) return 0;
    const sCRCStatPerFrame copy = *stats;
    ProcessUpdateBits(frameNumber, &copy, engine, context);
    return 0;
}

// The posted command's payload is the address of its call record.
int CRateControl::CmdProcessor(unsigned long id, unsigned long length, unsigned long, void* argument) {
    sCRCPostedCall* call = nullptr;
    // Just the pointer is copied, so the poster must keep the record alive until the command has
    // run.
    if (argument && length >= sizeof call) memcpy(&call, argument, sizeof call);
    if (!call) {
        CLogger::Print("invalid rate control command\n");
        return 0;
    }
    switch (id) {
        case kCmdInit:
            if (call->params) ProcessInit(*call->params);
            break;
        case kCmdRateControl:
            // The answer goes into the record, as the return value is 0 for each command. This
            // path calls ProcessRateControl directly, with no debug print and a QP floor raise of
            // 0.
            call->qp = ProcessRateControl(call->isReference, static_cast<SliceType>(call->sliceType), call->encodeOrder,
                                          call->displayOrder, call->useIntraQp, call->hierComplexitySample, call->ramp,
                                          call->intraOnly, call->flatQpHint, call->hintAtRateChange, 0);
            break;
        case kCmdAccumulate:
            ProcessAccumulate(static_cast<SliceType>(call->sliceType), call->encodeOrder, call->displayOrder,
                              &call->stats, call->flagged);
            break;
        case kCmdUpdateBits:
            ProcessUpdateBits(call->frameNumber, &call->stats, static_cast<Engine>(call->engine), call->context);
            break;
        default: CLogger::Print("invalid rate control command\n");
    }
    return 0;
}
