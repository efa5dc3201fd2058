// The IMX403's readout windows (the IMX503's too): the first at 0x0160
// with the offset inside its first 16-row block at 0x0176, the second at
// 0x0164 with its rows at 0x017A; and its quiet windows, two a readout,
// as eight 24-bit values from 0x03B1 (the second readout's shifted by the
// line offset). A fake part writes none.
#include "camera/hardware/sensors/imx343/image_sensor_imx403.h"

namespace {

constexpr uint16_t kFirstWindow = 0x0160, kSecondWindow = 0x0164, kBlockOffset = 0x0176, kWindowRows = 0x017A;
constexpr uint16_t kQuiet[8] = {0x03B1, 0x03B5, 0x03C1, 0x03C5, 0x03B9, 0x03BD, 0x03C9, 0x03CD};
constexpr uint32_t kCommitOther = 0;

uint32_t down16(uint32_t v) { return v & ~15u; }
uint32_t down4(uint32_t v) { return v & ~3u; }

}  // namespace

void CImageSensorIMX403::ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t first, uint16_t last, uint16_t third,
                                        bool) {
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
    // An unchanged window sends nothing at all, the first window and its
    // block offset included (queued, they would go out with whatever the
    // next commit carries).
    if (start == mReadoutStart && end == mReadoutEnd) return;
    if (!custom) {
        UpdateQueue(kFirstWindow, start, 2);
        UpdateQueue(static_cast<uint16_t>(kFirstWindow + 2), end, 2);
        UpdateQueue(kBlockOffset, offset, 2);
    }
    UpdateQueue(kWindowRows, rows, 2);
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
uint32_t CImageSensorIMX403::ComputeQuietTime(uint32_t lines, bool) {
    if (mSimulated) return 0;
    const uint32_t a = lines < mReadoutHeight ? lines : mReadoutHeight;
    const uint32_t d = mReadoutHeight - a, h = d / 2;
    uint32_t binned = 0;
    BinningModeSupportGet(&binned);
    uint32_t bStart, m, aEnd;
    if (binned) {
        bStart = d < 330 ? 4 : down4(static_cast<uint32_t>((h + 28) * 0.5));
        m = static_cast<uint32_t>((h + a) * 0.5);
        aEnd = 184;
    } else {
        bStart = d > 289 ? down4(h) + 8 : 4;
        m = h + a;
        aEnd = 164;
    }
    mQuiet[0] = 8, mQuiet[1] = aEnd, mQuiet[2] = bStart, mQuiet[3] = down4(m + 211);
    if (IsSifrOn(mCurrentConfig) && mSifrSkipRatio != 0) {
        const uint32_t f = mSifrLineOffset;
        mQuiet[4] = f + 8, mQuiet[5] = f + aEnd, mQuiet[6] = f + bStart, mQuiet[7] = f + down4(h + a + 211);
    } else {
        mQuiet[4] = 8, mQuiet[5] = 8, mQuiet[6] = 4, mQuiet[7] = 4;
    }
    mQuietTimeDirty = true;
    return 0;
}

void CImageSensorIMX403::UpdateQuietTime(uint32_t) {
    if (!mQuietTimeDirty || mSimulated) return;
    ComputeQuietTime(mSifrReadoutLines, false);
    for (int i = 0; i < 8; ++i) UpdateQueue(kQuiet[i], mQuiet[i] & 0xFFFFFF, 3);
    Commit(kCommitOther, true);
    mQuietTimeDirty = false;
}
