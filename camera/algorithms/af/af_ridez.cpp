// This generation's weighted AF scores from the frame's window records.
#include "camera/algorithms/af/af_ridez.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/tuning_params.h"

namespace af {
namespace {

// Indexed by luma filter and giving its slot: record filters 4..7 land in slots 2, 3, 0 and 1, so
// the combined slot 2 carries record filter 4 under the new statistics.
constexpr unsigned kLumaSlots[4] = {2, 3, 0, 1};  // slot of luma filter 0..3
constexpr unsigned kCombinedSlot = 2, kHistoryFrames = 16;

// A zero divisor gives 0, so a frame whose weights are all 0, or one without a floating, face or
// slave window, averages to 0 instead of trapping.
uint64_t Div(uint64_t a, uint64_t b) { return b ? a / b : 0; }

// NaN fails the first comparison and infinity the second, so the weights of a window with a flat
// colour plane drop out here.
bool Usable(float w) { return w > 0 && w <= 65535; }

}  // namespace

// One frame's accumulators, which must start at zero. A window may add to several groups: the face
// window counts in `weighted` too, while the floating window is kept out of it.
struct CAFAFERidez::Sums {
    uint64_t weighted[kSlots], face[kSlots], floating[kSlots], slave[kSlots];
    uint64_t weight, faceWeight, floatingCount, slaveCount;
};

// Turns one window's record into its slot scores and files them three ways: packed without gaps in
// mFrame, by window index in mWindowSlots and the host's section, and added to the sums that
// Averages divides later. The caller skips windows of size 0.
void CAFAFERidez::NewStatsWindow(unsigned j, unsigned& packed, Sums& sums, sCIspMetaDataSharedAF* host) {
    const uint32_t size = mStats.WindowSize(j);
    // The size word holds two 16-bit extents: 64 by 32 gives 2048 / 4 = 512 quads, the divisor of
    // the means below.
    const uint64_t m = uint64_t{size >> 16} * (size & 0xFFFF) / 4;
    const AFWindowRecord r = mStats.Window(j);
    AFWindowState& w = mWin[j];
    const bool counted = mStats.U16(afhdr::kPercentMask) >> j & 1;
    for (unsigned i = 0; i < 5; ++i) {
        const uint32_t c = i < 4 ? r.planeCount[i] : r.validCount;
        // A window whose mask bit is clear reads as 100 percent, which keeps it from being
        // normalised, since that needs less than 96.
        w.percent[i] = counted ? (m ? static_cast<float>(c) * 100.0f / static_cast<float>(m) : 0.0f) : 100.0f;
    }
    // The normalisation is decided at a restarted scan's first frame and
    // kept for the scan.
    if (!mRestartOnWindowChange) w.normalise = 0;
    else if (mHistoryCount == 0) w.normalise = w.percent[4] < 96.0f;
    uint64_t slot[kSlots] = {};
    for (unsigned f = 0; f < 8; ++f) {
        const bool plane = f < 4;
        const uint64_t s = r.sum[plane ? f : 4];
        // Normalising divides by about m times the squared mean, so brightness weighs less in the
        // score; the + 1 keeps the divisor above zero in a black window. With m = 512 and s =
        // 51200 it is 5120001 instead of 512.
        const uint64_t divisor = w.normalise ? Div(s * s, m) + 1 : m;
        // The shift has to come before the integer division, or a filter sum below the divisor
        // would end as 0.
        const uint64_t scaled = r.filter[f] << (plane ? 28 : 21);
        slot[plane ? 6 + f : kLumaSlots[f - 4]] = Div(scaled, divisor);
    }
    double sigma[5];
    for (unsigned c = 0; c < 5; ++c) {
        // The variance is the mean square less the squared mean. A flat plane gives a sigma of 0,
        // which leaves NaN or zero among the weights below, and Coefficients then passes over the
        // window.
        const uint64_t mean = Div(r.sum[c], m), mean2 = Div(r.sumSquares[c], m);
        w.means[c] = static_cast<float>(mean);
        sigma[c] = sqrt(static_cast<double>(static_cast<float>(static_cast<int64_t>(mean2 - mean * mean))));
    }
    float ratio[5];
    const double ref = w.means[1] / sigma[1];
    for (unsigned c = 0; c < 5; ++c) ratio[c] = static_cast<float>((w.means[c] / sigma[c]) / ref);
    // The denominators make each triple add up to 1: equal ratios give 1/3 each, while a ratio of
    // 2 beside two of 1 gives 4/6.
    const float a1 = 1.0f / (1 + ratio[0] * ratio[0] + ratio[2] * ratio[2]);
    const float b1 = 1.0f / (1 + ratio[3] * ratio[3] + ratio[2] * ratio[2]);
    const float weights[6] = {a1, ratio[0] * ratio[0] * a1, ratio[2] * ratio[2] * a1,
                              b1, ratio[3] * ratio[3] * b1, ratio[2] * ratio[2] * b1};
    memcpy(w.planeWeights, weights, sizeof weights);
    memcpy(w.focusValues, r.focusValue, sizeof w.focusValues);
    if (packed < kWindows) {
        for (unsigned v = 0; v < 4; ++v) mFrame.windowValue[v][packed] = r.focusValue[v];
        // Index 0 repeats the combined slot, which also appears at index 3, because slot s sits at
        // s + 1.
        mFrame.windowScore[0][packed] = slot[kCombinedSlot];
        for (unsigned s = 0; s < kSlots; ++s) mFrame.windowScore[s + 1][packed] = slot[s];
        ++packed;
    }
    const bool floating = j == mStats.U16(afhdr::kFloatingIndex);
    const uint8_t weight = mWindowWeight[j];
    w.inUse = 1;
    for (unsigned s = 0; s < kSlots; ++s) {
        if (floating) {
            mFloatingSlots[s] = slot[s];
            sums.floating[s] += slot[s];
        } else {
            sums.weighted[s] += slot[s] * weight;
        }
        // The face sum is divided by the same weight later, so the face window gets its own score
        // back, except that a weight of 0 makes it 0.
        if (mFaceRegion && j == mStats.U16(afhdr::kFaceIndex)) sums.face[s] += slot[s] * weight;
        if (static_cast<int32_t>(j) == mSlaveWindow) sums.slave[s] += slot[s];
    }
    if (!floating) sums.weight += weight;
    if (mFaceRegion && j == mStats.U16(afhdr::kFaceIndex)) sums.faceWeight += weight;
    if (floating) ++sums.floatingCount;
    if (static_cast<int32_t>(j) == mSlaveWindow) ++sums.slaveCount;
    for (unsigned s = 0; s < kSlots; ++s) mWindowSlots[j][s] = floating ? 0 : slot[s];
    if (host) {
        host->windowAFScores[j] = floating ? 0 : slot[kCombinedSlot];
        host->windowSlot9Scores[j] = floating ? 0 : slot[9];
    }
}

// Old statistics fill the combined slot alone, from record filters 6 and 7. The other slots keep
// the zeros written before the window loop, and the percentages and plane weights in mWin stay as
// they were.
void CAFAFERidez::OldStatsWindow(unsigned j, unsigned& packed, Sums& sums, sCIspMetaDataSharedAF* host) {
    const uint32_t size = mStats.WindowSize(j);
    const uint64_t m = uint64_t{size >> 16} * (size & 0xFFFF) / 4;
    const AFWindowRecord r = mStats.Window(j);
    const uint64_t score = Div(r.filter[6] << 21, m) + Div(r.filter[7] << 21, m);
    if (packed < kWindows) mFrame.windowScore[0][packed++] = score;
    mWin[j].inUse = 1;
    const bool floating = j == mStats.U16(afhdr::kFloatingIndex);
    const uint8_t weight = mWindowWeight[j];
    if (floating) {
        sums.floating[kCombinedSlot] += score, ++sums.floatingCount;
    } else {
        sums.weighted[kCombinedSlot] += score * weight, sums.weight += weight;
    }
    if (mFaceRegion && j == mStats.U16(afhdr::kFaceIndex))
        sums.face[kCombinedSlot] += score * weight, sums.faceWeight += weight;
    if (static_cast<int32_t>(j) == mSlaveWindow) sums.slave[kCombinedSlot] += score, ++sums.slaveCount;
    if (host) host->windowAFScores[j] = floating ? 0 : score;
}

// Integer averages: scores 1000 and 2000 with weights 1 and 3 give 7000 / 4 = 1750. The floating
// and slave sums are divided by window counts instead.
void CAFAFERidez::Averages(const Sums& sums) {
    for (unsigned s = 0; s < kSlots; ++s) {
        const bool empty = s == 4 || s == 5;
        mSlotAverage[s] = empty ? 0 : Div(sums.weighted[s], sums.weight);
        mFloatingAverage[s] = Div(sums.floating[s], sums.floatingCount);
        mSlaveAverage[s] = Div(sums.slave[s], sums.slaveCount);
        mFaceAverage[s] = Div(sums.face[s], sums.faceWeight);
    }
    mFrameScore = mSlotAverage[kCombinedSlot];
    mFloatingScore = mFloatingAverage[kCombinedSlot];
    mSlaveScore = mSlaveAverage[kCombinedSlot];
    mFaceScore = mFaceAverage[kCombinedSlot];
}

// Averages the plane weights over the windows whose six weights are all usable; the defaults go
// out when no window qualifies.
void CAFAFERidez::Coefficients(CSensorTuningParam* tuning) {
    sAfStatsConfig* config = tuning ? tuning->GetAfStatsConfig() : nullptr;
    const int16_t* defaults = config ? config->bayer2Y : AfStatsConfigDefault().bayer2Y;
    double mean[6] = {};
    unsigned n = 0;
    for (const AFWindowState& w : mWin) {
        if (!w.inUse) continue;
        bool ok = true;
        for (float v : w.planeWeights) ok = ok && Usable(v);
        if (!ok) continue;
        for (unsigned i = 0; i < 6; ++i) mean[i] += w.planeWeights[i];
        ++n;
    }
    int16_t rgb[3] = {defaults[0], defaults[1], defaults[2]};
    if (n) {
        for (double& v : mean) v /= n;
        const double raw[3] = {(mean[0] + mean[3]) / 2, (mean[1] + mean[4]) / 2, (mean[2] + mean[5]) / 2};
        long q[3];
        for (int i = 0; i < 3; ++i) {
            // 16384 is 1.0 in 2.14, so a weight of 1/3 becomes 5461.
            const double v = raw[i] * 16384;
            q[i] = lround(v < 0 ? 0 : v > 65535 ? 65535 : v);
        }
        // All three are taken or none: a single one that rounds to 0 keeps the whole default set.
        if (q[0] >= 1 && q[1] >= 1 && q[2] >= 1)
            for (int i = 0; i < 3; ++i) rgb[i] = static_cast<int16_t>(q[i]);
    }
    memcpy(mBayer2Y, rgb, sizeof rgb);
    if (tuning) tuning->SetAfStatsConfigBayer2YCoeff(&rgb[0], &rgb[1], &rgb[2]);
}

// Replaces the frame score by a mean that drops the largest window, so one outlier cannot
// dominate: fourteen windows at 100 and one at 5000 give (6400 - 5000) / 14 = 100. It must follow
// Averages, which would overwrite mFrameScore.
void CAFAFERidez::Vorlex(sCIspMetaDataSharedAF* host) {
    uint64_t sum = 0, largest = 0;
    for (unsigned l = 0; l < 15; ++l) {
        const uint64_t v = mWin[l].focusValues[0];
        host->windowAFScores[l] = v;
        sum += v;
        largest = v > largest ? v : largest;
    }
    host->windowAFScores[15] = 0;
    mFrameScore = (sum - largest) / 14;
    if (mHistoryCount < kHistoryFrames) mFrameScoreHistory[mHistoryCount] = mFrameScore;
}

// The scan's scores come from the slave window, else the face region,
// else the frame's weighted windows.
void CAFAFERidez::FrameScoresFromRegion() {
    // A score from Vorlex gets through only when neither slave nor face is chosen, and the slots
    // beside it are still the weighted averages.
    const uint64_t* slots = mSlotAverage;
    uint64_t combined = mFrameScore;
    if (mSlaveWindow >= 0) slots = mSlaveAverage, combined = mSlaveScore;
    else if (mFaceRegion) slots = mFaceAverage, combined = mFaceScore;
    mFrame.score[0] = combined;
    for (unsigned s = 0; s < kSlots; ++s) mFrame.score[s + 1] = slots[s];
}

// The averages are zeroed before the early return, so an object that is off reports zeros and no
// tiles.
unsigned CAFAFERidez::GetObjBlurMTileScore(uint16_t o, double average[4]) {
    for (unsigned m = 0; m < 4; ++m) average[m] = 0;
    const int level = BlurLevel();
    if (o > 3 || level < 0 || mBlur->Enabled(level, o) != 1) return 0;
    const int64_t tiles = int64_t{mBlur->TilesAcross(level, o)} * mBlur->TilesDown(level, o);
    // A grid past 16 tiles or a negative one is taken as far as it fits.
    const unsigned n = tiles < 0 ? 0 : tiles > 16 ? 16 : static_cast<unsigned>(tiles);
    for (unsigned t = 0; t < n; ++t)
        for (unsigned m = 0; m < 4; ++m) {
            mBlurTiles[m][o][t] = mBlur->Score(t, m, o);
            average[m] += mBlurTiles[m][o][t];
        }
    for (unsigned m = 0; m < 4 && n; ++m) average[m] /= n;
    return n;
}

// An invalid object is skipped and keeps its earlier averages and count.
void CAFAFERidez::ProcessBlurMTileStats() {
    for (uint16_t o = 0; o < 4; ++o) {
        if (!BlurObjectValid(o)) continue;
        double average[4];
        mBlurTileCount[o] = static_cast<uint8_t>(GetObjBlurMTileScore(o, average));
        memcpy(mBlurObj[o], average, sizeof average);
    }
}

// The frame's scores are cleared before the test for statistics, so a frame without them ends at
// zero and adds nothing to the history.
void CAFAFERidez::ComputeWeightedAFScore(sCIspMetaDataSharedAF* host, CSensorTuningParam* tuning, bool newStats,
                                         bool aftEnable, bool blurTiles, bool vorlex) {
    if (aftEnable) ProcessAFTileStats();
    if (blurTiles) ProcessBlurMTileStats();
    memset(&mFrame, 0, sizeof mFrame);
    memset(mFloatingSlots, 0, sizeof mFloatingSlots);
    memset(mWindowSlots, 0, sizeof mWindowSlots);
    if (!mStats.Present()) {
        mWindowsInUse = 0;
        mFrameScore = 0;
        return;
    }
    Sums sums{};
    unsigned packed = 0;
    for (unsigned j = 0; j < kWindows; ++j) {
        AFWindowState& w = mWin[j];
        if (mStats.WindowSize(j) == 0) {
            // The choice to normalise survives the clearing because it is made only at a scan's
            // first frame; a window that returns mid-scan must keep its scaling.
            const uint8_t keep = w.normalise;
            memset(&w, 0, sizeof w);
            w.normalise = keep;
            memset(mWindowSlots[j], 0, sizeof mWindowSlots[j]);
            if (host) host->windowAFScores[j] = host->windowSlot9Scores[j] = 0;
            continue;
        }
        if (newStats) NewStatsWindow(j, packed, sums, host);
        else OldStatsWindow(j, packed, sums, host);
    }
    if (host) host->afValid = 1;
    Averages(sums);
    mWindowsInUse = static_cast<uint8_t>(packed);
    // The bound keeps later frames of a long scan from writing past the history arrays.
    if (mHistoryCount < kHistoryFrames) {
        mFrameScoreHistory[mHistoryCount] = mFrameScore;
        if (newStats) memcpy(mSlotHistory[mHistoryCount], mSlotAverage, sizeof mSlotAverage);
    }
    if (newStats) {
        Coefficients(tuning);
        if (vorlex && host) Vorlex(host);
    }
    FrameScoresFromRegion();
}

}  // namespace af
