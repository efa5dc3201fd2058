// Frame length, exposure, gains, streaming, readout rows, temperature,
// test patterns and the flash output of the IMX613.
#include <string.h>

#include <utility>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx613/image_sensor_imx613.h"
#include "camera/hardware/sensors/imx613/imx613_regs.h"
#include "camera/hardware/sensors/imx613/imx613_settings.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

using namespace imx613reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX613/CImageSensorIMX613";
constexpr uint32_t kFrameLengthMask = 0x7FFFE;
constexpr uint32_t kSecondMask = 0x3FFFE;

enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureFrame = 4,
    eCommitDigitalGain = 5
};

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

bool binned(const sCImageSensorConfig* m) { return m && (m->binH || m->binV); }

}  // namespace

// ---- frame length

uint32_t CImageSensorIMX613::FrameSizeRound(uint32_t size, bool up) const {
    return up ? (size + 3) / 4 * 4 : size / 4 * 4;
}

uint32_t CImageSensorIMX613::GetMinVSizeForBracketing(int32_t) const {
    const sCImageSensorConfig* m = Mode();
    return m ? m->frameLength : 0;
}

// ---- exposure (pixel clocks)

uint32_t CImageSensorIMX613::FineIntegrationGet() const { return imx613cfg::FineIntegration(mCurrentConfig); }

uint32_t CImageSensorIMX613::coarseIntLinesMinGet() const { return 4; }

uint32_t CImageSensorIMX613::ExposureWithTotalVUpdate(uint32_t totalV, uint32_t second, uint32_t exposure,
                                                      uint32_t exposure2) {
    const uint32_t max = totalV > kCoarseMargin ? totalV - kCoarseMargin : 0;
    Queue(kCoarseTime, CoarseLines(exposure, max, mCoarseMask), 3);
    if (second && exposure2) {
        Queue(kCoarseTime2, CoarseLines(exposure2, max, kSecondMask), 3);
        Queue(kSecondFrameLength, second & kSecondMask, 3);
    }
    Queue(kFrameLength, FrameSizeRound(totalV, false), 3);
    if (const uint32_t err = CommitUpdate(eCommitExposureFrame)) return err;
    if (second) mSecondFrameLength = second;
    mFrameLength = totalV;
    return 0;
}

uint32_t CImageSensorIMX613::IntegrationTimeQuery(uint32_t lines) const { return (lines + 3) / 4 * 4; }

uint32_t CImageSensorIMX613::MinEITGet(int32_t index) const {
    const sCImageSensorConfig* m = ConfigAt(index);
    if (!m) return 0;
    const int32_t mode = index < 0 ? mCurrentConfig : index;
    return 4u * m->minIntegration + imx613cfg::FineIntegration(mode);
}

// ---- gains

// ---- SIFR

void CImageSensorIMX613::SifrSkipRatioSet(uint32_t ratio) {
    if (ratio == mSifrRatio) return;
    mSifrActive = false;
    if (ratio && !IsSifrMode(mCurrentConfig)) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 3972, "Cfg num: %d Sifr: %d skipRatio: %d", mCurrentConfig, 0,
                           static_cast<int>(ratio));
        return;
    }
    mSifrRatio = ratio;
    mSifrPending = true;
    mSifrActive = ratio != 0;
}

// ---- streaming

uint32_t CImageSensorIMX613::StreamingStart() {
    WriteByte(kMetaEnable, 1);
    WriteByte(kStreamControl, 0);
    WriteByte(kModeSelect, 1);
    WriteByte(kTempEnable, 1);
    mStreaming = true;
    return 0;
}

uint32_t CImageSensorIMX613::StreamingStop() {
    WriteByte(kTempEnable, 0);
    WriteByte(kModeSelect, 0);
    WriteByte(0xD610, 1);
    WriteByte(kLinkEnable, 0);
    WriteByte(kLinkReset, 0);
    mGainCode = mGainCode2 = kNoCode;
    mStreaming = false;
    return 0;
}

// ---- readout rows

void CImageSensorIMX613::ReadOutFromMode() {
    const sCImageSensorConfig* m = Mode();
    const sImx613Readout* r = imx613cfg::Readout(mCurrentConfig);
    if (!m || !r) return;
    const uint32_t g = r->rowAlign;
    uint32_t h = m->height;
    if (m->binV == 1) h *= 2;
    if (IsSifrMode(mCurrentConfig)) h /= 2;
    const uint32_t offset = m->readout[1];
    const uint32_t start = offset / g * g;
    const uint32_t remainder = m->binV == 1 ? (offset - start) / 2 : offset - start;
    Queue(kReadoutRemainder, remainder, 2);
    const uint32_t end = (offset + h + g - 1) / g * g - 1;
    ReadOutRows(start, end, m->binV == 1 ? m->height : h, true);
}

void CImageSensorIMX613::ReadOutSizeSet(uint16_t first, uint16_t last) {
    const sCImageSensorConfig* m = Mode();
    const sImx613Readout* r = imx613cfg::Readout(mCurrentConfig);
    if (!m || !r || binned(m) || last < first) return;
    const uint32_t g = r->rowAlign;
    const uint32_t start = first / g * g, end = (last + g) / g * g - 1;
    ReadOutRows(start, end, end - start + 1, false);
}

void CImageSensorIMX613::ReadOutRows(uint32_t start, uint32_t end, uint32_t height, bool both) {
    mReadoutLines = end - start + 1;
    if (start == mReadoutStart && end == mReadoutEnd) {
        CommitUpdate(eCommitOther);
        return;
    }
    Queue(kOutputHeight, height, 2);
    // The mode's rows set both pairs, the scan window (0x0160) and the
    // readout (0x0164); a manual window the readout pair alone. Quick
    // writes: the bus sends after this returns, so the bytes go by value.
    const uint32_t rows = (start & 0xFFFF) << 16 | (end & 0xFFFF);
    if (both) Queue(kScanStart, rows, 4);
    Queue(kReadoutStart, rows, 4);
    CommitUpdate(eCommitOther);
    CommitUpdate(eCommitOther);
    mReadoutStart = start;
    mReadoutEnd = end;
}

// ---- temperature

float CImageSensorIMX613::SensorTemperatureFromRaw(uint16_t raw) {
    const uint32_t code = (raw >> 8 & 7u) << 8 | (raw & 0xFFu);
    mTemperature = static_cast<float>(code) * kTempSlope - kTempOffset;
    return mTemperature;
}

// ---- test patterns

void CImageSensorIMX613::TestPatternSet(uint32_t type, bool on) {
    if (!on) {
        // Switching off keeps the last pattern unless it was 6, 7 or 8.
        if (PatternOff(mLastPattern)) mLastPattern = type;
        return;
    }
    if (mLastPattern == 6 && type != 6) {
        TestPatternSet(0, false);
        pauseMs(60);
    }
    mLastPattern = type;
    if (PatternWrite(type) == ePatternOther) WriteWord(kTestPattern, static_cast<uint16_t>(type));
}

// ---- flash output

uint32_t CImageSensorIMX613::NonImageDataMaxSizeGet() const {
    const sCImageSensorConfig* m = Mode();
    if (!m || !IsSifrMode(mCurrentConfig)) return 0;
    return (m->width / 8u & ~1u) * (m->height / 8u & ~1u) * 2u;
}

uint32_t CImageSensorIMX613::OffsetForSifrRDHeightGet(int32_t mode) const {
    if (mode == -1) mode = mCurrentConfig;
    const sImx613Readout* r = imx613cfg::Readout(mode);
    if (!r || !IsSifrMode(mode)) return 0;
    return static_cast<uint32_t>(r->yEnd - r->yStart + kSifrOffsetMargin) & 0xFFFF;
}

void CImageSensorIMX613::UpdateHdrWB(uint16_t gainR, uint16_t gainB) {
    const sCImageSensorConfig* m = Mode();
    if (!mSifrActive || !m) return;
    if (gainR == 0 || gainB == 0) {
        CLogger::Print("%s: %s: a zero white-balance gain (%u, %u)\n", Name(), "UpdateHdrWB", gainR, gainB);
        return;
    }
    const float p = m->blackLevel;
    auto level = [p](uint16_t g) { return static_cast<uint32_t>(p + (1023.0f - p) * 4096.0f / g + 0.5f); };
    Queue(kWbClipRed, level(gainR) & 0xFFFF, 2);
    Queue(kWbClipBlue, level(gainB) & 0xFFFF, 2);
    if (Commit(eCommitOther) != 0 && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, 0, "%s: WBClip update failred", Name());
}

void CImageSensorIMX613::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    const sImx613Readout* r = imx613cfg::Readout(mCurrentConfig);
    if (!r && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSource, 0, "%s Sensor readout info not available (config = %d)!", Name(),
                       mCurrentConfig);
    if (x) *x = r ? r->cropX : 0;
    if (y) *y = r ? r->cropY : 0;
}
