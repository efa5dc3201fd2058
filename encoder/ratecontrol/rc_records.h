// The records that cross the rate controller's boundary: its initialisation
// parameters, the per-frame information the codec controller builds, the
// per-frame statistics, and the two contexts of the controller's state
// (context 0 the final pass, context 1 the look-ahead pass). Every QP is on
// the extended scale QP + qpBdOffset.
#pragma once
#include <stdint.h>

// "No reference", throughout reference management and rate control.
inline constexpr uint32_t kOrvoNoReference = 0xBAAAAAADu;
// The host's "unset" pattern.
inline constexpr uint32_t kOrvoUnset = 0xCDCDCDCDu;

// ProcessRateControl answers with cqp for ORVO_RC_OFF and for any value above ORVO_RC_LOWRATE, so
// a new mode must be added there as well.
enum eOrvoRcMode : uint8_t { ORVO_RC_OFF = 0, ORVO_RC_ON = 1, ORVO_RC_FIXQP = 2, ORVO_RC_LOWRATE = 3 };
// This numbering differs from frameType in RCFrameInfo, where 0 is I, 1 is P, 2 is B and 3 is IDR.
// The two must not be mixed.
enum SliceType : uint32_t { SLICE_P = 0, SLICE_B = 1, SLICE_I = 2, SLICE_SI = 4 };
enum HIERARCHICAL_MODE : uint32_t { HIER_NONE = 0, HIER_P1 = 1, HIER_P2 = 2, HIER_B = 3 };
enum Engine : uint32_t { ENGINE_CAVLC = 0, ENGINE_TRANSCODE = 1 };
inline constexpr uint32_t kRcCodecAvc = 0, kRcCodecHevc = 1;  // ORVO_VIDEO_CODEC_TYPE

struct sCRCInitParams {
    uint32_t codecType;
    uint32_t width, height;
    uint8_t rcMode;
    // nonDroppableFrameRate may hold kOrvoUnset, which has to be tested before it is compared with
    // a real rate.
    uint32_t bitRate, frameRate, nonDroppableFrameRate, idrPeriod;
    int32_t qpBdOffset;
    uint32_t minQp, maxQp, minQpMode, maxQpMode;
    uint32_t reserved;
    uint8_t shortBufferMode, flag, useFrameDrop, useCavlcEstimate, cavlcRatioHint, multiRef, allowFrameReordering,
        hierB3;
    uint32_t bFrameCount;
    uint8_t bQpBoost;
    uint32_t value;
    uint32_t refCountP, refCountBL0, refCountBL1, lowDelay;
    uint32_t initialQpI, initialQpP, initialQpB;
    uint32_t hierPLayers, hierPMode, cqp, lookaheadDepth;
    uint8_t enableStaticAreasLowQP;
    uint32_t rcIndex;
    uint8_t dataRateLimits, fpsAdaptiveBudget;
    float limitADuration, limitBDuration, limitASize, limitBSize;
    uint8_t externalQpControl;
    uint64_t userValue;
};

struct RCFrameInfo {
    uint32_t frameNumber;
    uint32_t frameType;
    uint64_t timeStamp;
    // Zero means that the frame carries no usable timestamps.
    int32_t timeScale;
    uint32_t frameTypeRequest;
    uint8_t markNonRefP, isNonReference;
    uint32_t bitRate, rcIndex;
    uint8_t holdQpFlag, periodStart;
    uint32_t excludedBlockCount;
    uint16_t sequenceValue;
    uint32_t gopPosition;
    uint8_t resetRc;
};

struct sCRCStatPerFrame {
    uint32_t bitsFromCAVLC, bitsFromTranscode, complexitySumA, complexitySumB, spare0, spare1, lookaheadCost, spare2,
        bitSource;
};
// Nine 32-bit fields without padding. The assertion stops the build if the layout changes.
static_assert(sizeof(sCRCStatPerFrame) == 36);

// The controller's per-context copy of the frame information (72 bytes).
namespace orvo_frameinfo {
// The offsets below are byte positions within this size, not indices, and they leave gaps.
inline constexpr uint32_t kBytes = 72;
inline constexpr uint32_t kFrameNumber = 0, kFrameType = 8, kTimeStamp = 16, kTimeScale = 32, kTempIdA = 36,
                          kTempIdB = 38, kPoc = 40, kNalUnitType = 44, kValue = 48, kLimitADuration = 52,
                          kLimitBDuration = 56, kLimitASize = 60, kLimitBSize = 64;
}  // namespace orvo_frameinfo

// Kept in a ring of kRcHistory entries indexed by frame number modulo its size, so an entry is
// overwritten eight frames later.
struct sCRCRateHistoryEntry {
    uint64_t stamp;
    int32_t timeScale;
    uint32_t frameInfoValue, bitsFromCAVLC, bitsFromTranscode, chargedBits;
};

// The window ring is indexed modulo kRcWindowRecords. A negative position needs the modulus added
// back before use.
inline constexpr int kRcWindowRecords = 40, kRcSamples = 481, kRcHistory = 8;

struct sCRCSliceWindowEntry {
    float complexity;
    uint32_t qp, qscaleInt, actualBits, chargedBits, cavlcBits;
    float weightedBits;
    uint32_t lookaheadCost;
    float smoothedCost;
    uint32_t frameIndex, slice_type, costClass;
    // used is set once a hierarchical mode has consumed the record, and this keeps the record out
    // of later QP averages.
    uint8_t holdQpFlag, used;
};

struct sCRCWindowSample {
    float bits;
    int32_t time;  // 1/10000 s
};

struct sCRCContext {
    // Configuration.
    uint8_t rcMode;
    uint32_t codecType, width, height, bitRate, bFrameCount;
    uint8_t bQpBoost;
    uint32_t frameRate, idrPeriod, nonDroppableFrameRate;
    uint8_t shortBufferMode;
    uint32_t maxQpAbs;
    int32_t qpBdOffset;
    uint8_t multiRef;
    uint32_t refCountP, refCountBL0, refCountBL1;
    uint8_t useCavlcEstimate, cavlcRatioHint, allowFrameReordering, hierB3;
    uint32_t lowDelay, hierPLayers, hierPMode;
    uint8_t dataRateLimitMode, fpsAdaptiveBudget, useFrameDrop, externalQpControl;
    uint32_t maxConsecutiveDrops;
    float bitsPerPixel;
    uint32_t initialQpI, initialQpP, initialQpB, numMbs, numBlocks8x8;
    uint8_t ptsValid;
    // returnedQp is the QP handed to the encoder, with all offsets, while lastQp further down is
    // the value before layer offset and boost.
    uint32_t cqp, returnedQp;
    // Budget.
    float producedBits, elapsedSeconds, vbvSeconds, rateFactor, complexity, qscale, fullnessAcc, fullnessNorm;
    // avgQpSum and avgQpCount decay together by 0.95 per frame, so only their quotient has a
    // meaning.
    float sumA, sumB, countA, countB, avgQpSum, avgQpCount;
    uint32_t intraQpOffset;
    float intraQscaleFactor, rawComplexity, smoothValue, smoothWeight;
    uint32_t accumulatedFrames;
    // prevQp is the value lastQp had one frame earlier, and non-reference B frames use the larger
    // of the two. qpFloor includes qpBdOffset.
    uint32_t lastQp, prevQp, qpFloorParams[2], qpFloor;
    // Reference bookkeeping.
    float nonRefAccumulator;
    // P frames since the last intra reset, each kept by its own list-0 question in the reference
    // code.
    uint32_t pCount1, pCount2, pCount3;
    // Frame-rate estimate and temporal layers.
    uint32_t frameInfoValue;
    float instantDuration, frameDuration, fpsEstimate;
    int32_t droppablePerBase, hierComplexity, hierComplexitySmoothed, hierQpDelta;
    // Read at position minus one, with the position limited to patternLength, so it must hold at
    // least that many entries whenever an offset is applied.
    const int8_t* pattern;
    uint32_t patternLength, droppablePosition, hierSampleSum, hierSampleCount, tempIdA, tempIdB, hierState;
    // Rate-change reference.
    uint64_t rateChangeIndex, refStamp, lastChangeIndex;
    // stamp is compared with refStamp to get the seconds behind the budget.
    sCRCRateHistoryEntry history[kRcHistory];
    // The current frame.
    uint32_t frameNumber;
    uint64_t timeStamp;
    int32_t timeScale;
    // Compared with bitRate on each controlled frame. Zero is ignored, so it cannot stop the
    // stream's rate.
    uint32_t requestedBitRate;
    uint8_t holdQpFlag, periodStart;
    uint32_t excludedBlockCount;
    // QP limits.
    float cavlcToFinalRatio;
    // minQp and maxQp are the configured limits. curMinQp and curMaxQp are those in force, which
    // move with fullness when maxQpMode is 1.
    uint32_t minQp, maxQp, maxQpRaise, curMinQp, curMaxQp, maxQpMode, minQpMode, targetBitsPerFrame;
    uint32_t hierarchicalMode;
    // Bit-rate ramp.
    uint32_t rampTarget, rampCurrent, lastIntraBitRate;
    // Signed: negative while the rate is falling.
    int32_t rampStep;
    uint8_t rampPending, rampActive, rampBusy;
    // Look-ahead exchange.
    float borrowedBits, returnedBits, lastIntraRatio;
    int32_t vbvResetCount;
    uint32_t maxQpCopy;
    uint8_t hintFlag;
    uint32_t hintCount, hintFrames;
    // Data-rate limits.
    float drlBufferBits;
    sCRCWindowSample samples[kRcSamples];
    int32_t sampleWrite, windowAStart, windowBStart;
    float windowASum, windowAProspect, windowBSum, windowBProspect;
    uint32_t consecutiveDrops, totalDrops, prevReturnedQp, prevPrevReturnedQp;
    uint8_t frameDropped;
    // A size of 0 disables the pressure test for that window.
    float limitADuration, limitBDuration, limitASize, limitBSize;
    int32_t drlHold, drlLevel, qpAtMaxCount, overflowCount;
    // Frame-rate adaptive budget.
    float expectedBitsAcc, fpsAdaptFactor;
    // Per-class statistics: P, B, I.
    uint32_t classFrames[3], classSlotCounts[3][3];
    int32_t slotIndex;
    uint32_t slotStart;
    float classRateFactor[3];
    uint64_t userValue;
};
