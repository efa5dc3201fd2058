/*
 * Drives an image sensor over an SMBus controller, from probing and power lines to modes,
 * streaming, exposure, gain, clocks and read-back checks. The probe reads four identity bytes, and
 * RevisionOf turns them into an eRevision that picks the driver class and later the register
 * streams and special cases. ConfigSet has to run before StreamingStart, since it records the
 * mode, boots the part and sends the init stream, and StreamingStart refuses without both a mode
 * and mBooted. Run-time settings mostly go through Queue and then Commit with a tag for the kind
 * of change. Exposure and clock choices made while stopped are held in members and written by
 * StreamingStart or the next InitSettingsSet.
 */
#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g0.h"

#include <string.h>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g2.h"
#include "camera/hardware/sensors/vd56g0/vd56g0_family_modes.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

// Marks a power line the board does not have. It is all one bits, so the constructor's 0xFF fill
// of mRails leaves its lines absent until PowerRailUpdate supplies a real record.
constexpr uint16_t kNoLine = 0xFFFF;
constexpr uint16_t kIdentity = 0x0000, kTempStart = 0x0101, kStreamCmd = 0x0102, kStreamMode = 0x0122,
                   kMiscReg = 0x0124, kTestPattern = 0x012E, kTestPatternB2 = 0x013A, kMiscInit = 0x0140,
                   kCoarse = 0x0146, kAnalogGain = 0x014A, kDigitalGain = 0x014B, kFrameLengthReg = 0x015E,
                   kTemperature = 0x00B0, kFrameCounter = 0x00C1, kChargePump = 0x030D;
constexpr uint8_t kStreamStop = 1, kStreamStart = 2;
enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureAndLength = 4,
    eCommitDigitalGain = 5
};

struct sClock {
    uint8_t r0304, r0305;
    uint32_t hz;
};
// The index is the one MipiFreqConfigSet takes; the two bytes go to 0x0304 and 0x0305, and hz is
// what ClockFrequency reports. Entries 0 and 12 are identical.
constexpr sClock kClocks[CImageSensorVD56G0::kClockEntries] = {
    {0x84, 0x7B, 794882812}, {0x82, 0xD0, 784875000}, {0x81, 0x36, 775265625}, {0x7F, 0xA8, 765937500},
    {0x7E, 0x22, 756796875}, {0x7C, 0xA8, 747937500}, {0x7B, 0x34, 739218750}, {0x79, 0xC8, 730687500},
    {0x78, 0x68, 722437500}, {0x82, 0xF3, 785695312}, {0x84, 0x53, 793945312}, {0x84, 0x9B, 795632812},
    {0x84, 0x7B, 794882812},
};
constexpr uint8_t kPumpValue[CImageSensorVD56G0::kChargePumps] = {0x0C, 0x0B, 0x0C};
constexpr uint32_t kPumpHz[CImageSensorVD56G0::kChargePumps] = {54000000, 58909090, 54000000};
constexpr uint8_t kPatternCodes[CImageSensorVD56G0::kPatterns] = {0x02, 0x03, 0x10, 0x11, 0x12, 0x13, 0x14, 0x01};

constexpr vd56family::sPart kPart = {CImageSensorVD56G0::kId, 463, CImageSensorVD56G0::kLineLength,
                                     CImageSensorVD56G0::kPixelClock};

// maxRate is in 1/256 frames a second, the unit FrameRateSet clamps against: 15372 / 256 is about
// 60.05 and 17932 / 256 about 70.05.
constexpr sCImageSensorConfig Row(uint16_t height, uint32_t maxRate, uint32_t frameLength, uint32_t index) {
    return vd56family::Record(kPart, height, maxRate, frameLength, index);
}
// Mode 1's 1690 lines hold its stated 70.05 frames a second at 162 MHz
// (1678 ran 70.57), as FrameRateSet's length for that rate.
const sSensorConfigEntry kConfigs[CImageSensorVD56G0::kModes] = {
    {Row(1312, 15372, 1972, 0), nullptr, 0, "VD56G0_Configs"},
    {Row(1312, 17932, 1690, 0), nullptr, 0, "VD56G0_Configs"},
    {Row(1315, 15372, 1972, 2), nullptr, 0, "VD56G0_Configs"},
};

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

// Copies the first four bytes rather than casting the pointer, so the record needs no particular
// alignment. The value is in the host's byte order.
uint32_t moduleWord(const void* module) {
    uint32_t v = 0;
    memcpy(&v, module, sizeof v);
    return v;
}

// The kernel timer scale of the streams' pauses: N/S ms with S of
// 1,000,000, so a stream of n entries settles for n/40 ms.
constexpr uint32_t kTimerScale = 1000000;
// The division truncates: the probe's 1300000 gives 1 ms, and a stream of fewer than 40 entries
// gives 0. The argument is 64 bits wide so that a large count times 25000 cannot overflow.
uint32_t scaledMs(uint64_t n) { return static_cast<uint32_t>(n / kTimerScale); }

// Indexed directly by an eRevision value, so a new revision needs its name at the matching
// position.
const char* const kRevisionNames[] = {"A0", "A4", "B0", "B2", "BA", "G2"};

}  // namespace

// ---- power: line1, line7, line5, line3, then line2

void CImageSensorVD56G0::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line1, r.line7, r.line5, r.line3}) line(l, true);
    // The pause separates line2 from the lines before it, so a board without line2 skips it and
    // waits only once, below.
    if (r.line2 != kNoLine) {
        ZIV_scheduler_pause(2000);
        line(r.line2, true);
    }
    ZIV_scheduler_pause(2000);
}

void CImageSensorVD56G0::PowerOffSequence(const sPowerRailInfo& r) {
    // line2 goes off first and line1 last, each set apart by a pause, so line1 is up for as long
    // as any other line is. The pauses are skipped along with lines that are absent.
    if (r.line2 != kNoLine) {
        line(r.line2, false);
        ZIV_scheduler_pause(2000);
    }
    for (uint16_t l : {r.line5, r.line3, r.line7}) line(l, false);
    if (r.line1 != kNoLine) {
        ZIV_scheduler_pause(2000);
        line(r.line1, false);
    }
}

void CImageSensorVD56G0::PowerRailUpdate(const sPowerRailInfo* rail) {
    CImageSensor::PowerRailUpdate(rail);
    // Kept by value, so the caller's record need not outlive the call. A null pointer leaves the
    // previous rails in force.
    if (rail) mRails = *rail;
}

// ---- probe

bool CImageSensorVD56G0::RevisionOf(const uint8_t id[4], eRevision* revision) {
    // The identity arrives high byte first: bytes 50 61 0B A3 give device 0x5061 and word 0x0BA3,
    // which ends as eBA.
    const uint16_t device = static_cast<uint16_t>(id[0] << 8 | id[1]);
    const uint8_t major = id[2], minor = id[3];
    const uint16_t word = static_cast<uint16_t>(major << 8 | minor);
    if (device != 0x5060 && device != 0x5061 && device != 0x5062) {
        CLogger::Print("VD56G0: UNRECOGNIZED DID %04x\n", device);
        return false;
    }
    eRevision r;
    // With major 0x0A the device number no longer matters, and only the minor's high nibble
    // separates the two: 0x0A0F is eA0, 0x0A10 is eA4.
    if (major == 0x0A) {
        r = minor > 0x0F ? eA4 : eA0;
    } else if (major == 0x0B) {
        if (device == 0x5062) {
            if (minor > 0x0F) {
                CLogger::Print("VD56G0: UNRECOGNIZED SERREL VERSION! %04x", word);
                return false;
            }
            r = eG2;
        } else if (device == 0x5061) {
            // This device is accepted only with a high minor nibble of A, whereas 0x5060 below
            // takes any minor: 0x0B0F is eB0 and 0x0B10 is eB2.
            if (word < 0x0BA0 || word > 0x0BAF) {
                CLogger::Print("VD56G0: UNRECOGNIZED DORVEL VERSION! %04x\n", word);
                return false;
            }
            r = eBA;
        } else {
            r = minor > 0x0F ? eB2 : eB0;
        }
    } else {
        CLogger::Print("VD56G0: UNRECOGNIZED SENSOR VERSION! %02x%02x\n", major, minor);
        return false;
    }
    // Written only on success, so a caller's variable keeps its value when the identity is
    // rejected. Null is allowed for a caller that only wants the verdict.
    if (revision) *revision = r;
    return true;
}

CImageSensor* CImageSensorVD56G0::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                             const void* module, uint8_t, unsigned long channel) {
    // A module record may name the sensor it belongs to. A different id ends the probe before the
    // rails or the bus are touched, while an id of 0, or no record, lets the identity read decide.
    if (module) {
        const uint32_t id = moduleWord(module);
        if (id != 0 && id != kId) return nullptr;
    }
    if (!bus) return nullptr;
    ProbeRails<CImageSensorVD56G0> rails(channel);
    ISP_delay(nullptr, scaledMs(1300000));
    uint8_t id[4] = {};
    const uint8_t sub[2] = {kIdentity >> 8, kIdentity & 0xFF};
    if (bus->Read(kAddress, sub, 2, id, 4, kSMBDefaultTimeout) != 0) {
        // Adding 2^32 - 1 takes one off a 32-bit count, so a probe that finds nobody at the
        // address does not leave its failed read in the bus statistics. The test for a positive
        // count keeps it from wrapping below zero.
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        rails.Down();
        return nullptr;
    }
    eRevision revision = eB0;
    if (!RevisionOf(id, &revision)) {
        rails.Down();
        return nullptr;
    }
    const uint16_t word = static_cast<uint16_t>(id[2] << 8 | id[3]);
    // The two arms create different classes, so the first is cast to the base pointer to give the
    // conditional expression one type.
    CImageSensor* s = revision == eG2
                          ? static_cast<CImageSensor*>(new CImageSensorVD56G2(name, parent, bus, module, channel, word))
                          : new CImageSensorVD56G0(name, parent, bus, module, channel, revision, word);
    s->SetVirtualChannel(channel);
    // The sensor receives the same rail record the probe used, so later power sequences can work
    // on the same lines.
    s->PowerRailUpdate(&rails.rail);
    return s;
}

CImageSensor* CImageSensorVD56G0::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorVD56G0>(bus, name, parent, channel);
}

// ---- construction

CImageSensorVD56G0::CImageSensorVD56G0(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       unsigned long channel, eRevision revision, uint16_t revisionWord)
    : CImageSensor(name, parent, nullptr, bus, kAddress, module, false),
      mRevision(revision),
      mRevisionWord(revisionWord),
      mChipStatus(0),
      mStreaming(false),
      mBooted(false),
      mAuthStreaming(false),
      mSensorKeyRead(false),
      mLineTime(0),
      mFrameTime(0),
      mPendingExposure(0),
      mCoarse(0),
      mStreamMode(3),
      mMisc(0),
      mClockEntry(0),
      mDebugMask(0),
      mBootCount(0),
      mSensorKey{},
      mNvmRevision(0),
      mKcv{},
      mBlocks{},
      mHostBuffer(nullptr),
      mHostTotal(0),
      mNvm(new uint8_t[kNvmBytes]()),
      mNvmLoaded(false),
      mNvmExternal(false),
      mPdpPreset(nullptr) {
    // Every line reads as kNoLine from here, so a power sequence run before PowerRailUpdate
    // switches nothing.
    memset(&mRails, 0xFF, sizeof mRails);
    ruzMutexInit(&mBootLock);
    // The host's module data: its payload's length at byte 32 of the
    // record, the payload behind the 36-byte header, at most the NVM's size.
    if (module) {
        uint32_t length = 0;
        // The record must really hold 36 bytes plus the copied part of the payload, as nothing
        // here can check its size. A shorter payload leaves the rest of mNvm zero, and a length of
        // 0 leaves mNvmExternal false.
        memcpy(&length, static_cast<const uint8_t*>(module) + 32, sizeof length);
        if (length) memcpy(mNvm, static_cast<const uint8_t*>(module) + 36, length < kNvmBytes ? length : kNvmBytes);
        mNvmExternal = length != 0;
    }
    ConfigTableSet(kConfigs, kModes, 0);
    mVirtualChannel = channel;
    // -1 means no mode chosen: StreamingStart refuses, and ExposureTimeUpdate parks its value
    // instead of converting it.
    mCurrentConfig = -1;
    mPixelClock = kPixelClock;
    LineLengthSet(kLineLength);
    FrameLengthSet(kFrameLength);
    // Microseconds per line: clocks per line times 1,000,000 over the pixel clock.
    mLineTime = static_cast<float>(kLineLength) * 1e6f / static_cast<float>(kPixelClock);
    UpdateFrameTime();
    MipiFreqConfigCountSet(kClockEntries);
    mPixFreqCount = 1;
    mTestPatterns = kPatterns;
    // Only these two revisions own a preset. For the others the pointer stays null, which the
    // destructor's delete accepts.
    if (revision == eB2 || revision == eBA) mPdpPreset = new PDAF::ISP::PDP();
    if (revision == eA0 || revision == eA4) {
        mChipStatus = revision == eA0 ? 0xA000 : 0xA400;
        CLogger::Print("VD56G0 chip status: %04x\n", mChipStatus);
    } else if (revision == eBA) {
        CLogger::Print("Dorvel %04x\n", mRevisionWord);
    }
    CLogger::Print("VD56G0 %s driver on channel %lu\n", kRevisionNames[revision], channel);
}

CImageSensorVD56G0::~CImageSensorVD56G0() {
    delete[] mHostBuffer;
    delete[] mNvm;
    delete mPdpPreset;
}

// ---- reset, standby, streaming

uint32_t CImageSensorVD56G0::Reset() {
    // Changes the driver's state only and sends nothing to the part. With mBooted and the mode
    // cleared, ConfigSet has to run again before streaming can start.
    mHostKeys.keyPresent = false;
    mStreaming = false;
    mBooted = false;
    mCurrentConfig = -1;
    return 0;
}

uint32_t CImageSensorVD56G0::StartCommand() {
    // Mode 2 takes the secure path only once mAuthStreaming is set; otherwise it starts with the
    // plain command like the other modes. Standby(false) resumes through here too, so it makes the
    // same choice.
    if (mCurrentConfig == 2 && mAuthStreaming) return SecureStreamingStart();
    CLogger::Print("VD56G0 %c streaming on @%llu\n", 'N', IspTimeCodeGet() / 6);
    return mBus ? mBus->Write(mAddress, kStreamCmd, kStreamStart, kSMBDefaultTimeout) : 1;
}

uint32_t CImageSensorVD56G0::StreamingStart() {
    if (!mBooted || mCurrentConfig < 0) return 1;
    // Set before the exposure is replayed, because ExposureUpdate writes to the part only while
    // mStreaming is true. A failed start command takes it back below.
    mStreaming = true;
    if (mPendingExposure) {
        // The pending value is cleared before the call, so it is applied once and a later start
        // does not repeat it.
        const uint32_t us = mPendingExposure;
        mPendingExposure = 0;
        ExposureTimeUpdate(us);
    }
    // Sends an exposure that was set while stopped and so far only held in mCoarse. Zero can mean
    // "none set" because LinesOf never returns less than 1.
    if (mCoarse) WriteWord(kCoarse, mCoarse);
    WriteByte(kStreamMode, mStreamMode);
    const uint32_t r = StartCommand();
    if (r) mStreaming = false;
    return r;
}

uint32_t CImageSensorVD56G0::Standby(bool on) {
    if (on) {
        // Standby leaves mStreaming set, and that is what lets Standby(false) resume. Only a
        // stream begun by StreamingStart can be paused or resumed.
        if (!mStreaming) return 1;
        CLogger::Print("VD56G0 streaming off @%llu\n", IspTimeCodeGet() / 6);
        return mBus ? mBus->Write(mAddress, kStreamCmd, kStreamStop, kSMBDefaultTimeout) : 1;
    }
    if (!mStreaming || mCurrentConfig < 0) return 1;
    return StartCommand();
}

uint32_t CImageSensorVD56G0::StreamingStop() {
    // Has to come before mStreaming is cleared, or Standby would return early and the stop command
    // would not be sent.
    Standby(true);
    mStreaming = false;
    // The exposure does not survive a stop: unless a new one is set, the next start leaves the
    // coarse register alone.
    mCoarse = 0;
    SetSyncMode(0);
    return 0;
}

// ---- modes

void CImageSensorVD56G0::SensorConfigUpdate(const sSensorRegister* list, uint32_t count) {
    sendSensorConfig(count, list);
    // The wait grows with the stream's length: 400 entries settle for 10 ms.
    ISP_delay(nullptr, scaledMs(uint64_t{count} * 25000));
}

void CImageSensorVD56G0::UpdateClockConfig() {
    // An entry outside the table falls back to entry 0 rather than reading past the end.
    const sClock& c = kClocks[mClockEntry >= 0 && mClockEntry < static_cast<int32_t>(kClockEntries) ? mClockEntry : 0];
    const sSensorRegister stream[4] = {{0x0304, c.r0304}, {0x0305, c.r0305}, {0x0306, 0x00}, {0x0307, 0x01}};
    SensorConfigUpdate(stream, 4);
}

void CImageSensorVD56G0::ApplyMiscSettings(uint32_t index) {
    // Both values are only queued, so the caller has to follow with Commit. Sync mode 2 forces bit
    // 0 of kMiscReg without changing mMisc, so the bit goes away again with the mode.
    Queue(kMiscInit, index == 1 ? 0x08 : 0x0A, 1);
    Queue(kMiscReg, mSyncMode == 2 ? (mMisc | 1u) : mMisc, 1);
}

namespace vd56g0 {
// The init streams of the revisions (vd56g0_blocks.cpp).
extern const sSensorRegister kB0Mode[], kB2Mode[], kBAMode[], kA0Clock[], kA4Clock[];
extern const uint32_t kB0ModeCount, kB2ModeCount, kBAModeCount, kA0ClockCount, kA4ClockCount;
}  // namespace vd56g0

uint32_t CImageSensorVD56G0::InitSettingsSet(uint32_t index) {
    using namespace vd56g0;
    // index is the stream index from the mode's record, not the mode number, so modes 0 and 1 both
    // arrive as 0. The clock entry is written after the revision's stream, so a choice made
    // earlier with MipiFreqConfigSet has the last word on its registers.
    switch (mRevision) {
        case eA0:
        case eA4:
            // The firmware streams are the maker's: only the clock stream
            // and the mode's own settings go out here.
            SensorConfigUpdate(mRevision == eA0 ? kA0Clock : kA4Clock,
                               mRevision == eA0 ? kA0ClockCount : kA4ClockCount);
            UpdateClockConfig();
            if (index != 2) WriteByte(0x0131, 0x0A);
            ApplyMiscSettings(index);
            Commit(eCommitOther, false);
            return 0;
        case eB0: {
            const sSensorRegister pre[2] = {{0x3DAF, 0x02}, {0x3DB0, 0x22}};
            SensorConfigUpdate(pre, 2);
            SensorConfigUpdate(kB0Mode, kB0ModeCount);
            UpdateClockConfig();
            if (index != 2) WriteByte(0x0131, 0x0A);
            ApplyMiscSettings(index);
            Commit(eCommitOther, false);
            return 0;
        }
        case eB2:
        case eBA:
            SensorConfigUpdate(mRevision == eB2 ? kB2Mode : kBAMode, mRevision == eB2 ? kB2ModeCount : kBAModeCount);
            UpdateClockConfig();
            if (index != 2) WriteByte(0x0131, 0x0A);
            // Here sync modes 2 and 3 both set bit 0, and in other modes kMiscReg is not written
            // at all, unlike the revisions above, which write it every time.
            if (mSyncMode == 2 || mSyncMode == 3) {
                Queue(kMiscReg, mMisc | 1u, 1);
                Commit(eCommitOther, false);
            }
            return 0;
        case eG2: return 1;  // the VD56G2's own driver
    }
    return 0;
}

uint32_t CImageSensorVD56G0::ConfigUpdate(int16_t index) {
    if (index < 0 || index >= static_cast<int16_t>(kModes)) return 1;
    const sCImageSensorConfig& c = kConfigs[index].config;
    mCurrentConfig = index;
    // The record's minIntegration field serves as the line length in clocks. It and the pixel
    // clock must be in place before mLineTime is worked out from them. This method only updates
    // the driver's figures and writes nothing to the part.
    LineLengthSet(c.minIntegration);
    mPixelClock = c.pixelClock;
    FrameLengthSet(c.frameLength);
    mLineTime = static_cast<float>(mLineLength) * 1e6f / static_cast<float>(mPixelClock);
    UpdateFrameTime();
    return 0;
}

uint32_t CImageSensorVD56G0::ConfigSet(int16_t index) {
    if (index < 0 || index >= static_cast<int16_t>(kModes)) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("drivers/SENSOR/VD56G0/CImageSensorVD56G0", "%s: no mode %d\n", Name(), static_cast<int>(index));
        return 1;
    }
    ConfigUpdate(index);
    if (mBus && mBus->GenerationHook()) {
        mBooted = true;  // the placeholder controller: nothing to boot
    } else {
        // Mode 2 boots with no flags, the others with kBootNoHostKey. The outcome is read from
        // mBooted, not from a return value.
        BootSequence(index == 2 ? 0 : kBootNoHostKey);
        if (!mBooted) return 1;
    }
    const sCImageSensorConfig& c = kConfigs[index].config;
    InitSettingsSet(c.index);
    // Mode 1 shares mode 0's stream (its 1972 lines): the part takes the
    // mode's own length before its first frame.
    if (c.frameLength != kFrameLength) WriteWord(kFrameLengthReg, static_cast<uint16_t>(c.frameLength));
    OutputSizeSet(static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height));
    return 0;
}

uint32_t CImageSensorVD56G0::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    if (index < 0 || index >= static_cast<int16_t>(kModes) || !config) return 1;
    *config = kConfigs[index].config;
    return 0;
}

uint32_t CImageSensorVD56G0::ImageDataRegionGet(int32_t index, sSensorRect* region) const {
    const int32_t i = index < 0 ? mCurrentConfig : index;
    if (i != 2 || !region) return CImageSensor::ImageDataRegionGet(index, region);
    const sCImageSensorConfig& c = kConfigs[2].config;
    *region = {0, 2, c.width, c.height - 3u};
    return 0;
}

// ---- frame timing and exposure

uint32_t CImageSensorVD56G0::FrameRateSet(uint32_t fps256) {
    const sCImageSensorConfig* c = ConfigAt(mCurrentConfig);
    if (mCurrentConfig < 0 || !c) return 0;
    // Rates are in 1/256 frames a second and are clamped to the mode's range; the clamped rate is
    // returned, or 0 when no mode is set.
    if (fps256 < c->minFrameRate) fps256 = c->minFrameRate;
    if (fps256 > c->maxFrameRate) fps256 = c->maxFrameRate;
    // Frame length is pixel clock times 256 over rate times line length, rounded down. 162 MHz
    // times 256 is about 41.5 billion, hence the 64-bit arithmetic.
    FrameLengthSet(static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / (uint64_t{fps256} * mLineLength)));
    // Unlike TotalVSizeSet, this method issues no Commit after queuing the length.
    Queue(kFrameLengthReg, mFrameLength & 0xFFFF, 2);
    UpdateFrameTime();
    return fps256;
}

uint32_t CImageSensorVD56G0::TotalVSizeSet(uint32_t frameLength) {
    if (frameLength == mFrameLength) return 0;
    Queue(kFrameLengthReg, frameLength & 0xFFFF, 2);
    const uint32_t err = Commit(eCommitFrameLength, true);
    if (err) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("drivers/SENSOR/VD56G0/CImageSensorVD56G0", "Frame VSize update FAILED.\n");
        return err;
    }
    // Adopted only after the commit succeeds. If it were stored earlier, a retry with the same
    // length after a failure would be dropped by the equality test at the top.
    FrameLengthSet(frameLength);
    UpdateFrameTime();
    return 0;
}

namespace {

uint32_t LinesOf(uint32_t clocks, uint32_t lineLength, uint32_t frameLength) {
    // Adding half a line rounds to the nearest: with 1000 clocks a line, 2499 clocks give 2 lines
    // and 2500 give 3. A line length of 0 gives 0 instead of dividing by it.
    uint32_t lines = lineLength ? static_cast<uint16_t>((clocks + lineLength / 2) / lineLength) : 0;
    // The exposure must end kExposureMargin lines before the frame does. The frame length is a
    // parameter so that ExposureWithTotalVUpdate can apply the cap of the frame it is about to
    // set.
    const uint32_t cap =
        frameLength > CImageSensorVD56G0::kExposureMargin ? frameLength - CImageSensorVD56G0::kExposureMargin : 0;
    if (lines > cap) lines = cap;
    // At least one line, even for zero clocks, which keeps 0 free to mean "no exposure set" in
    // mCoarse.
    return lines ? lines : 1;
}

}  // namespace

uint32_t CImageSensorVD56G0::ExposureTimeUpdate(uint32_t microseconds) {
    if (mCurrentConfig < 0) {
        // Kept in microseconds until StreamingStart, when the chosen mode's pixel clock and line
        // length apply. A second call replaces the first.
        mPendingExposure = microseconds;
        return 0;
    }
    // 10,000 microseconds at 162 MHz are 1,620,000 clocks; the product before the division needs
    // 64 bits.
    return ExposureUpdate(static_cast<uint32_t>(uint64_t{microseconds} * mPixelClock / 1000000));
}

uint32_t CImageSensorVD56G0::ExposureUpdate(uint32_t clocks) {
    mCoarse = static_cast<uint16_t>(LinesOf(clocks, mLineLength, mFrameLength));
    // While stopped, the value only waits in mCoarse for StreamingStart to write it.
    if (!mStreaming) return 0;
    Queue(kCoarse, mCoarse, 2);
    return Commit(eCommitExposure, true);
}

uint32_t CImageSensorVD56G0::ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) {
    // Capped by the new frame length, not mFrameLength, so a longer frame allows a longer exposure
    // in the same call. Both registers share one Commit, so they are sent as one change.
    mCoarse = static_cast<uint16_t>(LinesOf(clocks, mLineLength, frameLength));
    if (mStreaming) Queue(kCoarse, mCoarse, 2);
    Queue(kFrameLengthReg, frameLength & 0xFFFF, 2);
    const uint32_t err = Commit(eCommitExposureAndLength, true);
    if (err) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("drivers/SENSOR/VD56G0/CImageSensorVD56G0", "Frame VSize update FAILED.\n");
        return err;
    }
    FrameLengthSet(frameLength);
    UpdateFrameTime();
    return 0;
}

uint32_t CImageSensorVD56G0::SensorShutterValueQuery(uint32_t clocks) const {
    uint32_t lines = mLineLength ? static_cast<uint16_t>((clocks + mLineLength / 2) / mLineLength) : 0;
    const uint32_t cap = mFrameLength > kExposureMargin ? mFrameLength - kExposureMargin : 0;
    if (lines > cap) lines = cap;
    // After the same rounding and cap as LinesOf, the count is made even with a floor of 2: 7
    // lines become 6, and 0 to 3 become 2. The answer is in clocks, and nothing is written.
    if (lines < 3) lines = 2;
    lines &= ~1u;
    return lines * mLineLength;
}

// ---- gains

uint32_t CImageSensorVD56G0::GainCode(uint32_t gain) {
    if (gain < kUnity) return 0;
    // Gain is in 1/256 steps and the code is 32 * (1 - 256 / gain), rounded down: 512 (2x) gives
    // 16 and 1024 (4x) gives 24. The result stays below 32 however large the gain.
    const double code = 32.0 * (1.0 - 256.0 / static_cast<double>(gain));
    return code > 0 ? static_cast<uint32_t>(code) : 0;
}

uint32_t CImageSensorVD56G0::AnalogGainUpdate(uint32_t gain) {
    const uint32_t code = GainCode(gain);
    // On these two revisions 0x3514 follows the gain: 60 below code 24, that is below 4x, and 28
    // from there on. It is queued with the gain so that one Commit carries both.
    if (mRevision == eA0 || mRevision == eA4) Queue(0x3514, code < 24 ? 60 : 28, 1);
    Queue(kAnalogGain, code & 0xFF, 1);
    return Commit(eCommitGain, true);
}

uint32_t CImageSensorVD56G0::DigitalGainUpdate(uint32_t gain) {
    Queue(kDigitalGain, gain & 0xFFFF, 2);
    return Commit(eCommitDigitalGain, true);
}

// ---- test patterns, clocks, temperature

void CImageSensorVD56G0::TestPatternSet(uint32_t pattern, bool on) {
    // These revisions have a plain on/off switch here and ignore the pattern number.
    if (mRevision == eA0 || mRevision == eA4) {
        Queue(kTestPattern, on ? 1 : 0, 1);
        Commit(eCommitOther, false);
        return;
    }
    // The range matters only when switching on, as switching off does not use the number.
    if (on && pattern >= kPatterns) return;
    if (on) {
        // The 0x01 above the code is the same "on" that the single-byte writes use: pattern 2 has
        // code 0x10 and goes out as 0x0110.
        Queue(kTestPattern, 0x0100u | kPatternCodes[pattern], 2);
    } else if (mStreaming) {
        Queue(kTestPattern, 0, 1);
    } else {
        Commit(eCommitOther, false);
        return;
    }
    // All four bits of 0xB2000000 must be set in the chip status for the second register to be
    // written.
    if ((mChipStatus & 0xB2000000u) == 0xB2000000u) Queue(kTestPatternB2, on ? 1 : 0, 1);
    Commit(eCommitOther, false);
}

uint32_t CImageSensorVD56G0::ClockFrequency(uint32_t index) { return index < kClockEntries ? kClocks[index].hz : 0; }

uint32_t CImageSensorVD56G0::MipiFreqConfigSet(uint32_t index) {
    if (index >= kClockEntries) return 1;
    mMipiCurrent = index;
    mClockEntry = static_cast<int32_t>(index);
    // While stopped, the entry is only remembered, and goes out with the next InitSettingsSet.
    if (mStreaming) UpdateClockConfig();
    return 0;
}

uint32_t CImageSensorVD56G0::MipiFreqGet() const { return ClockFrequency(mMipiCurrent); }

uint32_t CImageSensorVD56G0::ChargePumpFreqGet() const { return mChargePump < kChargePumps ? kPumpHz[mChargePump] : 0; }

uint32_t CImageSensorVD56G0::ChargePumpFreqConfigSet(uint16_t index) {
    if (index >= kChargePumps) return 1;
    if (mStreaming) {
        // Multiplying by 257 repeats the byte in both halves of the word: 0x0C becomes 0x0C0C.
        Queue(kChargePump, kPumpValue[index] * 257u, 2);
        Commit(eCommitOther, false);
    }
    mChargePump = index;
    return 0;
}

float CImageSensorVD56G0::SensorTemperatureReadTrigger() {
    // A part that is not streaming needs a measurement started before the read.
    if (!mStreaming) WriteByte(kTempStart, 2);
    uint8_t t[2] = {};
    const uint8_t sub[2] = {kTemperature >> 8, kTemperature & 0xFF};
    const bool a = mRevision == eA0 || mRevision == eA4;
    // A failed read returns the last stored temperature, so the caller cannot tell it from a fresh
    // one.
    if (!mBus || mBus->Read(mAddress, sub, 2, t, 2, a ? kSMBDefaultTimeout : 5) != 0) return mTemperature;
    if (a) {
        mTemperature = static_cast<float>(t[0] << 8 | t[1]) * 0.5f;
    } else {
        // The reading is a 10-bit signed count of half degrees, with its sign in bit 1 of the
        // first byte; filling the bits above extends it to 16. Bytes 03 F6 become FF F6, or -10,
        // which is -5.0, while 00 32 is 50, or 25.0.
        if (t[0] & 2) t[0] |= 0xFC;
        mTemperature = static_cast<float>(static_cast<int16_t>(t[0] << 8 | t[1])) * 0.5f;
    }
    return mTemperature;
}

uint32_t CImageSensorVD56G0::GetFrameCount() {
    uint8_t b[2] = {};
    // A failed read also gives 0, which looks the same as a count of zero.
    if (ReadBytes(kFrameCounter, b, 2)) return 0;
    return static_cast<uint32_t>(b[0] << 8 | b[1]);
}

// ---- information and checks

uint32_t CImageSensorVD56G0::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    // The caller's buffer must hold at least 196 bytes. The last word ends 32 bytes plus the size
    // of sCImageSensorModuleInfo into it, so that structure may not grow beyond 164 bytes.
    memset(p, 0, 196);
    // The fixed words (the kind word 0), the module record, then the
    // closing pair and the last word 1, the module's projector.
    const uint32_t head[4] = {kAddress, mRevision == eA0 || mRevision == eA4 ? 400000u : 1000000u, kPatterns, 0};
    memcpy(p, head, sizeof head);
    const uint16_t limit = 2048;
    memcpy(p + 16, &limit, 2);
    const uint32_t frame = 200000;
    memcpy(p + 20, &frame, 4);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t pair[2] = {0xFFFF, 0x02CC};
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), pair, sizeof pair);
    const uint32_t projector = 1;
    memcpy(p + 28 + sizeof(sCImageSensorModuleInfo), &projector, sizeof projector);
    return 0;
}

uint32_t CImageSensorVD56G0::ValidateConfig() {
    uint8_t b[2] = {};
    ReadBytes(kFrameLengthReg, b, 2);
    const uint32_t length = static_cast<uint32_t>(b[0] << 8 | b[1]);
    // Compares the part's registers with what the driver believes it set, returning 1 for the
    // frame length and 2 for the exposure. It is meaningful while streaming: an exposure set while
    // stopped changes mCoarse but not the register, and StreamingStop zeroes mCoarse without
    // writing it.
    if (length != mFrameLength) {
        CLogger::Print("VD56G0 ValidateConfig - Failed frame rate validation! (Expected:%x Actual:%x)\n", mFrameLength,
                       length);
        return 1;
    }
    ReadBytes(kCoarse, b, 2);
    const uint32_t coarse = static_cast<uint32_t>(b[0] << 8 | b[1]);
    if (coarse != mCoarse) {
        CLogger::Print("VD56G0 ValidateConfig - Failed exposure validation! (Expected:%x Actual:%x)\n", mCoarse,
                       coarse);
        return 2;
    }
    return 0;
}
