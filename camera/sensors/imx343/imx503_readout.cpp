// The IMX503's readout and quiet windows in its own register layout: the
// readout in 16-row blocks (the first window at 0x0160, the second at
// 0x0164, the offset inside the first block at 0x0176), and the quiet
// windows as {start, 0, end} bursts of 24-bit values at 0x03B1 and 0x03C1,
// or for a second readout at 0x03B9 and 0x03C9. A fake part writes none.
#include <cmath>

#include "camera/sensors/imx343/image_sensor_imx503.h"

namespace {

constexpr uint16_t kFirstWindow = 0x0160, kSecondWindow = 0x0164, kBlockOffset = 0x0176, kWindowRows = 0x017A;
constexpr uint16_t kQuietA = 0x03B1, kQuietB = 0x03C1, kQuietSifrA = 0x03B9, kQuietSifrB = 0x03C9;
constexpr uint32_t kCommitOther = 0;

uint32_t down16(uint32_t v) { return v & ~15u; }

}  // namespace

void CImageSensorIMX503::ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t first, uint16_t last,
                                        uint16_t third, bool) {
    if (mSimulated) return;
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    if (!r) return;
    uint32_t start, end, rows, offset = 0;
    if (custom) {
        if (r->binH || r->binV) return;
        start = down16(first);
        end = down16(uint32_t{last} + 8) + 7;
        rows = third;
    } else {
        uint32_t h = r->height;
        if (r->binV) h *= 2;
        else if (IsSifrOn(mCurrentConfig)) h /= 2;
        const uint32_t o = r->readout[1];
        start = down16(o);
        end = down16(h + o + 7) + 7;
        offset = r->binV ? (o % 16) / 2 : o % 16;
        rows = r->binV ? r->height : h;
        mReadoutHeight = end - start + 1;
    }
    // An unchanged window sends nothing at all, its block offset included
    // (queued, it would go out with whatever the next commit carries).
    if (start == mReadoutStart && end == mReadoutEnd) return;
    if (!custom) UpdateQueue(kBlockOffset, offset, 2);
    UpdateQueue(kWindowRows, rows, 2);
    if (!custom) {
        UpdateQueue(kFirstWindow, start, 2);
        UpdateQueue(static_cast<uint16_t>(kFirstWindow + 2), end, 2);
    }
    UpdateQueue(kSecondWindow, start, 2);
    UpdateQueue(static_cast<uint16_t>(kSecondWindow + 2), end, 2);
    Commit(kCommitOther, true);
    mSifrReadoutLines = end - start + 1;
    mQuietTimeDirty = true;
    mReadoutStart = static_cast<uint16_t>(start);
    mReadoutEnd = static_cast<uint16_t>(end);
}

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
