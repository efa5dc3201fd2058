// The AF core's debug sections for the host: the contrast-AF scan, the
// frame's weighted scores, the jitter, and the blur-metric side.
#include "camera/algorithms/af/af_debug.h"

#include <string.h>

#include "camera/algorithms/af/af_core.h"
#include "camera/foundation/device/le_bytes.h"

namespace af {
namespace {

// The type argument fixes how many bytes are written, so calls name it explicitly: a bool or a
// narrower member is converted first and fills exactly the width the record's layout gives it.
template <typename T>
void Put(uint8_t* d, uint32_t at, T v) {
    camera_bytes::Put(d, at, v);
}

// The tile set-up has to end exactly where the tile history begins: 32000 + 15588 = 47588. Behind
// that start 114,976 bytes remain, and one filter slot takes 4 x 16 x 16 x 8 = 8,192 of them, so
// up to 14 slots fit before the second check fails.
static_assert(cbafdbg::kTileLayout + cbafdbg::kTileLayoutBytes == cbafdbg::kTileHistory);
static_assert(cbafdbg::kTileHistory + 4 * kFilters * 16 * 16 * 8 <= sCIspMetaDataSharedCBAFDebug::kBytes);

}  // namespace

// Writes field by field and does not clear the record first, so bytes between the fields keep what
// they held. `frame` may be null; the lens step and calibration words then also stay as they were.
void CAFAFE::CBAFDebug(sCIspMetaDataSharedCBAFDebug& dbg, const sAFMetaData* frame, bool newStats) const {
    using namespace cbafdbg;
    uint8_t* d = dbg.bytes;
    // `n` is the number of history entries that hold scores, capped at the record's 16 columns;
    // the count written next is the uncapped one.
    const unsigned n = mHistoryCount < 16 ? mHistoryCount : 16, windows = mActiveWindows;
    Put<uint32_t>(d, kCount, mHistoryCount);
    for (unsigned e = 0; e < 16; ++e) Put<uint16_t>(d, kPositions + 2 * e, mHistoryPos[e]);
    for (unsigned s = 0; s < kFilters; ++s) {
        Put<uint64_t>(d, kSlotAverages + 8 * s, mSlotAverage[s]);
        for (unsigned w = 0; w < kWindows; ++w) Put<uint64_t>(d, kWindowSlots + 128 * s + 8 * w, mWindowSlots[w][s]);
        // Entries from `n` on are written as 0, so scores left in the buffers by a longer scan do
        // not show up as part of this one.
        for (unsigned e = 0; e < 16; ++e)
            Put<uint64_t>(d, kSlotHistory + 128 * s + 8 * e, e < n ? mSlotHistory[e][s] : 0);
        // Per window index: the filter bank's history of the windows in use.
        const uint64_t* bank = mMatrixBank[s];
        // A bank's rows hold only the windows in use, packed together, so the column is the
        // window's rank among them and not its index. With windows 0, 2 and 5 in use and
        // mActiveWindows at 3, window 5 has ordinal 2 and its entry 2 is read from bank[2 * 3 +
        // 2], element 8.
        unsigned ordinal = 0;
        for (unsigned w = 0; w < kWindows; ++w) {
            const bool used = WindowInUse(w, ordinal);
            for (unsigned e = 0; e < 16; ++e) {
                const uint64_t v = used && bank && e < n ? bank[e * windows + ordinal] : 0;
                // One window takes 16 entries of 8 bytes (128) and one slot 16 windows (2048).
                // Slot 1, window 2, entry 3 therefore lands at 3728 + 2048 + 256 + 24 = 6056.
                Put<uint64_t>(d, kWindowSlotHistory + 2048 * s + 128 * w + 8 * e, v);
            }
            // Advances after the row is written and only for a window in use; an unused window
            // gets a row of zeros and takes no column of the bank.
            ordinal += used;
        }
    }
    Put<uint16_t>(d, kValidityDrop, mParams.windowValidityDrop);
    for (unsigned s = 0; s < kFilters; ++s) Put<uint64_t>(d, kPtResultSlots + 8 * s, mLastFocus.filterScore[s]);
    MatrixDebugBlocks(d);
    Put<uint32_t>(d, kNewStats, newStats);
    if (frame) {
        Put<float>(d, kLensStepMicrons, frame->lensStepMicrons);
        Put<float>(d, kLensCalibration, frame->lensCalibrationA);
        Put<float>(d, kLensCalibration + 4, frame->lensCalibrationB);
        Put<float>(d, kLensCalibration + 8, frame->lensCalibrationC);
    }
    Put<uint32_t>(d, kRestart, mRestartOnWindowChange);
    for (unsigned c = 0; c < 3; ++c) Put<int32_t>(d, kBayer2Y + 4 * c, mBayer2Y[c]);
    for (unsigned w = 0; w < kWindows; ++w) {
        const AFWindowState& s = mWin[w];
        // The record is turned round against the members: each weight, mean or percentage forms a
        // row of 16 floats (64 bytes), indexed by window within the row.
        for (unsigned i = 0; i < 6; ++i) Put<float>(d, kPlaneWeights + 64 * i + 4 * w, s.planeWeights[i]);
        for (unsigned c = 0; c < 5; ++c) Put<float>(d, kChannelMeans + 64 * c + 4 * w, s.means[c]);
        const float rows[7] = {s.percent[0],
                               s.percent[1],
                               s.percent[2],
                               s.percent[3],
                               s.percent[4],
                               s.percent[4],
                               static_cast<float>(s.normalise)};
        for (unsigned i = 0; i < 7; ++i) Put<float>(d, kPercentages + 64 * i + 4 * w, rows[i]);
    }
    Put<uint64_t>(d, kScanTimes, mScanStart);
    Put<uint64_t>(d, kScanTimes + 8, mScanStop);
    Put<uint32_t>(d, kScanTimes + 16, mScanDuration);
    memcpy(d + kGravity, mGravity, sizeof mGravity);
    Put<float>(d, kGravityAngle, mMaxGravityAngle);
    // Positions end at 255, so a value of 256 or more means that no override is set. The raw value
    // follows the flag in either case.
    Put<uint32_t>(d, kOverride, mFocusPosOverride < 256);
    Put<int32_t>(d, kOverride + 4, mFocusPosOverride);
    const JitterState& j = mJitter;
    const uint8_t flags[6] = {
        j.decided, j.startAtZero, j.startAt255, j.continueFromJitter, j.continueFromJitter, j.skipNextStepUpdate};
    // The 52 bytes reach exactly to kJitterSlopes (30264 + 52 = 30316). Clearing them first leaves
    // zeros behind the positions array if that does not fill the block.
    memset(d + kJitter, 0, 52);
    Put<uint32_t>(d, kJitter, j.state);
    Put<uint16_t>(d, kJitter + 4, j.centre);
    memcpy(d + kJitter + 6, flags, sizeof flags);
    const int16_t words[6] = {j.step,         j.direction,
                              j.fineStepRef,  static_cast<int16_t>(j.startPos),
                              j.measureIndex, static_cast<int16_t>(j.lensTarget)};
    // State, centre, six flag bytes and these six words follow one another without gaps: 4 + 2 + 6
    // = 12, then 12 more bytes up to the positions at 24.
    memcpy(d + kJitter + 12, words, sizeof words);
    memcpy(d + kJitter + 24, j.positions, sizeof j.positions);
    memcpy(d + kJitterSlopes, j.slopes, sizeof j.slopes);
    // The two weight tables are placed by the sizes of the members before them, so changing the
    // type or length of `slopes` or `weightsA` moves everything behind it in the record.
    memcpy(d + kJitterSlopes + sizeof j.slopes, j.weightsA, sizeof j.weightsA);
    memcpy(d + kJitterSlopes + sizeof j.slopes + sizeof j.weightsA, j.weightsB, sizeof j.weightsB);
    memcpy(d + kJitterSums, j.voteSums, sizeof j.voteSums);
    // The member is ordered [c][e][w], the record [c][w][e]: three entries of 8 bytes make a
    // window's 24, and 16 windows make the 384 of one `c`.
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned w = 0; w < kWindows; ++w)
            for (unsigned e = 0; e < 3; ++e)
                Put<uint64_t>(d, kJitterScores + 384 * c + 24 * w + 8 * e, j.scores[c][e][w]);
}

void CAFAFE::MatrixDebugBlocks(uint8_t* d) const {
    using namespace cbafdbg;
    const MatrixFocusDebug& m = mDebug;
    Put<uint32_t>(d, kMatrixBestWindow, m.bestWindow);
    for (unsigned b = 0; b < kFilters; ++b)
        for (unsigned w = 0; w < kWindows; ++w) Put<double>(d, kMatrixQuality + 128 * b + 8 * w, m.bankQuality[b][w]);
    for (unsigned w = 0; w < kWindows; ++w) Put<uint32_t>(d, kMatrixBanks + 4 * w, m.windowBestBank[w]);
    Put<uint32_t>(d, kMatrixBanks + 64, m.estimatorKind);
    Put<int16_t>(d, kMatrixBanks + 68, m.finalPosition);
    Put<uint16_t>(d, kMatrixBanks + 70, m.scanPositionCount);
    memcpy(d + kMatrixEarlyOut, m.earlyOutFlags, kFilters);
    // These two flags follow the kFilters bank flags, and the totals start at the fixed byte 12.
    // That fits a kFilters of 10; a larger bank count would make the flags run into the totals.
    memcpy(d + kMatrixEarlyOut + kFilters, m.sharpnessEarlyOut.flags, 2);
    for (unsigned b = 0; b < kFilters; ++b) Put<uint64_t>(d, kMatrixEarlyOut + 12 + 8 * b, m.earlyOutTotals[b]);
    Put<int16_t>(d, kMatrixState, mEst.matrixModeOverrideDefaultPosition);
    // Fills the two bytes between the 16-bit position and the window id, so the gap never carries
    // old data.
    Put<uint16_t>(d, kMatrixState + 2, 0);
    Put<int32_t>(d, kMatrixState + 4, mEst.matrixModeWindowID);
    memcpy(d + kMatrixState + 8, mWindowWeight, kWindows);
    for (unsigned w = 0; w < kWindows; ++w) Put<uint32_t>(d, kMatrixState + 24 + 4 * w, mEst.matrixModeWindowList[w]);
    // The tail begins right behind the list of 16 windows: 30164 + 24 + 64 = 30252.
    Put<uint32_t>(d, kMatrixStateTail, mEst.matrixModeUsedOverrideDefaultPosition);
    for (unsigned i = 0; i < 2; ++i) Put<uint32_t>(d, kMatrixStateTail + 4 + 4 * i, mEst.blurEarlyOutDropCounter[i]);
}

void CAFAFE::AFTileDebug(sCIspMetaDataSharedCBAFDebug& dbg) const {
    using namespace cbafdbg;
    uint8_t* d = dbg.bytes;
    // The block is copied only if the statistics reach its end, byte 536 + 15588 = 16124.
    // Otherwise it is zeroed, so that the set-up of an earlier frame does not remain.
    if (mStats.Present() && mStats.bytes >= kTileLayoutFrom + kTileLayoutBytes)
        memcpy(d + kTileLayout, mStats.data + kTileLayoutFrom, kTileLayoutBytes);
    else memset(d + kTileLayout, 0, kTileLayoutBytes);
    const unsigned n = mHistoryCount < 16 ? mHistoryCount : 16;
    for (unsigned o = 0; o < 4; ++o)
        for (unsigned s = 0; s < kFilters; ++s)
            for (unsigned t = 0; t < 16; ++t)
                for (unsigned e = 0; e < 16; ++e) {
                    // The history is stored by entry, then tile, then object, while the record
                    // wants object, slot, tile, entry. Object 1, tile 3, entry 4 comes from e *
                    // kTileStride + 13. A slot without a buffer gives zeros.
                    const uint64_t v = mTileHistory[s] && e < n ? mTileHistory[s][e * kTileStride + 4 * t + o] : 0;
                    Put<uint64_t>(d, kTileHistory + 8 * (((o * kFilters + s) * 16 + t) * 16 + e), v);
                }
}

void CAFAFE::BlurStateBlocks(uint8_t* d) const {
    using namespace blurdbg;
    const BlurSteps& b = mBlurSteps;
    const double values[7] = {b.value0, b.prevValue0, b.value2, b.prevValue2, b.value3, b.prevValue3, b.maxValue0};
    memcpy(d + kScanState, values, sizeof values);
    Put<int16_t>(d, kScanState + 56, b.step);
    Put<uint16_t>(d, kScanState + 58, 0);
    Put<uint32_t>(d, kScanState + 60, b.slowdownHint);
    Put<uint32_t>(d, kScanState + 64, b.peakPassed);
    const double curves[19] = {b.curveV1[0], b.curveV1[1],    b.curveV1[2],   b.curveV0[0],   b.curveV0[1],
                               b.curveV0[2], b.curveDiff[0],  b.curveDiff[1], b.curveDiff[2], b.slopeA,
                               b.slopeB,     b.slopeDiff,     b.curvA,        b.curvB,        b.prevSlopeA,
                               b.prevSlopeB, b.prevSlopeDiff, b.lineSlope,    b.lineIntercept};
    // The 19 doubles start at offset 68, which is not a multiple of 8, so they are copied as
    // bytes. They end at 68 + 152 = 220, where the object id begins; the assertion below catches
    // an added or removed value.
    memcpy(d + kScanState + 68, curves, sizeof curves);
    static_assert(kScanState + 68 + sizeof curves == kObjectId);
    const uint32_t flags[4] = {mBlurTimeoutScan, mBlurTimeoutEnd, mBlurWaiting, decideBlurMDataValid()};
    memcpy(d + kScanFlags, flags, sizeof flags);
    Put<uint64_t>(d, kScanFlags + 16, mBlurSyncStart);
    Put<uint64_t>(d, kScanFlags + 24, mBlurSyncStop);
    // The output's level, then its closing words (0 without an output).
    memset(d + kOutputHeader, 0, kJitterTiles - kOutputHeader);
    // The 44 bytes just cleared are what the level (4), four copied words (16) and six widened
    // 16-bit values (24) fill.
    if (!mBlur) return;
    const uint8_t* o = mBlur->bytes;
    Put<uint32_t>(d, kOutputHeader, o[sBlurMOutput::kLevelUsed]);
    memcpy(d + kOutputHeader + 4, o + sBlurMOutput::kLevelUsed + 4, 16);
    for (unsigned i = 0; i < 6; ++i)
        Put<uint32_t>(d, kOutputHeader + 20 + 4 * i,
                      camera_bytes::Arg<uint16_t>(o, sBlurMOutput::kLensPosition + 2 * i));
}

void CAFAFE::BlurTileBlocks(uint8_t* d, unsigned n) const {
    using namespace blurdbg;
    // The jitter's tile values exist for one object only, so the other three objects get zeros.
    // The 384 doubles end at 10380 + 3072 = 13452, the start of the tile history.
    for (unsigned o = 0; o < 4; ++o)
        for (unsigned m = 0; m < 2; ++m)
            for (unsigned t = 0; t < 16; ++t)
                for (unsigned k = 0; k < 3; ++k)
                    Put<double>(d, kJitterTiles + 8 * (((o * 2 + m) * 16 + t) * 3 + k),
                                o == (mBlurObject & 3u) ? mJitterBlurTiles[m][k][t] : 0);
    for (unsigned m = 0; m < 4; ++m)
        for (unsigned o = 0; o < 4; ++o)
            for (unsigned t = 0; t < 16; ++t)
                for (unsigned e = 0; e < 16; ++e) {
                    const double v =
                        mBlurTileHistory[m] && e < n ? mBlurTileHistory[m][e * kTileStride + 4 * t + o] : 0;
                    Put<double>(d, kTileHistory + 8 * (((m * 4 + o) * 16 + t) * 16 + e), v);
                }
}

void CAFAFE::BlurAFDebug(sCIspMetaDataSharedBlurAFDebug& dbg) const {
    using namespace blurdbg;
    uint8_t* d = dbg.bytes;
    const unsigned n = mHistoryCount < 16 ? mHistoryCount : 16;
    BlurStateBlocks(d);
    BlurTileBlocks(d, n);
    // The id is written whole, while the tables are indexed by its low two bits: an id of 5 reads
    // the row of object 1.
    Put<uint16_t>(d, kObjectId, mBlurObject);
    for (unsigned m = 0; m < 4; ++m)
        for (unsigned t = 0; t < 16; ++t)
            Put<double>(d, kWindowMetrics + 128 * m + 8 * t, mBlurTiles[m][mBlurObject & 3][t]);
    // The block ends at 5872 + 4464 = 10336, just where the closing words written by
    // BlurStateBlocks begin. A longer one would wipe them, as this runs afterwards.
    memset(d + kOutput, 0, kOutputBytes);
    if (mBlur)
        memcpy(d + kOutput, mBlur->bytes + sBlurMOutput::kGeometry, sBlurMOutput::kBytes - sBlurMOutput::kGeometry);
    // Four metrics of four objects with 16 doubles take 2048 bytes, ending at 46220 + 2048 =
    // 48268, where the last four flags complete the record.
    for (unsigned m = 0; m < 4; ++m)
        for (unsigned o = 0; o < 4; ++o)
            for (unsigned e = 0; e < 16; ++e)
                Put<double>(d, kObjectHistory + 512 * m + 128 * o + 8 * e, e < n ? mBlurObjHistory[m][o][e] : 0);
    const uint32_t flags[4] = {mBlurTimeoutScan, mBlurTimeoutEnd, mBlurWaiting, static_cast<uint32_t>(mBlurMissMarker)};
    memcpy(d + kFlags, flags, sizeof flags);
}

// `host` serves only as a condition here: without it, or without a history, none of the records is
// touched. The contrast section is written whenever its record is given. The low byte of
// `debugSelect` adds the tiles and the high byte selects the blur record, so 0x0100 gives contrast
// without tiles, plus blur.
void CAFAFE::GetNewStatsScanHistoryMetaData(sCIspMetaDataSharedAF* host, sCIspMetaDataSharedCBAFDebug* cbaf,
                                            sCIspMetaDataSharedBlurAFDebug* blur, const sAFMetaData* frame,
                                            bool newStats, uint16_t debugSelect) {
    if (!host || !mHistory) return;
    if (cbaf) CBAFDebug(*cbaf, frame, newStats);
    if (cbaf && (debugSelect & 0xFF)) AFTileDebug(*cbaf);
    if (blur && (debugSelect >> 8)) BlurAFDebug(*blur);
}

}  // namespace af
