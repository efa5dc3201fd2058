// The lens positions a one-shot scan visits and how it may stop early:
// the default range, the classic spacing (a lens model or the reciprocal
// map), the new-statistics step table of the sensor's AF configuration,
// range restriction, hint ranges, the low-light narrow scan and the
// time-of-flight lists. Plain functions over one channel's search set-up;
// the focus filter applies the result to its AF core.
#pragma once
#include <stdint.h>

struct sAfStatsLensEntry;

namespace affilter {

inline constexpr uint32_t kMaxSearchPositions = 256, kMaxHintPositions = 32;

// One channel's search set-up (the focus state's fields of it), with the
// defaults the focus-hint parameters start from.
struct sSearchSetup {
    uint32_t searchPositionCount = 13;
    uint32_t scanRangeDefaultLow = 0, scanRangeMax = 255, scanRangeLow = 0, scanRangeHigh = 255, scanStart = 0,
             scanRangeFloor = 13;
    uint8_t startAtLow = 1;
    uint8_t searchPositions[kMaxSearchPositions] = {};
    uint8_t tensorPositions[kMaxSearchPositions] = {};
    uint32_t tensorPositionCount = 0;
    float lensModelKnee = 70.0f, lensModelSlopeLow = 1.2f, lensModelSlopeHigh = 1.0f;
    uint8_t peakPredictionEnabled = 1;
    float restrictStart = 0.0f, restrictEnd = 1.0f;
    uint8_t restrictionApplied = 0;
    uint8_t hintRangeActive = 0;
    uint8_t hintPositions[kMaxHintPositions] = {};
    uint16_t hintPositionCount = 0;
    uint16_t matrixAccept = 75, matrixEarlyOut = 2, matrixStep = 56, matrixGainLimit = 20, matrixDefaultPosition = 42;
    float tensorThreshold = 0, tensorDistance = 0;
    uint16_t tensorWord = 0, tensorLimit = 75;
    uint8_t tensorFlags[4] = {};  // cross-channel, assist, APS-restricted, scene
    float tofScanStart = 0;
    // How many positions the list holds (searchPositionCount may ask for
    // more than 256: the list stops there).
    uint32_t Count() const {
        return searchPositionCount < kMaxSearchPositions ? searchPositionCount : kMaxSearchPositions;
    }
};

// What the new-statistics builder reads of the frame and the filter.
struct sSearchInputs {
    float lensStepMicrons = 0;
    int32_t predictedPosition = 0;  // the narrow scan's centre
    int32_t lensPosition = 0;
    uint8_t tofPositions[3] = {};  // target, upper, lower
    bool restricted = false;       // low light (dfbEnable)
    bool tofAF = false;
    uint32_t tofMode = 0;          // 0 normal, 1 restricted, 2 instant
    uint8_t tofScanFlags[2] = {};  // far instant focus, far restricted scan
    bool debug = false;            // "AFDBG" lines
    uint64_t channel = 0;
};

// The scan range of a new scan: the default low end, raised to the floor
// with the classic statistics unless gravity lies along -z (orientation 4).
void DefaultFocusScanRange(sSearchSetup& s, bool newStats, uint8_t dominantOrientation);
// Clamps the start into the range and notes whether it is the low end.
void ClampScanStart(sSearchSetup& s);
// The restriction fractions of a restriction mode (0, 1 far half, 2 near 40 %).
void RestrictionFractions(sSearchSetup& s, uint32_t mode);
// The classic statistics' positions; then range restriction.
void ClassicSearchPositions(sSearchSetup& s, uint32_t restrictionMode);
// The new statistics' positions from a lens entry; false (the list left
// as it was, with a line) for a step size per lens step that cannot be
// formed (micrometres per step of 0 or less).
bool NewStatsSearchPositions(sSearchSetup& s, const sAfStatsLensEntry& lens, const sSearchInputs& in,
                             uint32_t restrictionMode);
// Keeps the positions from the one nearest `from` to the one nearest
// `to` (the first of equals), two more beyond each end where the list has
// them; false, the list unchanged, when both are the same position.
bool TrimBetween(uint8_t* list, uint32_t& n, int from, int to);
// The default matrix position from the frame's lens calibration and the
// gravity's z: 42 for a result of 127 or more.
uint16_t MatrixDefaultPosition(float a, float b, float c, float gz);

}  // namespace affilter

namespace affilter {

// A slave camera's scan about its master's focus: the master-derived
// position (micrometres) as a lens code over [min, max], and the list of
// codes 16 apart from the far to the near position's side (1..6 steps each
// way, at most 13 entries). False, nothing written, with a line, for a
// range of 0 or less.
struct sSlaveScan {
    int32_t code = 0;
    uint8_t positions[13] = {};
    uint32_t count = 0;
};
bool SlaveFocusCode(int32_t position, int32_t min, int32_t max, int32_t* code);
bool SlaveScanList(int32_t position, int32_t far, int32_t near, int32_t min, int32_t max, sSlaveScan* out);

}  // namespace affilter

namespace affilter {

// The new statistics' small, medium and large scan steps in lens steps:
// the configuration's micrometres over the frame's micrometres a lens
// step, truncated, the large at most 25. False, `steps` unchanged, with a
// line, for micrometres a lens step of 0 or less.
bool ScanStepsOf(const int16_t micronsLargeMediumSmall[3], float lensStepMicrons, int16_t steps[3], uint64_t channel);

}  // namespace affilter
