// Agile clocking: the host's new sensor PLL and per-bank PRI pairs taken
// while the time-of-flight sensor streams. A rate change runs first; the
// PLL goes to the sensor at a schedule cycle's start and the frames'
// pulse counts follow at the next cycle's boundary, so that every frame
// keeps its length in time across the change.
#include <string.h>

#include "camera/frame/capture/tof_sequence.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/le_bytes.h"
#include "ziv/thread.h"

using namespace tof_layout;
using camera_bytes::get32;
using camera_bytes::put32;

namespace {

constexpr uint32_t kAgileWords = 9;
constexpr double kPllSettleS = 685e-6;  // the exposure a frame loses at the PLL's change
constexpr uint64_t kRatePollUs = 2000;

}  // namespace

uint32_t CTofFrameSequencer::TofCurrAgileFreqArraySet(const uint32_t* array, uint32_t count) {
    if (array == nullptr || count != kAgileWords) {
        Error("TofCurrAgileFreqArraySet: %u words, not %u\n", array ? count : 0u, kAgileWords);
        return 1;
    }
    sAgileParams p;
    memcpy(&p, array, sizeof p);
    CTOFSensor* s = mHost.TofDevice();
    if (mAgileState > 1 && s != nullptr && s->IsStreaming()) {
        mAgilePending = p;
        mAgilePendingSet = true;
        return 0;
    }
    AgileTake(p);
    return 0;
}

// The parameters in force, and the state their change starts in: the rate
// change first, else the PLL's change, else the pulse counts alone.
void CTofFrameSequencer::AgileTake(const sAgileParams& p) {
    mAgile = p;
    const uint16_t pll = static_cast<uint16_t>(p.pll);
    if (mHost.TofRequestedRateQ8() != mRateInEffect) mAgileState = 1;
    else mAgileState = pll == mCurrentPll ? 5 : 2;
    mAgileActive = true;
    CTOFSensor* s = mHost.TofDevice();
    if (s != nullptr && !s->IsStreaming()) s->TofPllVtMpySet(pll, false);
}

// The frame with modes in the current record's bank loses the PLL's
// settling time from its exposure (the mode of the shorter PRI).
void CTofFrameSequencer::AgileExposureTrim() {
    if (mCurrent == nullptr) return;
    uint8_t* image = mInEffect[mCurrent->Bank()];
    const uint8_t modes = ModesOf(image);
    if (modes == 0) return;
    const uint8_t* pri = image + kGlobalAt;
    uint8_t shorter = 0;
    if (modes > 1 && pri[kPriEntriesAt + kPriEntryBytes + 1] < pri[kPriEntriesAt + 1]) shorter = 1;
    const uint32_t e = get32(image + kBankAt + kExposurePulsesAt);
    const double te = TofGetFrameDuration(e, pri, modes, shorter, false);
    if (!(te > kPllSettleS)) return;
    put32(image + kBankAt + kExposurePulsesAt, static_cast<uint32_t>(e * (1.0 - kPllSettleS / te)));
}

void CTofFrameSequencer::TofAgileClockingParamsUpdate() {
    const bool boundary = mTbcCountdown == 0, cycleStart = mTbcCountdown + 1 == mTbcLength;
    const uint16_t pll = static_cast<uint16_t>(mAgile.pll);
    const uint32_t requested = mHost.TofRequestedRateQ8();
    switch (mAgileState) {
        case 1:
            if (mRateInEffect != requested) break;
            mAgileState = pll != mCurrentPll ? 2 : 5;
            if (mAgileState == 5 && boundary) {
                TofFrameSeqUpdateFramesDuration(mAgile);
                mAgileState = 0;
            }
            break;
        case 2:
            if (!cycleStart) break;
            if (CTOFSensor* s = mHost.TofDevice()) s->TofPllVtMpySet(pll, true);
            mAgileState = 3;
            break;
        case 3:
            if (!boundary) break;
            TofFrameSeqUpdateFramesDuration(mAgile);
            AgileExposureTrim();
            mAgileState = 4;
            break;
        case 4:
            mCurrentPll = pll;
            mAgileState = 0;
            if (mRateInEffect != requested) ZIV_scheduler_pause(kRatePollUs);
            break;
        case 5:
            if (!boundary) break;
            TofFrameSeqUpdateFramesDuration(mAgile);
            mAgileState = 0;
            break;
        default: mAgileState = 0; break;
    }
    if (mAgileState == 0 && mAgilePendingSet) {
        mAgilePendingSet = false;
        AgileTake(mAgilePending);
    }
}
