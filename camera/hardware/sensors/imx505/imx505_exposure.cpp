#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"

#include <initializer_list>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx505/imx505_regs.h"
#include "camera/hardware/sensors/imx505/imx505_settings.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/log/logger.h"

using namespace imx505reg;

namespace {

enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureAndLength = 4,
    eCommitDigitalGain = 5
};
constexpr uint32_t kSifrMinFrameLength = 6384;

constexpr int kErrorLevel = 10;

bool isSifr(int32_t index) { return CImageSensorIMX505::IsSifrMode(index); }

}  // namespace

uint32_t CImageSensorIMX505::FineIntegration(int32_t index) {
    return index < 0 || index >= static_cast<int32_t>(kModes) ? 0 : 6128;
}

// ---- the two readouts of a two-readout mode: each half the frame

uint32_t CImageSensorIMX505::ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t lineOffset, uint32_t clocks,
                                                      uint32_t clocks2) {
    Queue(kCoarseTime, IntegrationLines(clocks, frameLength), 3);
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
uint32_t CImageSensorIMX505::FrameSizeRound(uint32_t size, bool up) const {
    const uint32_t step = BinningModeSupport(static_cast<uint32_t>(mCurrentConfig)) ? 4 : 2;
    return (up ? size + step - 1 : size) / step * step;
}

// The skip ratio is the two-readout modes' alone; it reaches the part with
// the next two-gain update.
void CImageSensorIMX505::SifrSkipRatioSet(uint32_t ratio) {
    if (ratio == mSifrSkipRatio) return;
    mSifrOn = false;
    const bool sifr = isSifr(mCurrentConfig);
    if (ratio && !sifr) {
        if (mDbgLevel >= 10)
            CLogger::Print("Cfg num: %d Sifr: %d skipRatio: %d", static_cast<int>(mCurrentConfig), sifr ? 1 : 0,
                           static_cast<int>(ratio));
        return;
    }
    mSifrSkipRatio = ratio;
    mSifrSkipPending = true;
    mSifrOn = sifr && ratio != 0;
}

uint32_t CImageSensorIMX505::FrameRateSet(uint32_t fps256) {
    const sCImageSensorConfig* m = ConfigAt(-1);
    if (!m) return 0;
    if (fps256 < m->minFrameRate) fps256 = m->minFrameRate;
    if (fps256 > m->maxFrameRate) fps256 = m->maxFrameRate;
    uint32_t length;
    if (isSifr(mCurrentConfig)) {
        length = mFrameLength < kSifrMinFrameLength ? kSifrMinFrameLength : mFrameLength;
    } else {
        const uint64_t divisor = uint64_t{fps256} * mLineLength;
        length = divisor ? static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / divisor) : mFrameLength;
    }
    // Left queued: the next committed batch of any operation takes it.
    Queue(kFrameLengthLines, length & 0x7FFFE, 3);
    mFrameLength = length;
    return fps256;
}

// The conversion the previous call started; the next one starts now.
float CImageSensorIMX505::SensorTemperatureReadTrigger() {
    if (!mStreaming && !mTemperatureReadForce) return mTemperature;
    uint8_t raw[2] = {};
    if (ReadBytes(kTempValue, raw, 2) == 0)
        mTemperature = static_cast<float>(static_cast<double>(raw[0] << 8 | raw[1]) * 105 / 2047.0) - 9.0f;
    WriteByte(kTempEnable, 1);
    return mTemperature;
}

// ---- thumbnails

void CImageSensorIMX505::ThumbnailGet(uint32_t index, uint32_t* h, uint32_t* v, uint32_t* width,
                                      uint32_t* height) const {
    if (h) *h = mThumbDivH;
    if (v) *v = mThumbDivV;
    if (!width || !height) return;
    const sCImageSensorConfig* m = ConfigAt(static_cast<int32_t>(index));
    *width = m && mThumbDivH ? m->width / mThumbDivH : 0;
    *height = m && mThumbDivV ? m->height / mThumbDivV : 0;
}

uint32_t CImageSensorIMX505::NonImageDataMaxSize(uint32_t index) const {
    const sCImageSensorConfig* m = ConfigAt(-1);
    if (!isSifr(static_cast<int32_t>(index)) || !m || !mThumbDivH || !mThumbDivV) return 0;
    return (m->width / mThumbDivH & ~1u) * (m->height / mThumbDivV & ~1u) * 4;
}

// ---- readout window: start rounded down to 16 rows, end to the last row of
// its 16; written only when it changes (a mode change forgets it)

void CImageSensorIMX505::ReadOutSizeSet(uint16_t first, uint16_t last) {
    if (const uint16_t rows = CaptureWindowRows(*this, first, last)) ReadOutSizeSet(true, first, last, rows, false);
}

void CImageSensorIMX505::ReadOutSizeSet(bool custom, uint16_t first, uint16_t last, uint16_t height, bool fixedEnd) {
    const sCImageSensorConfig* m = ConfigAt(-1);
    if (!m) return;
    const bool binned = m->binH || m->binV;
    if (custom && binned) return;
    const bool sifr = isSifr(mCurrentConfig);
    uint32_t start, end, outHeight;
    uint16_t block;
    if (custom) {
        start = first & 0xFFF0u;
        end = ((last + 8u) & 0x1FFF0u) | 7;
        outHeight = height;
        block = kSecondWindow;
    } else {
        const uint32_t h = m->binV ? m->height * 2 : sifr ? m->height / 2 : m->height;
        const uint32_t y = m->readout[1] + kCentreRows;
        const uint32_t scope = m->binV ? (y & 0xF) / 2 : y & 0xF;
        start = y & 0xFFF0u;
        end = ((h + y + 7) & ~15u) | 7;
        const sReadoutWindow& w = ReadoutWindow(static_cast<uint32_t>(mCurrentConfig));
        CLogger::Print("%s: yAddSta: expected %u, actual %u\n", Name(), w.row, start);
        CLogger::Print("%s: yAddEnd: expected %u, actual %u\n", Name(), w.lastRow, end);
        CLogger::Print("%s: digScopeYSta: expected %u, actual %u\n", Name(), w.cropRow, scope);
        Queue(kDigitalCropRow, scope, 2);
        mReadoutLines = end - start + 1;
        outHeight = m->binV ? m->height : h;
        block = kRowStart;
    }
    if (start == mReadoutStart && end == mReadoutEnd) return;
    Queue(kOutputHeight, outHeight, 2);
    Queue(block, start, 2);
    Queue(static_cast<uint16_t>(block + 2), end, 2);
    if (!custom) {
        Queue(kSecondWindow, start, 2);
        Queue(static_cast<uint16_t>(kSecondWindow + 2), end, 2);
    }
    Commit(eCommitOther, true);
    // The window's lines L against the mode's R: R - (R - L) / 2.
    const int32_t l = static_cast<int32_t>(end - start + 1), r = static_cast<int32_t>(mReadoutLines);
    const int32_t kept = r - (r - l) / 2;
    const int32_t p = mCurrentConfig == 3
                          ? (fixedEnd ? 4 : 120 + kept / 2)
                          : (fixedEnd ? 2 : 81 + kept + static_cast<int32_t>(sifr ? 32 + mSifrLineOffset : 16));
    if (!sifr) Queue(kReadoutEnd, static_cast<uint32_t>(p) & 0xFFFFFF, 3);
    Commit(eCommitOther, true);
    mReadoutStart = static_cast<uint16_t>(start);
    mReadoutEnd = static_cast<uint16_t>(end);
}

uint32_t CImageSensorIMX505::ReadOutOffsetGet(uint16_t* x, uint16_t* y, int32_t config) const {
    const sCImageSensorConfig* m = ConfigAt(config);
    if (!m) return 1;
    const sCImageSensorConfig& m0 = imx505cfg::Mode(0);
    if (x) *x = static_cast<uint16_t>(m->readout[0] + (4224 - m0.width) / 2);
    if (y) *y = static_cast<uint16_t>(m->readout[1] + (3176 - m0.height) / 2);
    return 0;
}

// ---- queries of the mode

uint32_t CImageSensorIMX505::ImageDataRegionGet(int32_t index, sSensorRect* region) const {
    const int32_t mode = index == -1 ? mCurrentConfig : index;
    const sCImageSensorConfig* m = ConfigAt(index);
    if (!region || !m) return 1;
    // Two readouts stack their images: the first is the top half.
    *region = {0, 0, m->width, isSifr(mode) ? m->height / 2u : uint32_t{m->height}};
    return 0;
}

uint32_t CImageSensorIMX505::MinEITGet(int32_t index) const {
    const sCImageSensorConfig* m = ConfigAt(index);
    return m ? FineIntegration(index == -1 ? mCurrentConfig : index) + 4 * m->minIntegration : 0;
}

void CImageSensorIMX505::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    const bool known = mCurrentConfig >= 0 && mCurrentConfig < static_cast<int32_t>(kModes);
    if (!known && mDbgLevel >= kErrorLevel)
        CLogger::Print("Sensor readout info not available (confg = %d)!", static_cast<int>(mCurrentConfig));
    const sReadoutWindow& w = ReadoutWindow(static_cast<uint32_t>(mCurrentConfig));
    if (x) *x = known ? w.cropColumn : 0;
    if (y) *y = known ? w.cropRow : 0;
}

uint32_t CImageSensorIMX505::InverseBinningGainFactorSet(uint16_t factor) {
    mBinningFactor = 1;
    if (factor == 0x100) mInverseBinningGain = 0x100;
    if (factor == 0x40) {
        mInverseBinningGain = 0x400;
        mBinningFactor = 2;
    }
    return 0;
}
