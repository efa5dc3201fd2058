/*
 * Turns exposure, gain, timing and link requests into register writes for two sensors that differ
 * only in the tables they supply through Row, CropTable and PllOf. Per-frame changes are queued
 * and handed over together by Commit, while geometry, test patterns and mode selection are written
 * directly. Exposure depends on the line and frame lengths held by the driver, so the timing calls
 * must keep those in step with the sensor. The streaming flag decides whether a link-rate change
 * or a temperature read reaches the bus, and the context flag makes link-rate changes wait until
 * the context is left.
 */
#include "camera/hardware/sensors/imx314_364/imx3x4_sensor.h"

#include <string.h>

#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/sensor_gain_code.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {

constexpr uint16_t kModeSelect = 0x0100, kSoftwareReset = 0x0103, kTempRequest = 0x0140, kContext = 0x0150,
                   kAnalogGain = 0x0157, kDigitalGain = 0x0158, kIntegration = 0x015E, kFrameLengthReg = 0x0166,
                   kStartX = 0x016C, kStartY = 0x0170, kOutputWidth = 0x0174, kOutputHeight = 0x0176,
                   kPllDivider = 0x0305, kPllMultiplier = 0x030C, kPllApply = 0x0314, kTestPattern = 0x0600,
                   kTestRed = 0x0602, kPatternOutput = 0xD589, kTempResult = 0x4101;
enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureAndLength = 4,
    eCommitDigitalGain = 5
};

// Converts clocks to whole lines, at most the frame length less 8 and at least 1. With 4216 clocks
// a line and 1320 lines, 4216000 clocks give 1000 lines and anything from 1312 lines up gives
// 1312. The arithmetic is signed so that a frame length under 8 yields a negative cap, which the
// last test lifts to 1; a zero line length also ends at 1.
uint32_t LinesOf(uint32_t clocks, uint32_t lineLength, uint32_t frameLength) {
    const int32_t cap = static_cast<int32_t>(frameLength & 0xFFFF) - static_cast<int32_t>(CImageSensorIMX3x4::kMargin);
    int32_t lines = static_cast<int32_t>(lineLength ? clocks / lineLength : 0);
    if (lines > cap) lines = cap;
    if (lines < 1) lines = 1;
    return static_cast<uint32_t>(lines);
}

// The int16_t step extends the sign: bytes 0xFF 0xF0 give -16, not 65520.
int32_t BigEndian16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1])); }

}  // namespace

CImageSensorIMX3x4::CImageSensorIMX3x4(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       bool simulated)
    : CImageSensor(name, parent, nullptr, bus, kAddress, module, simulated),
      mStreaming(false),
      mContextActive(0),
      mLastGainCode(kNoGainCode),
      mMipiSaved(kNoSavedIndex),
      mBinningFactor(1),
      mRevision(0),
      mTemperatureDegrees(0) {
    LineLengthSet(4216);
    FrameLengthSet(1320);
    mCurrentConfig = 0;
    mPixelClock = kPixelClock;
    mInputClock = kInputClock;
    mTestPatterns = kPatterns;
    mPixFreqCount = 1;
}

// Both writes to 0x30EB are needed, in this order. The word then fills 0x300A and 0x300B, as the
// start-up lists do byte by byte.
void CImageSensorIMX3x4::AccessCode() {
    WriteByte(0x30EB, 0x05);
    WriteByte(0x30EB, 0x0C);
    WriteWord(0x300A, 0xFFFF);
}

// ---- reset, standby, streaming

uint32_t CImageSensorIMX3x4::Reset() {
    WriteByte(kSoftwareReset, 1);
    mStreaming = false;
    return 0;
}

uint32_t CImageSensorIMX3x4::Standby(bool) {
    WriteByte(kModeSelect, 0);
    mStreaming = false;
    return 0;
}

uint32_t CImageSensorIMX3x4::StreamingStart() {
    // Start-up lists write the analog gain register themselves, so the remembered code may be
    // stale. 0xFFFF cannot be a one-byte code, so the next AnalogGainUpdate is sent.
    mLastGainCode = kNoGainCode;
    mStreaming = true;
    MultiDeviceSyncConfig();
    WriteByte(kModeSelect, 1);
    return 0;
}

uint32_t CImageSensorIMX3x4::StreamingStop() {
    const uint8_t sub[2] = {kModeSelect >> 8, kModeSelect & 0xFF};
    const uint8_t off = 0;
    // Goes to the bus directly to return its status, or 1 without a bus; the driver counts as
    // stopped in either case.
    const uint32_t status = mBus ? mBus->Write(mAddress, sub, 2, &off, 1, kSMBDefaultTimeout) : 1;
    mStreaming = false;
    return status;
}

void CImageSensorIMX3x4::MultiDeviceSyncConfig() {
    // Mode 2 leaves 0x40D6 at its earlier value; values other than 1 and 2 take the last branch.
    if (mSyncMode == 2) {
        Queue(0x012C, 3, 1);
        Queue(0x40D5, 0, 1);
    } else if (mSyncMode == 1) {
        Queue(0x012C, 2, 1);
        Queue(0x40D5, 1, 1);
        Queue(0x40D6, 14, 1);
    } else {
        Queue(0x012C, 0, 1);
        Queue(0x40D5, 0, 1);
        Queue(0x40D6, 15, 1);
    }
    Commit(eCommitOther, false);
}

uint32_t CImageSensorIMX3x4::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    const sCImageSensorConfig* row = index < 0 ? nullptr : Row(index);
    if (!row || !config) return 1;
    *config = *row;
    return 0;
}

// ---- exposure and frame timing

uint32_t CImageSensorIMX3x4::ExposureUpdate(uint32_t clocks) {
    Queue(kIntegration, LinesOf(clocks, mLineLength, mFrameLength), 2);
    return Commit(eCommitExposure, true);
}

uint32_t CImageSensorIMX3x4::ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) {
    Queue(kFrameLengthReg, frameLength & 0xFFFF, 2);
    // The cap comes from the new frame length, not the stored one, because both registers change
    // in the same commit. The stored length follows only on success, so later exposures are capped
    // by a length that was accepted.
    Queue(kIntegration, LinesOf(clocks, mLineLength, frameLength), 2);
    const uint32_t err = Commit(eCommitExposureAndLength, true);
    if (err == 0) FrameLengthSet(frameLength);
    return err;
}

uint32_t CImageSensorIMX3x4::TotalVSizeSet(uint32_t frameLength) {
    Queue(kFrameLengthReg, frameLength & 0xFFFF, 2);
    const uint32_t err = Commit(eCommitFrameLength, true);
    if (err == 0) FrameLengthSet(frameLength);
    return err;
}

// Takes and returns frames per second times 256, limited to the mode's range; the answer is the
// rate used, or 1 when there is no mode row or line length. At 7680 (30 fps) and 4216 clocks a
// line the frame is 349714284 / (30 x 4216) = 2764 lines, rounded down. The product with 256
// exceeds 32 bits, hence the 64-bit arithmetic. The row's minimum must be above zero, as it guards
// the divisor.
uint32_t CImageSensorIMX3x4::FrameRateSet(uint32_t fps256) {
    const sCImageSensorConfig* row = Row(mCurrentConfig);
    if (!row || !mLineLength) return 1;
    if (fps256 < row->minFrameRate) fps256 = row->minFrameRate;
    if (fps256 > row->maxFrameRate) fps256 = row->maxFrameRate;
    FrameLengthSet(static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / (uint64_t{fps256} * mLineLength)));
    WriteWord(kFrameLengthReg, static_cast<uint16_t>(mFrameLength & 0xFFFF));
    return fps256;
}

// ---- gains

uint32_t CImageSensorIMX3x4::GainCode(uint32_t gain, uint32_t* realised) { return SensorGainCode(gain, realised); }

uint32_t CImageSensorIMX3x4::SensorAnalogGainQuery(uint32_t gain) {
    uint32_t realised = 0;
    GainCode(gain, &realised);
    return realised;
}

uint32_t CImageSensorIMX3x4::AnalogGainUpdate(uint32_t gain) {
    const uint32_t code = GainCode(gain, nullptr);
    // Different gains can share one code, so the comparison is made on codes and a repeat costs no
    // bus traffic.
    if (code == mLastGainCode) return 0;
    Queue(kAnalogGain, code, 1);
    const uint32_t err = Commit(eCommitGain, true);
    mLastGainCode = static_cast<uint16_t>(code);  // remembered whatever the trigger answered
    return err;
}

uint32_t CImageSensorIMX3x4::DigitalGainUpdate(uint32_t gain) {
    Queue(kDigitalGain, gain & 0xFFFF, 2);
    return Commit(eCommitDigitalGain, true);
}

// ---- geometry

uint32_t CImageSensorIMX3x4::OutputSizeSet(uint16_t width, uint16_t height) {
    WriteWord(kOutputWidth, width);
    WriteWord(kOutputHeight, height);
    return 0;
}

uint32_t CImageSensorIMX3x4::StartPositionSet(uint16_t x, uint16_t y) {
    WriteWord(kStartX, x);
    WriteWord(kStartY, y);
    return 0;
}

void CImageSensorIMX3x4::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    uint32_t count = 0;
    const Crop* table = CropTable(&count);
    // The sign is tested first, since a negative mode would become a huge unsigned index. An
    // unknown mode answers a crop of 0, 0.
    const bool known = mCurrentConfig >= 0 && static_cast<uint32_t>(mCurrentConfig) < count;
    if (x) *x = known ? table[mCurrentConfig].cropX : 0;
    if (y) *y = known ? table[mCurrentConfig].cropY : 0;
    if (!known && mDbgLevel >= kDbgLevelError)
        RUZ_ERR("drivers/SENSOR/IMX3x4/CImageSensorIMX3x4", "Sensor readout info not available (confg = %d)!",
                static_cast<int>(mCurrentConfig));
}

uint32_t CImageSensorIMX3x4::InverseBinningGainFactorSet(uint16_t factor) {
    if (factor == 0x100) {
        mInverseBinningGain = 0x100;
        mBinningFactor = 1;
    } else if (factor == 0x40) {
        // Factors are 8.8 fixed point: 0x40 is a quarter, its inverse 0x400 is four, which matches
        // binning by 2 in both directions.
        mInverseBinningGain = 0x400;
        mBinningFactor = 2;
    } else {
        mBinningFactor = 1;
    }
    return 0;
}

// ---- context switch: no context rows

uint16_t CImageSensorIMX3x4::IsContextSwitchRequired(uint32_t current, uint32_t next, uint32_t* out) const {
    // Only 0 to 4 and 4 to 0 count as a switch. For 0 to 4 the out value is 4 and the current mode
    // is returned; for 0 to 2 it stays 0 and kNoContextSwitch is returned.
    const bool between = (current == 0 && next == 4) || (current == 4 && next == 0);
    if (out) *out = between ? next : current;
    return between ? static_cast<uint16_t>(mCurrentConfig) : kNoContextSwitch;
}

void CImageSensorIMX3x4::WritePll(const Pll& p) {
    WriteByte(kPllDivider, p.divider);
    WriteWord(kPllMultiplier, p.multiplier);
}

// The context row is the active one (the tables name none), so the
// switch keeps the mode and toggles the context select only.
void CImageSensorIMX3x4::ContextSwitch(int16_t) {
    const bool leaving = mContextActive != 0;
    mContextActive = leaving ? 0 : 1;
    if (leaving) {
        // A link rate requested while the context was active was only noted by MipiFreqConfigSet;
        // it takes effect here, before the context select is written.
        if (mMipiSaved != kNoSavedIndex) {
            mMipiCurrent = mMipiSaved;
            WritePll(PllOf(mMipiCurrent));
        }
    } else {
        mMipiSaved = kNoSavedIndex;  // the same row, so the same RAW format
    }
    WriteByte(kContext, static_cast<uint8_t>(mContextActive));
    mStreaming = true;
}

// ---- link rate

uint32_t CImageSensorIMX3x4::MipiFreqConfigSet(uint32_t index) {
    if (index >= mMipiCount) return 1;
    if (mContextActive) {
        mMipiSaved = index;
        return 0;
    }
    // While stopped, the index is just recorded and no register is written.
    if (!mStreaming || index == mMipiCurrent) {
        mMipiCurrent = index;
        return 0;
    }
    const Pll p = PllOf(index);
    // A zero divider means the sensor supplies no setting for this index, so the PLL registers
    // keep their values. The apply write is queued last so that it follows the new divider and
    // multiplier.
    if (p.divider) {
        Queue(kPllDivider, p.divider, 1);
        Queue(kPllMultiplier, p.multiplier, 2);
    }
    Queue(kPllApply, 1, 1);
    const uint32_t err = Commit(eCommitOther, false);
    mMipiCurrent = index;
    return err;
}

// ---- black level and temperature

uint32_t CImageSensorIMX3x4::BlackLevelClampEnable(bool on) {
    Queue(0xD584, 0x1F, 1);
    Queue(0x617E, on ? 1 : 0, 1);
    return Commit(eCommitOther, false);
}

// Both arrays need room for five values: 0 to 3 are the colours, 4 the single reading. readSecond
// governs all five of the second array. A value not selected, or whose read fails, becomes 0.
void CImageSensorIMX3x4::ReadBlackLevel(int32_t* first, int32_t* second, bool readOne, bool readFour, bool readSecond) {
    if (!first || !second) return;
    uint8_t b[14] = {};
    first[4] = readOne && ReadBytes(0x041A, b, 2) == 0 ? BigEndian16(b) : 0;
    // The four colour values sit at bytes 0, 4, 8 and 12 in the order 1, 0, 3, 2.
    auto four = [&](uint16_t reg, int32_t* out, bool on) {
        memset(b, 0, sizeof b);
        const bool ok = on && ReadBytes(reg, b, sizeof b) == 0;
        out[1] = ok ? BigEndian16(b) : 0;
        out[0] = ok ? BigEndian16(b + 4) : 0;
        out[3] = ok ? BigEndian16(b + 8) : 0;
        out[2] = ok ? BigEndian16(b + 12) : 0;
    };
    four(0x0422, first, readFour);
    memset(b, 0, sizeof b);
    second[4] = readSecond && ReadBytes(0x0442, b, 2) == 0 ? BigEndian16(b) : 0;
    four(0x044A, second, readSecond);
}

// The reads change nothing of the driver: the const slot may make them.
void CImageSensorIMX3x4::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    int32_t a[5] = {}, b[5] = {};
    const_cast<CImageSensorIMX3x4*>(this)->ReadBlackLevel(a, b, true, true, true);
    for (uint32_t i = 0; i < 5; ++i) {
        // Negative levels keep their two's complement bits: -16 is stored as 0xFFFFFFF0.
        if (first) first[i] = static_cast<uint32_t>(a[i]);
        if (second) second[i] = static_cast<uint32_t>(b[i]);
    }
}

float CImageSensorIMX3x4::SensorTemperatureReadTrigger() {
    if (mStreaming) {
        uint8_t v = 0;
        // The result is read before a new conversion is requested, so each call reports an earlier
        // request. A raw 100 gives 5250 / 127 = 41, less 9, so 32 degrees; the cast to signed lets
        // a raw 0 give -9. A failed read, or a stopped sensor, keeps the last value.
        if (ReadBytes(kTempResult, &v, 1) == 0) {
            const int32_t degrees = static_cast<int32_t>((uint32_t{v} * 105 / 2) / 127) - 9;
            mTemperatureDegrees = static_cast<int16_t>(degrees);
        }
        WriteByte(kTempRequest, 1);
    }
    mTemperature = static_cast<float>(mTemperatureDegrees);
    return mTemperature;
}

float CImageSensorIMX3x4::SensorTemperatureReadTrigger(volatile unsigned long* done) {
    const float degrees = SensorTemperatureReadTrigger();
    // Signalled after the temperature is stored, so a waiter finds the new value.
    ruzPooledSemaphoreSignal(done);
    return degrees;
}

// ---- test patterns

void CImageSensorIMX3x4::TestPatternSet(uint32_t pattern, bool on) {
    if (!on || pattern >= kPatterns) {
        // The access code must come before 0xD589, which is a manufacturer register.
        AccessCode();
        WriteByte(kPatternOutput, 31);
        WriteWord(kTestPattern, 0);
        return;
    }
    TestPatternWindow();
    // Solid colours: red, green on red rows, blue, green on blue rows.
    static constexpr uint16_t kSolid[4][4] = {
        {0x200, 0x200, 0x200, 0x200}, {0x3FF, 0, 0, 0}, {0, 0x3FF, 0, 0x3FF}, {0, 0, 0x3FF, 0}};
    if (pattern == 0) {
        WriteWord(kTestPattern, 2);
    } else if (pattern <= 4) {
        // The four colour words go to 0x0602, 0x0604, 0x0606 and 0x0608 before the pattern is
        // selected, so it starts with the right colour.
        for (uint16_t i = 0; i < 4; ++i) WriteWord(static_cast<uint16_t>(kTestRed + 2 * i), kSolid[pattern - 1][i]);
        WriteWord(kTestPattern, 1);
    } else {
        WriteWord(kTestPattern, pattern == 5 ? 4 : 9);
    }
}

// ---- information

uint32_t CImageSensorIMX3x4::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    // The caller's buffer must hold 24 bytes, the module information and 8 more. Clearing it first
    // zeroes the gap at bytes 18 and 19 and the last 4 bytes, which nothing below fills.
    memset(p, 0, 24 + sizeof(sCImageSensorModuleInfo) + 8);
    const uint32_t head[4] = {16, 400000, 7, 1};
    memcpy(p, head, sizeof head);
    const uint16_t limit = 2048;
    memcpy(p + 16, &limit, 2);
    const uint32_t frame = 1000000;
    memcpy(p + 20, &frame, 4);
    sCImageSensorModuleInfo info;
    ModuleInfoForRecord(&info);
    memcpy(p + 24, &info, sizeof info);
    const uint16_t tail[2] = {0x0174, 0x0100};
    memcpy(p + 24 + sizeof info, tail, sizeof tail);
    return 0;
}

void CImageSensorIMX3x4::GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const {
    if (a) *a = 0;
    if (b) *b = 1;
    if (type) *type = 0;
    if (d) *d = 0;
}
