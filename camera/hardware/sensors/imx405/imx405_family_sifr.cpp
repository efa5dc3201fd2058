// The IMX405 family's two-readout (SIFR) updates, frame rounding,
// thumbnails, the capture's readout window, the mode's image region, the
// binning gain and the information record.
#include <string.h>

#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/log/logger.h"

using namespace imx405map;

namespace {

enum : uint32_t { eCommitExposureAndLength = 4 };

}  // namespace

// Queues the exposures, the second readout's offset and the frame length, then sends them with one
// commit. The cached offset and length change only when that commit returns 0.
uint32_t CImageSensorIMX405Family::ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t lineOffset, uint32_t clocks,
                                                            uint32_t clocks2) {
    Queue(kCoarseTime, IntegrationLines(clocks, frameLength), 3);
    // A zero clocks2 leaves the second readout's registers out of the update.
    if (clocks2) {
        Queue(kCoarseTime2, IntegrationLines(clocks2, frameLength), 3);
        Queue(kSifrOffset, lineOffset & 0x3FFFF, 3);
    }
    Queue(kFrameLengthLines, FrameSizeRound(frameLength, false), 3);
    const uint32_t err = Commit(eCommitExposureAndLength, true);
    if (err == 0) {
        if (lineOffset) mSifrLineOffset = lineOffset;
        mFrameLength = frameLength;
    }
    return err;
}

// Whole 4-line steps in the binned modes, 2-line steps otherwise.
uint32_t CImageSensorIMX405Family::FrameSizeRound(uint32_t size, bool up) const {
    const uint32_t step = BinnedMode(static_cast<uint32_t>(mCurrentConfig)) ? 4 : 2;
    // The integer division drops the remainder: with a step of 4, 3611 becomes 3608 when rounded
    // down and 3612 when rounded up.
    return (up ? size + step - 1 : size) / step * step;
}

// The skip ratio is the two-readout modes' alone; it reaches the part with
// the next two-gain update.
void CImageSensorIMX405Family::SifrSkipRatioSet(uint32_t ratio) {
    if (ratio == mSifrSkipRatio) return;
    // Cleared before the mode check, so a ratio refused outside the two-readout modes leaves
    // mSifrOn false and the stored ratio as it was.
    mSifrOn = false;
    const bool sifr = IsSifrMode(mCurrentConfig);
    if (ratio && !sifr) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR(mLogSource, "Cfg num: %d Sifr: %d skipRatio: %d", static_cast<int>(mCurrentConfig), sifr ? 1 : 0,
                    static_cast<int>(ratio));
        return;
    }
    mSifrSkipRatio = ratio;
    // A ratio of 0 gets here in any mode: it is stored and marked pending too, but mSifrOn stays
    // false.
    mSifrSkipPending = true;
    mSifrOn = sifr && ratio != 0;
}

void CImageSensorIMX405Family::ThumbnailGet(uint32_t index, uint32_t* h, uint32_t* v, uint32_t* width,
                                            uint32_t* height) const {
    if (h) *h = mThumbDivH;
    if (v) *v = mThumbDivV;
    // The divisors are handed out one by one, the sizes only as a pair.
    if (!width || !height) return;
    const sCImageSensorConfig* m = ConfigAt(static_cast<int32_t>(index));
    *width = m && mThumbDivH ? m->width / mThumbDivH : 0;
    *height = m && mThumbDivV ? m->height / mThumbDivV : 0;
}

uint32_t CImageSensorIMX405Family::NonImageDataMaxSize(uint32_t index) const {
    const sCImageSensorConfig* m = ConfigAt(-1);
    if (!IsSifrMode(static_cast<int32_t>(index)) || !m || !mThumbDivH || !mThumbDivV) return 0;
    // Both sides are cut to even numbers: 4224 x 6336 with divisors of 16 gives 264 * 396 * 4 =
    // 418176.
    return (m->width / mThumbDivH & ~1u) * (m->height / mThumbDivV & ~1u) * 4;
}

void CImageSensorIMX405Family::ReadOutSizeSet(uint16_t first, uint16_t last) {
    // A row count of 0 skips the call, so no window is set.
    if (const uint16_t rows = CaptureWindowRows(*this, first, last)) ReadOutSizeSet(true, first, last, rows, false);
}

uint32_t CImageSensorIMX405Family::ImageDataRegionGet(int32_t index, sSensorRect* region) const {
    const int32_t mode = index == -1 ? mCurrentConfig : index;
    const sCImageSensorConfig* m = ConfigAt(index);
    // On failure the caller's region is left untouched.
    if (!region || !m) return 1;
    // Two readouts stack their images: the first is the top half.
    *region = {0, 0, m->width, IsSifrMode(mode) ? m->height / 2u : uint32_t{m->height}};
    return 0;
}

uint32_t CImageSensorIMX405Family::InverseBinningGainFactorSet(uint16_t factor) {
    mBinningFactor = 1;
    if (factor == 0x100) mInverseBinningGain = 0x100;
    // 0x40 is a quarter of 0x100, and its inverse 0x400 is four times 0x100. A factor other than
    // these two keeps the earlier gain but still resets mBinningFactor to 1.
    if (factor == 0x40) {
        mInverseBinningGain = 0x400;
        mBinningFactor = 2;
    }
    return 0;
}

uint32_t CImageSensorIMX405Family::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    // The caller's record must have 196 writable bytes. Clearing it first makes the gaps between
    // the fields, such as bytes 18 and 19, read as zero.
    memset(p, 0, 196);
    const uint32_t head[4] = {mAddress, 1000000, mTestPatterns, 1};
    memcpy(p, head, sizeof head);
    const uint16_t limit = 2048;
    memcpy(p + 16, &limit, 2);
    const uint32_t frame = 1000000;
    memcpy(p + 20, &frame, 4);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t tail[2] = {376, 230};
    // The tail ends at 28 bytes plus the module information, so that structure must not grow past
    // 168 bytes or this copy leaves the record.
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), tail, sizeof tail);
    return 0;
}
