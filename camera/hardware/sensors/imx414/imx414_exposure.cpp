// Per-frame controls: exposure, gains and frame length queued on the bus
// and committed by a trigger in the vertical blanking; geometry, SIFR,
// context switch, charge pump and test patterns.
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx414/image_sensor_imx414.h"
#include "camera/hardware/sensors/imx414/imx414_regs.h"
#include "camera/hardware/sensors/imx414/imx414_settings.h"
#include "framework/log/logger.h"

using namespace imx414reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX414/CImageSensorIMX414";
enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureAndLength = 4,
    eCommitDigitalGain = 5
};
constexpr uint32_t kMaxGainCode = 224;
constexpr uint32_t kMaxDigitalGain = 0x0FFF;

uint32_t capped(uint32_t gain) { return gain > kMaxDigitalGain ? kMaxDigitalGain : gain; }

}  // namespace

// ---- exposure: lines of the line length, capped, at least 2, even

uint32_t CImageSensorIMX414::IntegrationLines(uint32_t clocks, uint32_t cap) const {
    uint32_t lines = mLineLength ? clocks / mLineLength : 0;
    if (lines > cap) lines = cap;
    if (lines < 2) lines = 2;
    return lines & 0x3FFFE;
}

uint32_t CImageSensorIMX414::ExposureUpdate(uint32_t clocks) {
    const uint32_t cap = mFrameLength > kIntegrationMargin ? mFrameLength - kIntegrationMargin : 0;
    Queue(kCoarseTime, IntegrationLines(clocks, cap), 3);
    return Commit(eCommitExposure, true);
}

uint32_t CImageSensorIMX414::ExposureUpdate(uint32_t clocks, uint32_t clocks2) {
    const uint32_t half = mFrameLength / 2;
    const uint32_t cap = half > kIntegrationMargin ? half - kIntegrationMargin : 0;
    Queue(kCoarseTime, IntegrationLines(clocks, cap), 3);
    if (clocks2) Queue(kCoarseTime2, IntegrationLines(clocks2, cap), 3);
    return Commit(eCommitExposure, true);
}

uint32_t CImageSensorIMX414::ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) {
    const uint32_t cap = frameLength > kIntegrationMargin ? frameLength - kIntegrationMargin : 0;
    Queue(kCoarseTime, IntegrationLines(clocks, cap), 3);
    Queue(kFrameLengthLines, frameLength & 0x7FFFE, 3);
    const uint32_t err = Commit(eCommitExposureAndLength, true);
    if (err == 0) mFrameLength = frameLength;
    return err;
}

uint32_t CImageSensorIMX414::ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t subFrame, uint32_t clocks,
                                                      uint32_t clocks2) {
    const uint32_t cap = frameLength > kIntegrationMargin ? frameLength - kIntegrationMargin : 0;
    Queue(kCoarseTime, IntegrationLines(clocks, cap), 3);
    if (clocks2) {
        Queue(kCoarseTime2, IntegrationLines(clocks2, cap), 3);
        Queue(kSifrSubFrame, subFrame & 0x3FFFF, 3);
    }
    Queue(kFrameLengthLines, FrameSizeRound(frameLength), 3);
    const uint32_t err = Commit(eCommitExposureAndLength, true);
    if (err == 0) {
        if (subFrame) mSifrSubFrameLength = subFrame;
        mFrameLength = frameLength;
    }
    return err;
}

uint32_t CImageSensorIMX414::MinEITGet(int32_t mode) const {
    if (mode == -1) mode = mCurrentConfig;
    return mode >= 0 && static_cast<uint32_t>(mode) < kModes ? 4 * Row(mode).minIntegration + FineIntegration(mode) : 0;
}

uint32_t CImageSensorIMX414::SensorShutterValueQuery(uint32_t clocks) const {
    const uint32_t fine = FineIntegration(mCurrentConfig);
    uint32_t n = mLineLength ? ((clocks > fine ? clocks - fine : 0) / mLineLength) & ~3u : 0;
    if (n == 0) n = 4;
    return fine + n * mLineLength;
}

// ---- gains

uint32_t CImageSensorIMX414::GainCode(uint32_t gain, uint32_t* applied) {
    if (gain < kUnity) gain = kUnity;  // the code rule starts at 1.0
    uint32_t code = 256u - 65536u / gain;
    if (code > kMaxGainCode) code = kMaxGainCode;
    uint32_t realised = 65536u / (256 - code);
    if (realised > gain && code != 1 && code != 0) {
        --code;
        realised = 65536u / (256 - code);
    }
    if (applied) *applied = realised;
    return code;
}

uint32_t CImageSensorIMX414::AnalogGainUpdate(uint32_t gain) {
    const uint32_t code = GainCode(gain);
    if (code == mGainCode) return 0;
    Queue(kAnalogGain, code, 1);
    const uint32_t err = Commit(eCommitGain, true);
    mGainCode = static_cast<uint16_t>(code);
    return err;
}

uint32_t CImageSensorIMX414::AnalogGainUpdate(uint32_t gain, uint32_t gain2) {
    const uint32_t code = GainCode(gain);
    if (code != mGainCode) {
        Queue(kAnalogGain, code, 1);
        mGainCode = static_cast<uint16_t>(code);
    }
    if (gain2) {
        const uint32_t code2 = GainCode(gain2);
        if (code2 != mGainCode2) {
            Queue(kAnalogGain2, code2, 1);
            mGainCode2 = static_cast<uint16_t>(code2);
        }
    }
    Queue(kSifrSkip, static_cast<int32_t>(mSifrSkipRatio) > 0 ? 4 : 0, 1);
    return Commit(eCommitGain, true);
}

uint32_t CImageSensorIMX414::DigitalGainUpdate(uint32_t gain) {
    Queue(kDigitalGain, capped(gain), 2);
    if (mSifrOn) Queue(kDigitalGain2, capped(gain), 2);
    return Commit(eCommitDigitalGain, true);
}

uint32_t CImageSensorIMX414::DigitalGainUpdate(uint32_t gain, uint32_t gain2) {
    Queue(kDigitalGain, capped(gain), 2);
    if (gain2) Queue(kDigitalGain2, capped(gain2), 2);
    return Commit(eCommitDigitalGain, true);
}

// ---- frame timing

uint32_t CImageSensorIMX414::FrameRateSet(uint32_t fps256) {
    const sCImageSensorConfig& m = Row(mCurrentConfig);
    if (fps256 < m.minFrameRate) fps256 = m.minFrameRate;
    if (fps256 > m.maxFrameRate) fps256 = m.maxFrameRate;
    const uint64_t divisor = uint64_t{fps256} * mLineLength;
    if (divisor) mFrameLength = static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / divisor);
    Queue(kFrameLengthLines, mFrameLength & 0x7FFFE, 3);
    return fps256;
}

uint32_t CImageSensorIMX414::TotalVSizeSet(uint32_t frameLength) {
    Queue(kFrameLengthLines, frameLength, 3);
    const uint32_t err = Commit(eCommitFrameLength, true);
    if (err == 0) mFrameLength = frameLength;
    return err;
}

uint32_t CImageSensorIMX414::TotalVSizeSet(uint32_t frameLength, uint32_t subFrame) {
    if (subFrame) Queue(kSifrSubFrame, subFrame & 0x3FFFF, 3);
    Queue(kFrameLengthLines, frameLength, 3);
    const uint32_t err = Commit(eCommitFrameLength, true);
    if (err == 0) {
        mFrameLength = frameLength;
        mSifrSubFrameLength = subFrame;
    }
    return err;
}

// ---- geometry

uint32_t CImageSensorIMX414::OutputSizeSet(uint16_t width, uint16_t height) {
    // A SIFR frame holds two sub-frames stacked: each is half the rows.
    WriteWord(kOutputWidth, width);
    WriteWord(kOutputHeight, IsSifrMode(mCurrentConfig) ? static_cast<uint16_t>(height / 2) : height);
    return 0;
}

uint32_t CImageSensorIMX414::StartPositionSet(uint16_t x, uint16_t y) {
    WriteWord(kStartColumn, x);
    WriteWord(kStartRow, y);
    return 0;
}

uint32_t CImageSensorIMX414::ImageDataRegionGet(int32_t mode, sSensorRect* region) const {
    if (mode == -1) mode = mCurrentConfig;
    if (region && IsSifrMode(mode)) {
        const sCImageSensorConfig& m = Row(mode);
        *region = {0, 0, m.width, m.height / 2u};
        return 0;
    }
    return CImageSensor::ImageDataRegionGet(mode, region);
}

void CImageSensorIMX414::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    uint16_t cx = 0, cy = 0;
    if (mCurrentConfig >= 0 && static_cast<uint32_t>(mCurrentConfig) < kModes) {
        cx = imx414cfg::Crop(static_cast<uint32_t>(mCurrentConfig)).digitalX;
        cy = imx414cfg::Crop(static_cast<uint32_t>(mCurrentConfig)).digitalY;
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Error("ERR: ", kSource, 4159, "Sensor readout info not available (confg = %d)!", mCurrentConfig);
    }
    if (x) *x = cx;
    if (y) *y = cy;
}

// A quarter-gain binning doubles the binning factor; any other keeps 1.
uint32_t CImageSensorIMX414::InverseBinningGainFactorSet(uint16_t factor) {
    if (factor == 0x100) mInverseBinningGain = 0x100;
    if (factor == 0x40) mInverseBinningGain = 0x400;
    mBinningFactor = factor == 0x40 ? 2 : 1;
    return 0;
}

uint32_t CImageSensorIMX414::BinningSupport(int32_t mode) const {
    const sCImageSensorConfig& m = Row(mode);
    return m.binH || m.binV ? 3 : 0;
}

// ---- SIFR

void CImageSensorIMX414::SifrSkipRatioSet(uint32_t ratio) {
    mSifrOn = false;
    if (ratio == 0 || IsSifrMode(mCurrentConfig)) {
        mSifrSkipRatio = ratio;
        mSifrOn = ratio != 0;
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Error("ERR: ", kSource, 3590, "Cfg num: %d Sifr: %d skipRatio: %d", mCurrentConfig,
                       static_cast<int>(IsSifrMode(mCurrentConfig)), static_cast<int>(ratio));
    }
}

uint32_t CImageSensorIMX414::OffsetForSifrRDHeight(int32_t mode) const {
    if (mode < 0 || static_cast<uint32_t>(mode) >= kModes) return 0;
    const imx414cfg::sCrop& c = imx414cfg::Crop(static_cast<uint32_t>(mode));
    const uint32_t offset = c.yEnd - c.yStart + 65u + (BinningSupport(mode) == 0 ? 4u : 0u);
    return offset & 0xFFFF;
}

void CImageSensorIMX414::ThumbnailGet(uint32_t* divX, uint32_t* divY) const {
    if (divX) *divX = mThumbDivX;
    if (divY) *divY = mThumbDivY;
}

bool CImageSensorIMX414::ThumbnailSize(int32_t mode, unsigned long* width, unsigned long* height) const {
    if (!width || !height || mode < 0 || static_cast<uint32_t>(mode) >= kModes) return false;
    const sCImageSensorConfig& m = Row(mode);
    *width = m.width / mThumbDivX;
    *height = m.height / mThumbDivY;
    return true;
}

uint32_t CImageSensorIMX414::NonImageDataMaxSize(int32_t mode) const {
    if (!IsSifrMode(mode)) return 0;
    const sCImageSensorConfig& m = Row(mode);
    return 2u * ((m.width / mThumbDivX) & ~1u) * ((m.height / mThumbDivY) & ~1u);
}

// ---- context switch: the part offers no context row, so a switch keeps
// the active mode and a context query answers it

uint32_t CImageSensorIMX414::ContextSensorConfigGet(int16_t mode, sCImageSensorConfig* config) {
    return ConfigGet(mode, config);
}

void CImageSensorIMX414::ContextSwitch(int16_t mode) {
    const uint16_t row = ContextSwitchConfigGet(mode);
    if (row == kNoContextSwitch || row >= kModes) return;
    ConfigUpdate(static_cast<int16_t>(row));
    const bool leaving = mContextActive;
    mContextActive = !mContextActive;
    if (leaving) {
        if (mMipiSaved != 0xFFFF) {
            mMipiCurrent = mMipiSaved;
            WriteByte(kLinkClear1, 0);
            WriteWord(kLinkClear2, 0);
        }
        WriteByte(kContextSelect, 0);
    } else {
        if (Row(row).pixelFormat == Row(mode).pixelFormat) {
            mMipiSaved = 0xFFFF;
        } else {
            mMipiSaved = mMipiCurrent;
            mMipiCurrent = 0;
            WriteByte(kLinkClear1, 0);
            WriteWord(kLinkClear2, 0);
        }
        WriteByte(kContextSelect, 1);
    }
    mStreaming = true;
}

// ---- charge pump

uint32_t CImageSensorIMX414::ChargePumpFreqConfigSet(uint16_t index) {
    if (index > 2) return 1;
    mChargePump = index;
    if (!mStreaming) return 0;
    Queue(kChargePump1, kChargePumps[index].divider, 1);
    Queue(kChargePump2, kChargePumps[index].divider, 1);
    return Commit(eCommitOther, false);
}

// ---- test patterns

void CImageSensorIMX414::TestPatternSet(uint32_t pattern, bool enable) {
    if (!enable || pattern > 8) {
        AccessCode();
        WriteByte(0xD589, 0x1F);
        WriteWord(kTestPattern, 0);
        return;
    }
    WriteWord(kTestWindow, 0x50);
    WriteWord(kTestWindow + 2, 0);
    WriteWord(kTestWindow + 4, Row(0).width);
    WriteWord(kTestWindow + 6, Row(mCurrentConfig).height);
    static constexpr uint16_t kColours[4][4] = {
        {0x200, 0x200, 0x200, 0x200}, {0x3FF, 0, 0, 0}, {0, 0x3FF, 0, 0x3FF}, {0, 0, 0x3FF, 0}};
    static constexpr sSensorRegister kPattern7[4] = {{0xA594, 0x01}, {0xA509, 0x0F}, {0xA543, 0x06}, {0xA544, 0x01}};
    switch (pattern) {
        case 0: WriteWord(kTestPattern, 2); break;
        case 1:
        case 2:
        case 3:
        case 4: {
            const uint16_t* c = kColours[pattern - 1];
            WriteWord(kTestRed, c[0]);
            WriteWord(kTestGreenR, c[1]);
            WriteWord(kTestBlue, c[2]);
            WriteWord(kTestGreenB, c[3]);
            WriteWord(kTestPattern, 1);
            break;
        }
        case 5: WriteWord(kTestPattern, 0x100); break;
        case 6: WriteWord(kTestPattern, 9); break;
        case 7: sendSensorConfig(4, kPattern7); break;
        default:
            WriteWord(0xA594, 1);
            WriteWord(0xB1B8, 1);
            break;
    }
}
