// The IMX303's per-frame controls: integration, gains, frame length and
// rate, the SIFR second exposure and its readout window and clip levels,
// the flash strobe, the temperature and the black level.
#include <initializer_list>

#include "camera/foundation/device/strobe_driver.h"
#include "camera/hardware/sensors/imx303/image_sensor_imx303.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "camera/hardware/sensors/sensor_gain_code.h"
#include "framework/log/logger.h"

namespace {

enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureAndLength = 4,
    eCommitDigitalGain = 5
};

int32_t BigEndian16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1])); }

}  // namespace

uint32_t CImageSensorIMX303::SensorShutterValueQuery(uint32_t clocks) const {
    if (!mLineLength) return clocks;
    const uint32_t step = mCurrentConfig == 3 ? 4 : 2;
    uint32_t lines = clocks / mLineLength / step * step;
    if (lines < step) lines = step;
    return lines * mLineLength;
}

// The main exposure in lines, `limit` - 14 at most, even and at least 2;
// in a SIFR mode the second exposure by the requested ratio.
void CImageSensorIMX303::QueueIntegration(uint32_t clocks, uint32_t limit) {
    uint32_t lines = mLineLength ? clocks / mLineLength : 0;
    const uint32_t cap = limit > kMargin ? limit - kMargin : 0;
    if (lines > cap) lines = cap;
    if (lines < 2) lines = 2;
    Queue(0x014E, lines & ~1u, 2);
    if (!mSifrOn) return;
    uint32_t n = mHdrRatioRequest ? (lines * 256 + mHdrRatioRequest - 1) / mHdrRatioRequest : 0;
    if (n > kMaxSifrLines) n = kMaxSifrLines;
    if (n) mHdrRatio = static_cast<uint16_t>(lines * 256 / n);
    Queue(0x0196, n, 2);
}

uint32_t CImageSensorIMX303::ExposureUpdate(uint32_t clocks) {
    QueueIntegration(clocks, SifrS() ? (mFrameLength & 0xFFFF) / 2 : mFrameLength & 0xFFFF);
    return Commit(eCommitExposure, true);
}

uint32_t CImageSensorIMX303::ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) {
    uint32_t written = frameLength, limit = frameLength & 0xFFFF;
    if (SifrS()) {
        written = 2 * frameLength > kSifrSLines ? 2 * frameLength : kSifrSLines;
        limit = (written & 0xFFFF) / 2;
    }
    QueueIntegration(clocks, limit);
    Queue(0x0156, written & 0xFFFF, 2);
    const uint32_t err = Commit(eCommitExposureAndLength, true);
    if (err == 0) FrameLengthSet(frameLength);
    return err;
}

uint32_t CImageSensorIMX303::GainCode(uint32_t gain, uint32_t* realised) { return SensorGainCode(gain, realised); }

uint32_t CImageSensorIMX303::SensorAnalogGainQuery(uint32_t gain) {
    uint32_t realised = 0;
    GainCode(gain, &realised);
    return realised;
}

uint32_t CImageSensorIMX303::AnalogGainUpdate(uint32_t gain) {
    const uint32_t code = GainCode(gain, nullptr);
    if (code == mLastGainCode) return 0;
    Queue(0x0149, code, 1);
    if (mSifrOn) Queue(0x0191, code, 1);
    const uint32_t err = Commit(eCommitGain, true);
    mLastGainCode = static_cast<uint16_t>(code);
    return err;
}

uint32_t CImageSensorIMX303::DigitalGainUpdate(uint32_t gain) {
    const uint32_t v = (gain < 2047 ? gain : 2047) / 8;
    Queue(0x014B, v, 1);
    if (mSifrOn) Queue(0x0193, v, 1);
    return Commit(eCommitDigitalGain, true);
}

uint32_t CImageSensorIMX303::FrameRateSet(uint32_t fps256) {
    const sCImageSensorConfig* row = Row(mCurrentConfig);
    if (!row || !mLineLength) return 1;
    if (fps256 < row->minFrameRate) fps256 = row->minFrameRate;
    if (fps256 > row->maxFrameRate) fps256 = row->maxFrameRate;
    uint32_t length = static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / (uint64_t{fps256} * mLineLength));
    if (SifrS()) length = mFrameLength > kSifrSLines ? mFrameLength : kSifrSLines;
    WriteWord(0x0156, static_cast<uint16_t>(length));
    FrameLengthSet(length);
    return fps256;
}

uint32_t CImageSensorIMX303::TotalVSizeSet(uint32_t lines) {
    const uint32_t value = SifrS() && lines < kSifrSLines ? kSifrSLines : lines;
    Queue(0x0156, value & 0xFFFF, 2);
    const uint32_t err = Commit(eCommitFrameLength, true);
    if (err == 0) FrameLengthSet(lines);
    return err;
}

void CImageSensorIMX303::UpdateHdrWB(uint16_t gain1, uint16_t gain2) {
    if (!mSifrOn || !gain1 || !gain2) return;
    const sCImageSensorConfig* row = Row(mCurrentConfig);
    const double p = row ? row->blackLevel : 64;
    auto clip = [p](uint16_t g) { return static_cast<uint32_t>((1023.0 - p) * 4096.0 / g + 0.5 + p); };
    Queue(0x01E0, clip(gain1), 2);
    Queue(0x01E6, clip(gain2), 2);
    if (Commit(eCommitOther, false) != 0 && mDbgLevel >= kDbgLevelError)
        RUZ_ERR("drivers/SENSOR/IMX303/CImageSensorIMX303", "%s: WBClip update failred", Name());
}

uint32_t CImageSensorIMX303::InverseBinningGainFactorSet(uint16_t factor) {
    if (factor == 0x100) {
        mInverseBinningGain = 0x100;
        mBinningFactor = 1;
    } else if (factor == 0x40) {
        mInverseBinningGain = 0x400;
        mBinningFactor = 2;
    } else {
        mBinningFactor = 1;
    }
    return 0;
}

void CImageSensorIMX303::ReadOutSizeSet(bool window, uint16_t firstRow, uint16_t lastRow, uint16_t height,
                                        bool shortLatch) {
    const sCImageSensorConfig* row = Row(mCurrentConfig);
    if (mSimulated || !row || (firstRow == mSifrWindowStart && lastRow == mSifrWindowEnd) || row->binH || row->binV)
        return;
    uint32_t h = height;
    if (window) {
        Queue(0x0164, firstRow, 2);
        Queue(0x0166, lastRow, 2);
        Queue(0x017A, static_cast<uint16_t>(lastRow - firstRow + 1), 2);
    } else {
        Queue(0x0164, row->readout[1], 2);
        Queue(0x0166, static_cast<uint16_t>(row->readout[1] + row->height - 1), 2);
        Queue(0x017A, row->height, 2);
        h = row->height;
    }
    const uint32_t r = mReadoutHeight, m = r - (r > h ? (r - h) / 2 : 0);
    uint32_t start;
    if (row->index == 3) start = shortLatch ? 4 : 120 + m / 2;
    else if (row->index == 7) start = shortLatch ? 2 : 113 + mSecondIntegration + m;
    else start = shortLatch ? 2 : 97 + m;
    Queue(0x0369, start, 3);
    Commit(eCommitOther, true);
    mSifrWindowStart = firstRow;
    mSifrWindowEnd = lastRow;
}

void CImageSensorIMX303::FlashOutRequest(bool on) {
    if (on) {
        const auto pulse = static_cast<uint32_t>(mFrameLength * 1.2 * CStrobeDriver::strobe_hi_period_frames);
        Queue(0x0347, 0, 1);
        Queue(0x0359, pulse, 3);
        for (uint16_t r : {0x012F, 0x034F, 0x0360, 0x0348, 0x0340}) Queue(r, 1, 1);
    } else {
        for (uint16_t r : {0x012F, 0x0340, 0x0348}) Queue(r, 0, 1);
    }
    Commit(eCommitOther, false);
}

float CImageSensorIMX303::SensorTemperatureReadTrigger() {
    if (mStreaming || mTemperatureForce) {
        uint8_t raw = 0;
        if (ReadBytes(0x0129, &raw, 1) == 0) mTemperature = static_cast<float>(raw * 105.0 / 254.0 - 9.0);
        WriteByte(0x0128, 1);
    }
    return mTemperature;
}

uint32_t CImageSensorIMX303::BlackLevelClampEnable(bool on) {
    Queue(0xD907, 0x76, 1);
    Queue(0x7140, on ? 1 : 0, 1);
    return Commit(eCommitOther, false);
}

void CImageSensorIMX303::ReadBlackLevel(int32_t* a, int32_t* b, bool readTotal, bool readChannels, bool readSecond) {
    if (!a || !b) return;
    const bool es1 = Es1();
    uint8_t buf[12] = {};
    a[4] = readTotal && ReadBytes(es1 ? 0x0418 : 0x0400, buf, 2) == 0 ? BigEndian16(buf) : 0;
    const bool channels = readChannels && ReadBytes(es1 ? 0x041C : 0x0404, buf, 8) == 0;
    a[0] = channels ? BigEndian16(buf + 2) : 0;
    a[1] = channels ? BigEndian16(buf) : 0;
    a[2] = channels ? BigEndian16(buf + 6) : 0;
    a[3] = channels ? BigEndian16(buf + 4) : 0;
    for (int i = 0; i < 5; ++i) b[i] = 0;
    if (!readSecond) return;
    auto group = [](const uint8_t* g) {
        const uint32_t v = static_cast<uint32_t>(g[1] << 8 | g[2]);
        return static_cast<int32_t>(g[0] ? (v | 0xFFFF0000u) : v);
    };
    if (ReadBytes(es1 ? 0x0471 : 0x04B5, buf, 3) == 0) b[4] = group(buf);
    if (ReadBytes(es1 ? 0x0479 : 0x04BD, buf, 12) == 0) {
        b[0] = group(buf + 3);
        b[1] = group(buf);
        b[2] = group(buf + 9);
        b[3] = group(buf + 6);
    }
}

// The capture reads the pedestal the channel's statistics and picture take
// off through this slot: the reads change nothing of the driver.
void CImageSensorIMX303::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    int32_t a[5] = {}, b[5] = {};
    const_cast<CImageSensorIMX303*>(this)->ReadBlackLevel(a, b, true, true, true);
    BlackLevelWords(a, first);
    BlackLevelWords(b, second);
}
