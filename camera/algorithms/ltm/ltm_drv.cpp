/*
 * Holds one channel's tone-mapping settings and smooths grids of curves in place. Direct setters
 * and the property calls work on the same members, so a value written one way is seen the other
 * way. Reset restores the defaults, while a channel start clears the lock state alone. The grid
 * smoothing is separate and keeps no state between calls.
 */
#include "camera/algorithms/ltm/ltm_drv.h"

#include <string.h>

namespace ltm {

CLTMDrv::CLTMDrv(unsigned long channel, const char* name, CObject* parent) : CObject(name, parent), mChannel(channel) {}

int CLTMDrv::Reset() {
    mState = LTM_STATE_NORMAL;
    mMode = 1;
    mGamma = 0;
    // Both are set together, because switching the bypass off copies mSavedIIR back into mIIR.
    mIIR = mSavedIIR = kIIRDefault;
    mCapturePending = 0;
    mLockCountdown = 0;
    mSmoothing = 0;
    mSmoothingRate = 0;
    mFaces = {};
    return 0;
}

int CLTMDrv::ChannelStarted() {
    // Strength, gamma, smoothing and faces carry over from before the start; Reset is what clears
    // them.
    mState = LTM_STATE_NORMAL;
    mCapturePending = 0;
    mLockCountdown = 0;
    return 0;
}

int CLTMDrv::SmoothingActivate(bool on) {
    mSmoothing = on ? 1 : 0;
    return 0;
}

int CLTMDrv::SetSmoothingSamplingRate(unsigned int rate) {
    mSmoothingRate = rate;
    return 0;
}

void CLTMDrv::SetState(eLTMState state, unsigned int value) {
    // A countdown in progress or an unknown state is acted on again.
    if (mState != LTM_STATE_LOCK_AFTER && mState <= LTM_STATE_TEST) mState = state;
    switch (mState) {
        case LTM_STATE_LOCKED: mCapturePending = 1; break;
        case LTM_STATE_LOCK_AFTER:
            // The delayed lock lives in the countdown, not in the state:
            // SetState(LTM_STATE_LOCK_AFTER, 5) stores 5 and leaves the state NORMAL, with
            // mCapturePending unchanged.
            mLockCountdown = static_cast<int32_t>(value);
            mState = LTM_STATE_NORMAL;
            break;
        case LTM_STATE_NORMAL:
        case LTM_STATE_TEST: mCapturePending = 0; break;
        default: break;
    }
}

void CLTMDrv::SetFaceData(const sCIspFDProcDescr* descr, const sCIspFDProcFaceDescr* faces) {
    if (descr == nullptr) return;
    mFaces.descr = *descr;
    const uint32_t n = mFaces.Count();
    if (n == 0) return;
    if (faces == nullptr) {
        // The header was copied above with its own count, which would otherwise vouch for
        // rectangles that did not come with it.
        mFaces.descr.word[kFDCountWord] = 0;
        return;
    }
    mFaces.width = static_cast<uint16_t>(descr->word[kFDWidthWord]);
    mFaces.height = static_cast<uint16_t>(descr->word[kFDHeightWord]);
    for (uint32_t i = 0; i < n; ++i) mFaces.face[i] = {faces[i].x, faces[i].y, faces[i].w, faces[i].h};
}

void CLTMDrv::PropertyWrite(unsigned int id, unsigned int value) {
    switch (id) {
        case kPropFilterBypass:
            if (value != 0) {
                mSavedIIR = mIIR;
                mIIR = kIIRFull;
            } else {
                mIIR = mSavedIIR;
            }
            break;
        case kPropIIRStrength: mIIR = static_cast<uint16_t>(value); break;
        case kPropGamma: mGamma = value; break;
        case kPropState: mState = value; break;
        case kPropSmoothing: mSmoothing = value != 0 ? 1 : 0; break;
        case kPropSmoothingRate: mSmoothingRate = value; break;
        default: break;
    }
}

void CLTMDrv::PropertyRead(unsigned int id, unsigned int* out) const {
    if (out == nullptr) return;
    switch (id) {
        case kPropFilterBypass:
        // Either id reads the strength in use, so an active bypass shows as 256 and not as a flag.
        case kPropIIRStrength: *out = mIIR; break;
        case kPropGamma: *out = mGamma; break;
        case kPropState: *out = mState; break;
        case kPropLockCountdown: *out = static_cast<unsigned int>(mLockCountdown); break;
        default: break;
    }
}

namespace {

constexpr int kSpanCols = 8, kSpanRows = 6, kMaxVisit = 8;

// One three-tap pass over n values at `stride` apart, all replaced at once.
void Smooth(float* x, int n, int stride, float weight, float h) {
    float in[kMaxVisit];
    for (int k = 0; k < n; ++k) in[k] = x[k * stride];
    for (int k = 0; k < n; ++k) {
        const float left = in[k > 0 ? k - 1 : k], right = in[k + 1 < n ? k + 1 : k];
        // With h = 1 / (weight + 2) the three weights add up to 1, so a flat run stays flat.
        // Weight 2 turns 0, 4, 0 into 1, 2, 1, the ends standing in for their missing neighbours.
        x[k * stride] = h * (left + weight * in[k] + right);
    }
}

// The visiting order 0, 0, 1, ..., n - 1, n - 1.
int Visit(int step, int n) {
    const int i = step - 1;
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

}  // namespace

void CNeonAccelerate::levelSmooth(float* data, int rows, int cols, int levels, float weight, int iterations) {
    if (iterations < 1 || data == nullptr || levels < 2) return;
    if (cols != kSpanCols || rows < kSpanRows || rows > kMaxVisit) return;
    const float h = 1.0f / (weight + 2.0f);
    for (int it = 0; it < iterations; ++it) {
        for (int step = 0; step < rows + 2; ++step) {
            // Curves lie row by row, each with its levels together, so neighbours along a row are
            // levels apart and those down a column cols * levels. The first and last lines are
            // smoothed twice per iteration.
            float* row = data + static_cast<size_t>(Visit(step, rows)) * cols * levels;
            for (int l = 1; l < levels; ++l) Smooth(row + l, kSpanCols, levels, weight, h);
        }
        for (int step = 0; step < cols + 2; ++step) {
            float* col = data + static_cast<size_t>(Visit(step, cols)) * levels;
            for (int l = 1; l < levels; ++l) Smooth(col + l, kSpanRows, cols * levels, weight, h);
        }
    }
}

}  // namespace ltm
