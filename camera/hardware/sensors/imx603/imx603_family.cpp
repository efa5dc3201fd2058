// What the IMX603 and its sibling the IMX613 do alike: register access
// and queued writes, frame length, exposure and gains, the start with its
// first exposure, frame skipping, the temperature read and the flash output.
#include "camera/hardware/sensors/imx603/imx603_family.h"

#include <utility>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx603/imx603_regs.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

using namespace imx603reg::family;

namespace {
constexpr uint32_t kEventI2CWrite = 5;
// Frame lengths are even and fit 19 bits: 4001 lines go out as 4000.
constexpr uint32_t kFrameLengthMask = 0x7FFFE;
// The second exposure is even too but has 18 bits, while the first one's mask comes from the part
// through the constructor.
constexpr uint32_t kSecondMask = 0x3FFFE;

// Commit casts these to the bus's eDeviceI2CUpdateType, so the numbers must stay in step with that
// type.
enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureFrame = 4,
    eCommitDigitalGain = 5
};

// The scheduler counts in microseconds, hence the factor of 1000.
void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

// Turns an 8.8 gain into a one-byte code in steps of 1/32: 256 (1x) gives 32. The clamp at 2047
// keeps the largest code at 255, so it fits the single byte the callers queue.
uint32_t digitalCode(uint32_t gain) {
    const uint32_t g = gain & 0xFFFF;
    return (g > 2047 ? 2047 : g) / 8;
}

}  // namespace

// The gain codes start as kNoCode, a value no 8-bit code can equal, so the first gain update is
// written whatever it asks for. The OTP size is capped at the size of mNvm, which keeps mOtpBytes
// usable as a bound on that array.
CImageSensorIMX603Family::CImageSensorIMX603Family(const char* name, CObject* parent, CSMBusController* bus,
                                                   uint8_t address, const void* module, uint32_t otpBytes,
                                                   uint32_t coarseMask, unsigned long channel)
    : CImageSensor(name, parent, nullptr, bus, address, module, false),
      mChannel(channel),
      mStreaming(false),
      mCoarseMask(coarseMask),
      mSifrRatio(0),
      mSifrPending(false),
      mSifrActive(false),
      mGainCode(kNoCode),
      mGainCode2(kNoCode),
      mSecondFrameLength(0),
      mOrientation(0),
      mRails{},
      mOtpBytes(otpBytes < sizeof mNvm ? otpBytes : sizeof mNvm),
      mNvmComplete(false),
      mNvmBytes(0),
      mNvm{},
      mOis{},
      mAps{} {}

// Takes frames per second times 256, clamps it to the mode's range and returns the clamped rate.
// It writes the length at once instead of queueing it for a commit. Without a mode nothing is
// written and the result is 0.
uint32_t CImageSensorIMX603Family::FrameRateSet(uint32_t fps256) {
    const sCImageSensorConfig* m = Mode();
    if (!m) return 0;
    const uint32_t fps = fps256 < m->minFrameRate   ? m->minFrameRate
                         : fps256 > m->maxFrameRate ? m->maxFrameRate
                                                    : fps256;
    // Both products need 64 bits. A 600 MHz clock with 5000 clocks per line at 7680 (30 fps) gives
    // 600000000 * 256 / (7680 * 5000) = 4000 lines.
    const uint64_t divisor = uint64_t{fps} * mLineLength;
    const uint32_t lines = divisor ? static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / divisor) : 0;
    // The length spans three bytes, high one first: bits 16 to 22 here, then the low word with its
    // lowest bit cleared.
    WriteByte(kFrameLength, static_cast<uint8_t>((lines >> 16) & 0x7F));
    WriteWord(kFrameLength + 1, static_cast<uint16_t>(lines & 0xFFFE));
    mFrameLength = lines;
    return fps;
}

uint32_t CImageSensorIMX603Family::TotalVSizeSet(uint32_t lines) {
    if ((lines & kFrameLengthMask) != mFrameLength) {
        Queue(kFrameLength, lines & kFrameLengthMask, 3);
        // Leaving before mFrameLength changes means a failed commit is tried again on the next
        // call with the same length.
        if (const uint32_t err = CommitUpdate(eCommitFrameLength)) return err;
    }
    mFrameLength = lines;
    return 0;
}

// Converts an exposure in pixel clocks to whole lines after taking off the fixed fine part. With a
// fine part of 200 and 1000 clocks per line, 10700 gives 10 lines. An exposure no longer than the
// fine part, or a line length of zero, counts as 0 lines before the limits apply.
uint32_t CImageSensorIMX603Family::CoarseLines(uint32_t exposure, uint32_t maximum, uint32_t mask) const {
    const uint32_t fine = FineIntegrationGet();
    uint32_t lines = exposure > fine && mLineLength ? (exposure - fine) / mLineLength : 0;
    if (lines > maximum) lines = maximum;
    // The minimum comes after the maximum on purpose: with a maximum of 0, two lines still go out.
    if (lines <= 2) lines = 2;
    return lines & mask;
}

uint32_t CImageSensorIMX603Family::ExposureUpdate(uint32_t exposure) {
    const uint32_t max = mFrameLength / 2 > kCoarseMargin ? mFrameLength / 2 - kCoarseMargin : 0;
    Queue(kCoarseTime, CoarseLines(exposure, max, mCoarseMask), 3);
    return CommitUpdate(eCommitExposure);
}

uint32_t CImageSensorIMX603Family::ExposureUpdate(uint32_t exposure, uint32_t exposure2) {
    const uint32_t max = mFrameLength / 2 > kCoarseMargin ? mFrameLength / 2 - kCoarseMargin : 0;
    Queue(kCoarseTime, CoarseLines(exposure, max, mCoarseMask), 3);
    // A zero second exposure leaves that register as it is, so callers with one readout can pass
    // 0.
    if (exposure2) Queue(kCoarseTime2, CoarseLines(exposure2, max, kSecondMask), 3);
    return CommitUpdate(eCommitExposure);
}

// Exposure and frame length share one commit, so the new exposure is limited by the new length and
// not by mFrameLength, which still holds the old one here.
uint32_t CImageSensorIMX603Family::ExposureWithTotalVUpdate(uint32_t exposure, uint32_t totalV) {
    const uint32_t max = totalV > kCoarseMargin ? totalV - kCoarseMargin : 0;
    Queue(kCoarseTime, CoarseLines(exposure, max, mCoarseMask), 3);
    Queue(kFrameLength, totalV & kFrameLengthMask, 3);
    // The new length is kept only after the commit succeeds, since later exposure limits are
    // worked out from it.
    if (const uint32_t err = CommitUpdate(eCommitExposureFrame)) return err;
    mFrameLength = totalV;
    return 0;
}

// Answers which exposure a request would come to, in pixel clocks, without touching the sensor.
// Lines are rounded down to a multiple of 4: with a fine part of 200 and 1000 clocks per line,
// 10700 gives 10 lines, then 8, so 8200 if the minimum is no higher than 8 lines.
uint32_t CImageSensorIMX603Family::SensorShutterValueQuery(uint32_t exposure) const {
    const uint32_t fine = FineIntegrationGet();
    uint32_t lines = exposure > fine && mLineLength ? (exposure - fine) / mLineLength : 0;
    lines &= ~3u;
    if (lines < coarseIntLinesMinGet()) lines = coarseIntLinesMinGet();
    return fine + lines * mLineLength;
}

uint32_t CImageSensorIMX603Family::MaxIntegrationTimeGet(int32_t index) const {
    const sCImageSensorConfig* m = ConfigAt(index);
    // A zero pixel clock would divide by zero below.
    if (!m || !m->pixelClock) return 0;
    // The 64-bit product comes before the division so that no precision is lost; the factor of a
    // million makes the result microseconds for a clock in Hz.
    return static_cast<uint32_t>(uint64_t{kMaxCoarse} * m->minIntegration * 1000000ull / m->pixelClock);
}

// The sensor's gain is 256 / (256 - code), so the code comes from the inverse of the 8.8 gain: 512
// (2x) gives an inverse of 128 and code 128. Gains from 1 to 256 give code 0, and the cap of 224
// stands for 2048, or 8x.
uint8_t CImageSensorIMX603Family::GainCode(uint32_t gain) {
    const uint32_t inverse = gain ? 65536u / gain : 0;
    uint32_t code = inverse >= 256 ? 0 : 256 - inverse;
    if (code > kMaxGainCode) code = kMaxGainCode;
    // The truncated inverse can land on a code that gives more than was asked, so step back one.
    // For 1000 the inverse is 65 and the code 191, which gives 1008; code 190 gives 992.
    if (code != 1 && code > 0 && 65536u / (256 - code) > gain) --code;
    return static_cast<uint8_t>(code);
}

uint32_t CImageSensorIMX603Family::SensorAnalogGainQuery(uint32_t gain) {
    SensorAnalogGainQuery(&gain);
    return gain;
}

// Replaces the caller's gain with what the code really gives, so 1000 comes back as 992 with code
// 190. The divisor cannot reach zero because the code stops at 224. A null pointer gives code 0.
uint32_t CImageSensorIMX603Family::SensorAnalogGainQuery(uint32_t* gain) {
    if (!gain) return 0;
    const uint8_t code = GainCode(*gain);
    *gain = 65536u / (256u - code);
    return code;
}

uint32_t CImageSensorIMX603Family::AnalogGainUpdate(uint32_t gain) {
    const uint8_t code = GainCode(gain);
    // An unchanged code costs no bus traffic, but a code whose commit failed was not remembered
    // and is sent again.
    if (code == mGainCode) return 0;
    Queue(kAnalogGain, code, 1);
    const uint32_t err = CommitUpdate(eCommitGain);
    if (err == 0) mGainCode = code;
    return err;
}

// Remembered only once the sensor took them: a failed write leaves the
// codes to be written again.
uint32_t CImageSensorIMX603Family::AnalogGainUpdate(uint32_t gain, uint32_t gain2) {
    const uint8_t code = GainCode(gain);
    const bool first = code != mGainCode;
    if (first) Queue(kAnalogGain, code, 1);
    // A zero second gain means no change: the remembered code is reused and so compares equal
    // below.
    const uint32_t code2 = gain2 ? GainCode(gain2) : mGainCode2;
    const bool second = code2 != mGainCode2;
    if (second) Queue(kAnalogGain2, code2, 1);
    // A waiting SIFR ratio goes out in the same commit as the gains, and forces one even when both
    // codes are unchanged. The flag stays set if the commit fails.
    const bool sifr = mSifrPending;
    if (sifr) Queue(kSifrRatio, mSifrRatio, 1);
    if (!first && !second && !sifr) return 0;
    const uint32_t err = CommitUpdate(eCommitGain);
    if (err) return err;
    mGainCode = code;
    mGainCode2 = code2;
    if (sifr) mSifrPending = false;
    return 0;
}

uint32_t CImageSensorIMX603Family::DigitalGainUpdate(uint32_t gain) {
    const uint32_t v = digitalCode(gain);
    Queue(kDigitalGain, v, 1);
    // While two readouts run, a single gain applies to both. A zero code, from a gain below 8, is
    // not copied to the second.
    if (v && mSifrActive) Queue(kDigitalGain2, v, 1);
    return CommitUpdate(eCommitDigitalGain);
}

// Unlike the analog gains, digital codes are not remembered, so each call queues and commits. Here
// a zero second gain leaves the second register alone.
uint32_t CImageSensorIMX603Family::DigitalGainUpdate(uint32_t gain, uint32_t gain2) {
    Queue(kDigitalGain, digitalCode(gain), 1);
    if (gain2) Queue(kDigitalGain2, digitalCode(gain2), 1);
    return CommitUpdate(eCommitDigitalGain);
}

uint32_t CImageSensorIMX603Family::StreamingStart(uint32_t totalV, uint32_t exposure, uint32_t gain, uint32_t exposure2,
                                                  uint32_t gain2) {
    // Mind the argument order: the four-argument form takes the frame length first, the
    // two-argument form the exposure first. All are plain integers, so the compiler will not catch
    // a swap.
    if (SifrConfig(mCurrentConfig)) ExposureWithTotalVUpdate(totalV, mSecondFrameLength, exposure, exposure2);
    else ExposureWithTotalVUpdate(exposure, totalV);
    AnalogGainUpdate(gain, gain2);
    // Frame length, exposure and gains are committed before the start so that the first frame can
    // already use them.
    return StreamingStart();
}

void CImageSensorIMX603Family::FrameSkipIntervalSet(uint32_t n) {
    // One byte goes out, so an interval of 256 would wrap to 0.
    Queue(kFrameSkip, n & 0xFF, 1);
    CommitUpdate(eCommitOther);
}

// Blocks for the enable write, a 1 ms wait and the read. A failed read returns the last known
// temperature instead of an error.
float CImageSensorIMX603Family::SensorTemperatureReadTrigger() {
    WriteByte(kTempEnable, 1);
    pauseMs(1);
    uint8_t raw[2] = {};
    if (ReadBytes(kTempValue, raw, 2) != 0) return mTemperature;
    return SensorTemperatureFromRaw(static_cast<uint16_t>(raw[0] << 8 | raw[1]));
}

// While streaming the latch is already on; the read goes behind the
// frame's queued writes and returns before its bytes are in.
float CImageSensorIMX603Family::SensorTemperatureReadTrigger(volatile unsigned long* done) {
    // Without a semaphore to signal, or without a bus, the blocking read answers instead.
    if (!done || !mBus) return SensorTemperatureReadTrigger();
    if (!mStreaming) {
        // A stopped sensor gets its latch turned on here and needs the wait before the value is
        // read.
        Queue(kTempEnable, 1, 1);
        Commit(eCommitOther);
        pauseMs(1);
    }
    const uint8_t sub[2] = {static_cast<uint8_t>(kTempValue >> 8), static_cast<uint8_t>(kTempValue & 0xFF)};
    // A read the bus refuses is done at once: the bytes stay the last read's.
    if (mBus->ReadAsync(mAddress, sub, 2, mTempRaw, 2, done, nullptr, kSMBDefaultTimeout) != 0)
        ruzPooledSemaphoreSignal(done);
    // This is the previous temperature. The caller waits on the semaphore and then calls
    // SensorTemperatureGet, which converts the bytes in mTempRaw; that buffer is a member because
    // the transfer can finish after this function has returned.
    return mTemperature;
}

float CImageSensorIMX603Family::SensorTemperatureGet() {
    return SensorTemperatureFromRaw(static_cast<uint16_t>(mTempRaw[0] << 8 | mTempRaw[1]));
}

void CImageSensorIMX603Family::FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) {
    const float line = LineTimeGet();
    // Guards the divisions below when there is no valid line time.
    if (line <= 0) return;
    uint32_t width = static_cast<uint32_t>(static_cast<float>(widthUs) / line);
    // The width is a multiple of 4 lines and at least 4: 155 us with 10 us lines is 15 lines and
    // becomes 12.
    width = width < 4 ? 4 : width & ~3u;
    Queue(kFlashWidth, width, 3);
    const uint32_t delay = static_cast<uint32_t>(static_cast<float>(delayUs) / line);
    // A delay beyond the frame is reported but still written.
    if (delay >= mFrameLength && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", Source(), 2852, "%s: Delay time too long %d > %d", Name(), static_cast<int>(delay),
                       static_cast<int>(mFrameLength));
    Queue(kFlashSelect, 1, 1);
    Queue(kFlashDelay, delay & 0x3FFFFC, 3);
    // Enable is queued last, after the width, select and delay it depends on.
    Queue(kFlashEnable, 1, 1);
    Commit(eCommitOther);
}

void CImageSensorIMX603Family::FlashOutRequest(bool on) {
    if (on) {
        Queue(kFlashDelay, 0, 3);
        // The start line lies 1.2 times the strobe period past zero: 3000 lines and a period of 2
        // frames give 7200.
        const float lines =
            static_cast<float>(mFrameLength) * 1.2f * static_cast<float>(CStrobeDriver::strobe_hi_period_frames);
        Queue(kFlashStart, static_cast<uint32_t>(lines) & 0xFFFFFF, 3);
        Queue(kFlashSelect, 1, 1);
        Queue(kFlashEnable, 1, 1);
    } else {
        // Turning off reverses the order: the pulse is disabled before the output is deselected.
        Queue(kFlashEnable, 0, 1);
        Queue(kFlashSelect, 0, 1);
    }
    Commit(eCommitOther);
    // The sensor's flash output takes the rear-camera strobe line over.
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    uint16_t line = 0;
    if (sc && sc->getRCAMStrobeGpio(line)) {
        // The line is driven low and held for 2 ms before it is released to high impedance. This
        // runs for both on and off, and is skipped without a configurator or a strobe line.
        sc->GpioSet(line, false);
        pauseMs(2);
        sc->GpioSetHiZ(line);
    }
}

// Sets just the enable bit again; delay, width and start line stay as last committed.
void CImageSensorIMX603Family::FlashOutTrigger() {
    Queue(kFlashEnable, 1, 1);
    Commit(eCommitOther);
}

// Goes out at once, outside the queue. The event is logged before the transfer, so a log entry
// does not prove that the write succeeded. Without a bus the result is 1.
uint32_t CImageSensorIMX603Family::WriteByte(uint16_t reg, uint8_t value) {
    EventLog(kEventI2CWrite, reg, 0, value, 0);
    return mBus ? mBus->Write(mAddress, reg, value, kSMBDefaultTimeout) : 1;
}

uint32_t CImageSensorIMX603Family::WriteWord(uint16_t reg, uint16_t value) {
    EventLog(kEventI2CWrite, reg, 0, value, 0);
    return mBus ? mBus->Write(mAddress, reg, value, kSMBDefaultTimeout) : 1;
}

uint32_t CImageSensorIMX603Family::ReadBytes(uint16_t reg, uint8_t* out, size_t n) {
    // Register addresses are 16 bits wide, sent high byte first.
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return mBus ? mBus->Read(mAddress, sub, 2, out, n, kSMBDefaultTimeout) : 1;
}

// Nothing reaches the sensor until Commit triggers the queue, which lets several registers change
// together.
uint32_t CImageSensorIMX603Family::Queue(uint16_t reg, uint32_t value, size_t bytes) {
    EventLog(kEventI2CWrite, reg, 0, value, 0);
    return mBus ? mBus->EnqueueQuickWrite(mAddress, reg, 2, value, bytes, kSMBDefaultTimeout) : 1;
}

uint32_t CImageSensorIMX603Family::Commit(uint32_t type, bool checkTime) {
    return mBus
               ? mBus->Trigger(checkTime, static_cast<eDeviceI2CUpdateType>(type), nullptr, nullptr, kSMBDefaultTimeout)
               : 1;
}

// Looked up afresh on each call, so it follows mChannel without a cached pointer to refresh.
const sConnectivity* CImageSensorIMX603Family::Connectivity() const { return SensorConnectivity(mChannel); }

void CImageSensorIMX603Family::SetVirtualChannel(uint64_t channel) {
    CImageSensor::SetVirtualChannel(channel);
    // The channel must be stored before the lookup, because Connectivity reads mChannel. A channel
    // without an entry gets orientation 0.
    mChannel = static_cast<unsigned long>(channel);
    const sConnectivity* c = Connectivity();
    mOrientation = c ? c->orientation : 0;
    CLogger::Log("%s: %s: Sensor orientation %u\n", Name(), "SetVirtualChannel", mOrientation);
}

void CImageSensorIMX603Family::PowerRailUpdate(const sPowerRailInfo* rail) {
    CImageSensor::PowerRailUpdate(rail);
    // Kept as a copy, so the caller's record need not outlive the call; null keeps the last one.
    if (rail) mRails = *rail;
}

// Switches the link off first, pulses the soft reset with 1 ms after each step, then writes the
// access sequence. It reports 0 whatever the bus answered.
uint32_t CImageSensorIMX603Family::Reset() {
    WriteByte(kLinkEnable, 0);
    WriteByte(kLinkReset, 0);
    pauseMs(1);
    WriteByte(kSoftReset, 1);
    pauseMs(1);
    WriteByte(kSoftReset, 0);
    pauseMs(1);
    // The first two bytes go to the same register one after the other, so neither their order nor
    // their number may change.
    WriteByte(kAccessKey, kAccessSequence[0]);
    WriteByte(kAccessKey, kAccessSequence[1]);
    WriteByte(kAccessA, kAccessSequence[2]);
    WriteByte(kAccessB, kAccessSequence[3]);
    pauseMs(1);
    return 0;
}

uint32_t CImageSensorIMX603Family::Standby(bool on) {
    if (!mStreaming) return 1;
    // mStreaming stays true in standby, which is what lets a later call with false wake the sensor
    // again.
    WriteByte(kModeSelect, on ? 0 : 1);
    return 0;
}

uint32_t CImageSensorIMX603Family::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    const sCImageSensorConfig* c = ConfigAt(index);
    if (!c || !config) return 1;
    *config = *c;
    return 0;
}

uint32_t CImageSensorIMX603Family::ImageDataRegionGet(int32_t index, sSensorRect* region) const {
    const sCImageSensorConfig* m = ConfigAt(index);
    // A negative index means the current mode, and has to be resolved before asking whether it is
    // a SIFR mode.
    const int32_t mode = index < 0 ? mCurrentConfig : index;
    if (!m || !region || !SifrConfig(mode)) return CImageSensor::ImageDataRegionGet(index, region);
    *region = {0, 0, m->width, m->height / 2u};
    return 0;
}

uint32_t CImageSensorIMX603Family::OutputSizeSet(uint16_t width, uint16_t height) {
    WriteWord(kOutputWidth, width);
    // In a SIFR mode the height covers both readouts, so the register gets half: 3000 rows become
    // 1500.
    return WriteWord(kOutputHeight, SifrConfig(mCurrentConfig) ? height / 2 : height);
}

uint32_t CImageSensorIMX603Family::StartPositionSet(uint16_t x, uint16_t y) {
    WriteWord(kStartX, x);
    return WriteWord(kReadoutStart, y);
}

uint32_t CImageSensorIMX603Family::PixFreqGet() const {
    const sCImageSensorConfig* m = Mode();
    return m ? m->pixelClock * 2u : 0;
}

uint32_t CImageSensorIMX603Family::InverseBinningGainFactorSet(uint16_t factor) {
    // Factor and gain are inverses in 8.8: 256 (1x) stays 256, and 64 (a quarter) becomes 1024
    // (4x). Other factors leave the stored gain as it was and reset just the mode word.
    if (factor == 256) {
        mInverseBinningGain = 256;
        mModeWord = 1;
    } else if (factor == 64) {
        mInverseBinningGain = 1024;
        mModeWord = 2;
    } else {
        mModeWord = 1;
    }
    return 0;
}

// ---- test patterns: the array's (0-5), PN31 (6) and the link's PRBS7 and
// D10.2 (7, 8, only while streaming)

namespace {
// Solid colours for types 1 to 4, picked by type - 1, as 10-bit levels: 512 is about half scale
// and 1023 full scale.
constexpr uint16_t kColours[4][4] = {{512, 512, 512, 512}, {1023, 0, 0, 0}, {0, 1023, 0, 1023}, {0, 0, 1023, 0}};
}  // namespace

CImageSensorIMX603Family::ePattern CImageSensorIMX603Family::PatternWrite(uint32_t type) {
    switch (type) {
        case 0: WriteWord(kTestPattern, 2); break;
        case 1:
        case 2:
        case 3:
        case 4:
            for (uint32_t i = 0; i < 4; ++i)
                WriteWord(static_cast<uint16_t>(kTestColours + 2 * i), kColours[type - 1][i]);
            // The pattern is selected after its four colour words are in place, so it does not
            // start with the previous colours.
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
            // Refused before any register is touched, so the caller can tell this from a type that
            // is left to the part.
            if (!mStreaming) {
                CLogger::Log(prbs ? "PRBS7 Test Pattern not available unless streaming started.\n"
                                  : "D10.2 Test Pattern not available unless streaming started.\n");
                return ePatternRefused;
            }
            CLogger::Log(prbs ? "PRBS7 selected. Issue propertywrite (ch) 0x500 0\n"
                              : "D10.2 selected. Issue propertywrite (ch) 0x500 0\n");
            // ALPM goes off and the change is applied, with 200 ms to settle, before the pattern
            // registers are written.
            WriteByte(sensorlink::kAlpmEnable, 0);
            WriteByte(sensorlink::kRateApply, 1);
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
        default: return ePatternOther;
    }
    return ePatternWritten;
}

// The array's pattern off, and the link's or PN31's undone while streaming;
// true when `last` was one of those.
bool CImageSensorIMX603Family::PatternOff(uint32_t last) {
    // The array's pattern is cleared whatever the last type was; the link and PN31 registers are
    // restored only while streaming.
    WriteWord(kTestPattern, 0);
    const bool link = last == 7 || last == 8, pn31 = last == 6;
    if (mStreaming && link) {
        CLogger::Log("PRBS7/10.2 deselected.\n");
        for (auto [r, v] : {std::pair<uint16_t, uint8_t>{sensorlink::kAlpmEnable, 1},
                            {sensorlink::kRateApply, 1},
                            {0xA543, 0},
                            {0xA544, 1}})
            WriteByte(r, v);
    } else if (mStreaming && pn31) {
        CLogger::Log("PN31 deselected.\n");
        pauseMs(300);
        for (auto [r, v] :
             {std::pair<uint16_t, uint8_t>{0xB910, 0}, {0xB911, 0}, {0xB913, 0}, {0xB93B, 0}, {0xB93F, 1}, {0xB903, 0}})
            WriteByte(r, v);
    }
    // Depends on the last type alone, so it is true even when the sensor was stopped and nothing
    // but the array's pattern was written.
    return link || pn31;
}

uint32_t CImageSensorIMX603Family::TotalVSizeSet(uint32_t lines, uint32_t second) {
    constexpr uint32_t kFrameLengthMask = 0x7FFFE;
    bool queued = false;
    if ((lines & kFrameLengthMask) != mFrameLength) {
        Queue(kFrameLength, lines & kFrameLengthMask, 3);
        queued = true;
    }
    // Zero means no new second length. The comparison uses the 24 bits that are sent and stored,
    // so a repeated value is not queued again.
    const bool newSecond = second && (second & 0xFFFFFF) != mSecondFrameLength;
    if (newSecond) {
        Queue(kSecondFrameLength, second & 0xFFFFFF, 3);
        // The part's hook runs before the commit, so writes it queues go out together with both
        // lengths.
        SecondFrameLengthQueued();
        queued = true;
    }
    // One commit covers both lengths. If it fails, neither is remembered and the next call queues
    // them again.
    if (queued)
        if (const uint32_t err = CommitUpdate(eCommitFrameLength)) return err;
    mFrameLength = lines;
    if (newSecond) mSecondFrameLength = second & 0xFFFFFF;
    return 0;
}

void CImageSensorIMX603Family::SetSyncMode(uint32_t mode) {
    // Compared before the base class stores the new mode; afterwards the two would be equal and a
    // streaming sensor would miss the change.
    const bool changed = mode != SyncModeGet();
    CImageSensor::SetSyncMode(mode);
    if (changed && mStreaming) SyncWrites();
}
