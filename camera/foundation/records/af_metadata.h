// The AF result that travels with the frames (sAFMetaData, 2,248 bytes) and
// the host's AF section of the frame metadata (3,676 bytes). Little-endian;
// the AF filter's own words are kept as opaque room at their offsets.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace af {

#pragma pack(push, 4)
// Field order and widths fix the offsets, so a new field has to take its bytes out of a reserved
// or afStep run and not push later fields along. Digits in the names of those runs are byte
// offsets: reserved13 follows the flag byte at 12.
struct sAFMetaData {
    uint8_t reserved0[2];
    uint16_t status;
    uint16_t request;
    uint16_t counter;
    uint16_t lensPosition;
    uint8_t valid;
    uint8_t focusDone;
    uint8_t afStepFlag;
    uint8_t reserved13[2];
    uint8_t scanInProgress;
    uint32_t oneShotState;
    uint32_t peakTrackingState;
    uint32_t pdafState;
    uint8_t pdafRunning;
    uint8_t reserved29[3];
    uint64_t pdafConfidence;
    int32_t pdafFilteredTarget;
    uint16_t pdafTargetPosition;
    uint16_t afStepChannelWord;
    uint32_t maxWindowHeight;
    uint8_t focusMovingOld;
    uint8_t reserved53[3];
    uint64_t windowScores[16];
    // The dimension of 16 comes last here and in windowChannelMeans, but first in the host's
    // windowFocusValues, so an index pair cannot be carried over unchanged. The two tables take
    // 256 and 320 bytes: 184 + 256 + 320 = 760, where windowWeights starts.
    uint64_t windowSlotScores[2][16];
    float windowChannelMeans[5][16];
    uint8_t windowWeights[16];
    uint16_t oneShotActive;
    uint16_t peakTrackingActive;
    uint16_t pdafActive;
    uint16_t focusIdle;
    uint16_t previousLensPosition;
    uint16_t firstSearchPosition;
    uint8_t cafEnabled, pdafEnabled, pdafLockFlag;
    uint8_t reserved791;
    uint32_t pdafRoi[4];
    uint64_t floatingWindowScore;
    uint32_t focusActivity;
    int32_t focusModeCode;
    uint16_t floatingWindowIndex;
    uint8_t reserved826[2];
    uint32_t manualState;
    uint16_t manualActive;
    uint8_t reserved834[2];
    uint32_t manualRequestId;
    uint8_t focusLockWait, panning, hasAfDebugSection, bInFlash;
    uint8_t reserved844[32];
    uint8_t anyChannelFocusing;
    uint8_t reserved877[3];
    uint32_t lastSlaveWindowId;
    uint16_t reportFocusing;
    uint8_t reserved886[2];
    int32_t reservedMinusOne;
    uint8_t filterFlags[10];  // newCbafStatsEnable .. slaveMatrixOverride
    uint16_t roiSnapshot[5];
    uint8_t roiRestarted;
    uint8_t reserved913[3];
    float lensStepMicrons;
    float lensCalibrationA, lensCalibrationB, lensCalibrationC;
    int16_t tuningSteps[3];  // small, medium, large (AF step)
    // The length is the next field's offset less this one's: tuningSteps ends at 932 + 6 = 938,
    // and 186 bytes lead up to predictedPosition at 1124. A field carved out of this run must
    // shorten it by the same amount.
    uint8_t afStep938[1124 - 938];
    int32_t predictedPosition;  // the lens position the AF step predicts for a narrow scan
    uint8_t afStep1128[2248 - 1128];
};

// Fields that share a name with sAFMetaData sit elsewhere here (focusModeCode at 2736, not 820),
// and some differ in width, so values have to move field by field, never as a block.
struct sCIspMetaDataSharedAF {
    uint64_t frameAFScore;
    uint16_t reportedPosition;
    uint16_t bestScanPosition;
    // This lands at offset 12 only because of the 4-byte packing; natural alignment would put it
    // at 16 and shift what follows. Code must not assume that a pointer to it is 8-byte aligned.
    uint64_t earlyOutThreshold;
    uint16_t earlyOutFlag;
    uint16_t oneShotActive;
    uint16_t focusIdle;
    uint8_t reserved26[2];
    uint64_t windowAFScores[16];
    uint32_t afStep156;
    uint64_t afStep160;
    uint32_t windowFocusValues[16][4];
    uint8_t reserved424[2];
    uint16_t peakTrackingActive;
    uint16_t focusMode;
    uint16_t matrixParams[3];
    // The count is a full 32-bit word while the position and score histories below have room for
    // 16 entries, so it needs a bound before it serves as an index.
    uint32_t scanHistoryCount;
    uint16_t scanHistoryPositions[16];
    uint64_t windowScoreHistory[16][16];
    uint32_t matrixDebugWords[16];
    uint16_t matrixDebugPositions[2];
    uint64_t frameScoreHistory[16];
    uint8_t afStep2716[4];
    uint16_t pdafActive;
    uint16_t afValid;
    uint8_t reserved2724[4];
    uint32_t focusActivity;
    uint8_t afStep2732[2];
    uint8_t roiRestarted;
    uint8_t afStep2735;
    int32_t focusModeCode;
    uint32_t afStep2740;
    uint16_t afStep2744[2];
    uint32_t previousFocusModeCode;
    uint64_t floatingWindowScore;
    uint16_t floatingWindowIndex;
    uint16_t peakTrackingResultPosition;
    uint64_t peakTrackingResultScore;
    uint16_t manualActive;
    uint8_t reserved2774[2];
    uint32_t afStep2776;
    uint16_t roiSnapshot[5];
    uint8_t reserved2790[2];
    uint32_t matrixDebugStatus;
    uint8_t matrixDebugFlagsB[16];
    uint8_t matrixDebugFlagsA[16];
    uint8_t matrixDebugTail[16];
    uint8_t reserved2844[256];
    uint32_t lastSlaveWindowId;
    uint8_t reserved3104[256];
    uint32_t afStep3360;
    uint8_t afStep3364[24];
    uint16_t afValid2;
    uint8_t reserved3390[6];
    uint64_t windowSlot9Scores[16];
    int16_t afWindowRegions[16][4];
    // The six words end the section at 3652 + 24 = 3676, which is no multiple of 8; without the
    // packing the size would round up to 3680.
    uint32_t tofWords[6];
};

// Reply element of the scan-history command, one per window.
struct sCIspAFScoreHistory {
    // These 2,048 bytes and the four below make a stride of 2,052, so in an array of replies every
    // second element starts off an 8-byte boundary.
    uint64_t scores[256];
    uint8_t valid;
    uint8_t reserved[3];
};
#pragma pack(pop)

// The size alone would miss changes that cancel out: four bytes taken from reserved844 and added
// to afStep1128 still give 2248, but the check on reservedMinusOne fails.
static_assert(sizeof(sAFMetaData) == 2248);
static_assert(offsetof(sAFMetaData, lensPosition) == 8);
static_assert(offsetof(sAFMetaData, oneShotState) == 16);
static_assert(offsetof(sAFMetaData, pdafConfidence) == 32);
static_assert(offsetof(sAFMetaData, maxWindowHeight) == 48);
static_assert(offsetof(sAFMetaData, windowScores) == 56);
static_assert(offsetof(sAFMetaData, windowWeights) == 760);
static_assert(offsetof(sAFMetaData, firstSearchPosition) == 786);
static_assert(offsetof(sAFMetaData, focusModeCode) == 820);
static_assert(offsetof(sAFMetaData, reservedMinusOne) == 888);
static_assert(offsetof(sAFMetaData, lensStepMicrons) == 916);
static_assert(offsetof(sAFMetaData, tuningSteps) == 932);
static_assert(offsetof(sAFMetaData, predictedPosition) == 1124);
static_assert(sizeof(sCIspMetaDataSharedAF) == 3676);
static_assert(offsetof(sCIspMetaDataSharedAF, windowAFScores) == 28);
static_assert(offsetof(sCIspMetaDataSharedAF, windowFocusValues) == 168);
static_assert(offsetof(sCIspMetaDataSharedAF, scanHistoryCount) == 436);
static_assert(offsetof(sCIspMetaDataSharedAF, windowScoreHistory) == 472);
static_assert(offsetof(sCIspMetaDataSharedAF, matrixDebugWords) == 2520);
static_assert(offsetof(sCIspMetaDataSharedAF, frameScoreHistory) == 2588);
static_assert(offsetof(sCIspMetaDataSharedAF, focusModeCode) == 2736);
static_assert(offsetof(sCIspMetaDataSharedAF, floatingWindowScore) == 2752);
static_assert(offsetof(sCIspMetaDataSharedAF, roiSnapshot) == 2780);
static_assert(offsetof(sCIspMetaDataSharedAF, lastSlaveWindowId) == 3100);
static_assert(offsetof(sCIspMetaDataSharedAF, afValid2) == 3388);
static_assert(offsetof(sCIspMetaDataSharedAF, windowSlot9Scores) == 3396);
static_assert(offsetof(sCIspMetaDataSharedAF, afWindowRegions) == 3524);
static_assert(offsetof(sCIspMetaDataSharedAF, tofWords) == 3652);
static_assert(sizeof(sCIspAFScoreHistory) == 2052);

// Largest angle between two of the non-zero gravity samples, in radians.
float GetMaxGravityAngle(const float* x, const float* y, const float* z, unsigned count);

}  // namespace af
