// The IMX503's quiet windows in its own layout: {start, 0, end} bursts of
// 24-bit values at 0x03B1 and 0x03C1, or for a second readout at 0x03B9
// and 0x03C9. A fake part writes none.
#include <cmath>

#include "camera/hardware/sensors/imx343/image_sensor_imx503.h"

namespace {

constexpr uint16_t kQuietA = 0x03B1, kQuietB = 0x03C1, kQuietSifrA = 0x03B9, kQuietSifrB = 0x03C9;
constexpr uint32_t kCommitOther = 0;

}  // namespace

// More lines than the readout holds count as the whole readout, so the
// windows never wrap below zero.
uint32_t CImageSensorIMX503::ComputeQuietTime(uint32_t lines, bool) {
    if (mSimulated) return 0;
    const uint32_t a = lines < mReadoutHeight ? lines : mReadoutHeight;
    const uint32_t d = mReadoutHeight - a;
    const bool binned = Row(mCurrentConfig) && (Row(mCurrentConfig)->binH || Row(mCurrentConfig)->binV);
    uint32_t bStart, aEnd, base;
    double m;
    if (binned) {
        const uint32_t spare = mReadoutHeight > mSifrReadoutLines ? mReadoutHeight - mSifrReadoutLines : 0;
        bStart = spare > 401 ? d / 4 : 4;
        m = (d / 2.0 + a) / 2.0;
        aEnd = 204, base = 176;
    } else {
        bStart = d > 401 ? d / 2 + 8 : 4;
        m = d / 2.0 + a;
        aEnd = 212, base = 256;
    }
    mQuiet[0] = 4, mQuiet[1] = aEnd, mQuiet[2] = bStart;
    mQuiet[3] = base + static_cast<uint32_t>(std::lround(m));
    mQuiet[4] = 4, mQuiet[5] = 4;
    const bool second = IsSifrOn(mCurrentConfig) && mSifrSkipRatio != 0;
    mQuiet[6] = second ? mSifrLineOffset + bStart : 4;
    mQuiet[7] = second ? mSifrLineOffset + a + d / 2 + 256 : 4;
    return 0;
}

void CImageSensorIMX503::UpdateQuietTime(uint32_t) {
    if (!mQuietTimeDirty || mSimulated) return;
    ComputeQuietTime(mSifrReadoutLines, false);
    const bool second = IsSifrOn(mCurrentConfig) && mSifrSkipRatio != 0;
    auto burst = [&](uint16_t at, uint32_t from, uint32_t to) {
        UpdateQueue(at, from & 0xFFFFFF, 3);
        UpdateQueue(static_cast<uint16_t>(at + 3), 0, 1);
        UpdateQueue(static_cast<uint16_t>(at + 4), to & 0xFFFFFF, 3);
    };
    if (second) {
        burst(kQuietSifrA, mSifrLineOffset + mQuiet[4], mSifrLineOffset + mQuiet[5]);
        burst(kQuietSifrB, mQuiet[6], mQuiet[7]);
    } else {
        burst(kQuietA, mQuiet[0], mQuiet[1]);
        burst(kQuietB, mQuiet[2], mQuiet[3]);
    }
    Commit(kCommitOther, true);
    mQuietTimeDirty = false;
}

uint32_t CImageSensorIMX503::SifrReadoutOffsetQuery(uint32_t offset) const {
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    const uint32_t step = r && (r->binH || r->binV) ? 16 : 4;
    return (offset + step - 1) / step * step;
}
