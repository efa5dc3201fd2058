// The one-shot scan's blur-metric side: the object the scan follows, the
// synchronisation of the blur output with the scan's positions (a frame
// whose blur data belongs to an earlier position stores it there; missing
// data holds the scan at most 1 s in a scan and at its end), and the
// jitter's votes over the object's blur tiles.
#include <string.h>

#include "camera/algorithms/af/af_core.h"
#include "camera/foundation/device/camera_utils.h"

namespace af {
namespace {

constexpr uint32_t kBlurWaitUs = 1000000;

uint32_t Since(uint64_t then, uint64_t now) {
    return ClockToMicroSecondConvert(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}

// The blur variant's vote weights, by blur object: for the AF windows and
// for the object's blur tiles.
constexpr float kWindowVotes[3][16] = {{2, 8, 16, 8, 2, 4, 16, 16, 16, 4, 2, 8, 16, 8, 2, 1},
                                       {16, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
constexpr float kTileVotes[3][16] = {{2, 8, 16, 8, 2, 4, 16, 16, 16, 4, 2, 8, 16, 8, 2, 1},
                                     {2, 8, 8, 2, 4, 16, 16, 4, 4, 16, 16, 4, 2, 8, 8, 2},
                                     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

}  // namespace

uint16_t CAFAFE::SetBlurMObjectIdForAf() {
    uint16_t id = 0;
    if (mBlur && mBlur->Wanted(2) && BlurObjectValid(2)) id = 2;
    if (mBlur && mBlur->Wanted(1) && BlurObjectValid(1)) id = 1;
    mBlurObject = id;
    return id;
}

void CAFAFE::GetAFScanBlurmSyncTimes(uint64_t* start, uint64_t* stop, uint32_t* durationUs) {
    mBlurSyncDuration = Since(mBlurSyncStart, mBlurSyncStop);
    if (start) *start = mBlurSyncStart;
    if (stop) *stop = mBlurSyncStop;
    if (durationUs) *durationUs = mBlurSyncDuration;
}

int CAFAFE::BlurScanIndex(int k) const {
    if (decideBlurMDataValid()) return k;
    if (!mBlur) return -1;
    for (int i = 0; i <= k; ++i)
        if (mScanPos[i] == mBlur->LensPosition()) return i;
    return -1;
}

// True while the scan holds its position for the blur data.
bool CAFAFE::BlurMissing(int k) {
    const uint64_t now = IspTimeCodeGet();
    if (mBlurMissMarker < 0) {
        mBlurMissingSince = mBlurSyncStart = now;
        mBlurMissMarker = static_cast<int16_t>(k);
    }
    mBlurSyncStop = now;
    if (Since(mBlurMissingSince, now) <= kBlurWaitUs) return true;
    mBlurTimeoutScan = true;
    return false;
}

// At the scan's end: true when it may end now (the blur data of its last
// position came, or 1 s went by); false while it waits.
bool CAFAFE::BlurEndWait(int k, int blurIndex) {
    const uint64_t now = IspTimeCodeGet();
    if (blurIndex == k) {
        if (mBlurWaiting) mBlurSyncStop = now;
        return true;
    }
    if (!mBlurWaiting) {
        mBlurWaiting = true;
        mBlurMissingSince = mBlurSyncStart = now;
        mOneShotState = kOneShotBlurWait;
        return false;
    }
    mBlurSyncStop = now;
    if (Since(mBlurMissingSince, now) <= kBlurWaitUs) return false;
    mBlurTimeoutEnd = true;
    return true;
}

void CAFAFE::ClearBlurTileHistories() {
    for (double* h : mBlurTileHistory)
        if (h) memset(h, 0, kTileHistoryEntries * sizeof(double));
}

// Step k's blur values of every valid object's tiles (0 past its tiles).
void CAFAFE::StoreBlurTiles(unsigned k, const double tiles[4][4][16]) {
    if (k >= kScanEntries) return;
    for (unsigned o = 0; o < 4; ++o) {
        if (!BlurObjectValid(o)) continue;
        for (unsigned m = 0; m < 4; ++m)
            for (unsigned t = 0; t < 16 && mBlurTileHistory[m]; ++t)
                mBlurTileHistory[m][k * kTileStride + 4 * t + o] = t < mBlurTileCount[o] ? tiles[m][o][t] : 0;
    }
}

void CAFAFE::UpdateOneShotBlurMScanData(int k) {
    if (k < 0 || k >= static_cast<int>(kScanEntries)) return;
    for (unsigned o = 0; o < 4; ++o) {
        if (!BlurObjectValid(o)) continue;
        for (unsigned m = 0; m < 4; ++m) mBlurObjHistory[m][o][k] = mBlurObj[o][m];
    }
    StoreBlurTiles(static_cast<unsigned>(k), mBlurTiles);
    mBlurFrame[k] = mBlur ? mBlur->FrameNumber() : 0;
    mBlurLens[k] = mBlur ? mBlur->LensPosition() : 0;
}

// The jitter's later measurements wait for blur data of the lens position
// they measure, 1 s at most in a scan.
bool CAFAFE::JitterBlurWait() {
    if (decideBlurMDataValid() || mBlurTimeoutScan) return false;
    return BlurMissing(mJitter.measureIndex);
}

// Peak tracking's measurements wait for blur data of the lens position,
// 1 s at most from the first miss; after that they measure until the data
// comes back.
bool CAFAFE::PtBlurWait() {
    PeakTrackingState& p = mPt;
    if (decideBlurMDataValid()) {
        p.blurWaiting = p.blurTimedOut = false;
        return false;
    }
    if (p.blurTimedOut) return false;
    const uint64_t now = IspTimeCodeGet();
    if (!p.blurWaiting) {
        p.blurWaiting = true;
        p.blurMissingSince = mBlurSyncStart = now;
    }
    mBlurSyncStop = now;
    if (Since(p.blurMissingSince, now) <= kBlurWaitUs) return true;
    p.blurWaiting = false, p.blurTimedOut = true;
    mBlurTimeoutScan = true;
    return false;
}

void CAFAFE::JitterBlurMeasure(int16_t k) {
    UpdateOneShotBlurMScanData(k);
    const unsigned o = mBlurObject & 3;
    for (unsigned t = 0; t < 16; ++t)
        for (unsigned m = 0; m < 2; ++m) mJitterBlurTiles[m][k][t] = t < mBlurTileCount[o] ? mBlurTiles[m][o][t] : 0;
}

void CAFAFE::JitterBlurWindowWeights() {
    const unsigned o = mBlurObject < 3 ? mBlurObject : 2;
    memcpy(mJitter.weightsA, kWindowVotes[o], sizeof mJitter.weightsA);
    memcpy(mJitter.weightsB, kWindowVotes[o], sizeof mJitter.weightsB);
}

void CAFAFE::JitterBlurVotes() {
    JitterState& j = mJitter;
    const unsigned o = mBlurObject < 3 ? mBlurObject : 2;
    const unsigned n = mBlurTileCount[mBlurObject & 3];
    if (!n) return;
    memcpy(j.weightsA, kTileVotes[o], sizeof j.weightsA);
    memcpy(j.weightsB, kTileVotes[o], sizeof j.weightsB);
    for (unsigned t = 0; t < n && t < 16; ++t)
        for (unsigned m = 0; m < 2; ++m) {
            const double* v[3] = {&mJitterBlurTiles[m][0][t], &mJitterBlurTiles[m][1][t], &mJitterBlurTiles[m][2][t]};
            const double r1 = *v[1] / *v[2], r0 = *v[0] / *v[2];
            const double slope = ((1 - r1) / j.step + (r1 - r0) / j.step) * 0.5;
            j.slopes[2 + m][t] = slope;
            j.voteSums[4 + 2 * m + (slope >= 0)] += m ? j.weightsB[t] : j.weightsA[t];
        }
}

}  // namespace af
