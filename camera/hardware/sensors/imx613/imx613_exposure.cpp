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
constexpr int kErrorLevel = 10;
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

uint32_t CImageSensorIMX613::TotalVSizeSet(uint32_t lines, uint32_t second) {
    bool queued = false;
    if ((lines & kFrameLengthMask) != mFrameLength) {
        Queue(kFrameLength, lines & kFrameLengthMask, 3);
        queued = true;
    }
    const bool newSecond = second && (second & 0xFFFFFF) != mSecondFrameLength;
    if (newSecond) {
        Queue(kSecondFrameLength, second & 0xFFFFFF, 3);
        queued = true;
    }
    if (queued)
        if (const uint32_t err = Commit(eCommitFrameLength)) return err;
    mFrameLength = lines;
    if (newSecond) mSecondFrameLength = second & 0xFFFFFF;
    return 0;
}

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
    if (const uint32_t err = Commit(eCommitExposureFrame)) return err;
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

uint16_t CImageSensorIMX613::SIFRRatioGet() const { return mSifrActive ? CImageSensor::SIFRRatioGet() : kUnity; }

void CImageSensorIMX613::SifrSkipRatioSet(uint32_t ratio) {
    if (ratio == mSifrRatio) return;
    mSifrActive = false;
    if (ratio && !IsSifrMode(mCurrentConfig)) {
        if (mDbgLevel >= kErrorLevel)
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
        Commit(eCommitOther);
        return;
    }
    Queue(kOutputHeight, height, 2);
    // The mode's rows set both pairs, the scan window (0x0160) and the
    // readout (0x0164); a manual window the readout pair alone. Quick
    // writes: the bus sends after this returns, so the bytes go by value.
    const uint32_t rows = (start & 0xFFFF) << 16 | (end & 0xFFFF);
    if (both) Queue(kScanStart, rows, 4);
    Queue(kReadoutStart, rows, 4);
    Commit(eCommitOther);
    Commit(eCommitOther);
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

namespace {
constexpr uint16_t kColours[4][4] = {{512, 512, 512, 512}, {1023, 0, 0, 0}, {0, 1023, 0, 1023}, {0, 0, 1023, 0}};
}  // namespace

void CImageSensorIMX613::TestPatternSet(uint32_t type, bool on) {
    if (!on) {
        WriteWord(kTestPattern, 0);
        const bool link = mLastPattern == 7 || mLastPattern == 8, pn31 = mLastPattern == 6;
        if (mStreaming && link) {
            CLogger::Log("PRBS7/10.2 deselected.\n");
            for (auto [r, v] : {std::pair<uint16_t, uint8_t>{0x0550, 1}, {0x0525, 1}, {0xA543, 0}, {0xA544, 1}})
                WriteByte(r, v);
        } else if (mStreaming && pn31) {
            CLogger::Log("PN31 deselected.\n");
            pauseMs(300);
            for (auto [r, v] : {std::pair<uint16_t, uint8_t>{0xB910, 0},
                                {0xB911, 0},
                                {0xB913, 0},
                                {0xB93B, 0},
                                {0xB93F, 1},
                                {0xB903, 0}})
                WriteByte(r, v);
        }
        // Switching off keeps the last pattern unless it was 6, 7 or 8.
        if (link || pn31) mLastPattern = type;
        return;
    }
    if (mLastPattern == 6 && type != 6) {
        TestPatternSet(0, false);
        pauseMs(60);
    }
    mLastPattern = type;
    switch (type) {
        case 0: WriteWord(kTestPattern, 2); break;
        case 1:
        case 2:
        case 3:
        case 4:
            for (uint32_t i = 0; i < 4; ++i)
                WriteWord(static_cast<uint16_t>(kTestColours + 2 * i), kColours[type - 1][i]);
            WriteWord(kTestPattern, 1);
            break;
        case 5: WriteWord(kTestPattern, 256); break;
        case 6:
            CLogger::Log("PN31 selected.\n");
            pauseMs(300);
            for (auto [r, v] : {std::pair<uint16_t, uint8_t>{0xB910, 2},
                                {0xB911, 1},
                                {0xB913, 1},
                                {0xB93B, 1},
                                {0xB93F, 1},
                                {0xB903, 1}})
                WriteByte(r, v);
            break;
        case 7:
        case 8: {
            const bool prbs = type == 7;
            if (!mStreaming) {
                CLogger::Log(prbs ? "PRBS7 Test Pattern not available unless streaming started.\n"
                                  : "D10.2 Test Pattern not available unless streaming started.\n");
                return;
            }
            CLogger::Log(prbs ? "PRBS7 selected. Issue propertywrite (ch) 0x500 0\n"
                              : "D10.2 selected. Issue propertywrite (ch) 0x500 0\n");
            WriteByte(0x0550, 0);
            WriteByte(0x0525, 1);
            pauseMs(200);
            if (prbs) {
                for (auto [r, v] :
                     {std::pair<uint16_t, uint8_t>{0xA594, 1}, {0xA51C, 1}, {0xA543, 6}, {0xA544, 1}, {0xA509, 15}})
                    WriteByte(r, v);
            } else {
                for (auto [r, v] : {std::pair<uint16_t, uint8_t>{0xA594, 1},
                                    {0xA50A, 0},
                                    {0xA51C, 1},
                                    {0xA543, 1},
                                    {0xA544, 1},
                                    {0xA509, 0}})
                    WriteByte(r, v);
            }
            break;
        }
        default: WriteWord(kTestPattern, static_cast<uint16_t>(type)); break;
    }
}

// ---- flash output

uint32_t CImageSensorIMX613::NonImageDataMaxSizeGet() const {
    const sCImageSensorConfig* m = Mode();
    if (!m || !IsSifrMode(mCurrentConfig)) return 0;
    return (m->width / 8u & ~1u) * (m->height / 8u & ~1u) * 2u;
}

void CImageSensorIMX613::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    const sImx613Readout* r = imx613cfg::Readout(mCurrentConfig);
    if (!r && mDbgLevel >= kErrorLevel)
        CLogger::Error("ERR: ", kSource, 3847, "Sensor readout info not available (confg = %d)!", mCurrentConfig);
    if (x) *x = r ? r->cropX : 0;
    if (y) *y = r ? r->cropY : 0;
}
