/*
 * Drives a time-of-flight sensor over SMBus, from probing and power through modes and streaming to
 * its spot banks and OTP. IsAttached raises the rails, checks the identity and builds the object;
 * ConfigSet then picks a row of kConfigs, whose index field selects the streams InitSettingsSet
 * sends, and StreamingStart takes the part out of standby. Bank writes go through a cache shared
 * by the whole process, so that only changed words cross the bus. Power-on and ConfigSet drop the
 * cache's state, after which the next TofBankConfigSet sends its image in full.
 */
#include "camera/hardware/sensors/imx590/image_sensor_imx590.h"

#include <stddef.h>
#include <string.h>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

// A rail line with this index isn't wired: the power sequences skip it together with its pause.
// The constructor's 0xFF fill makes each line of mRails read this way until a rail record arrives.
constexpr uint16_t kNoLine = 0xFFFF;
constexpr uint16_t kIdentity = 0x0000, kRevisionReg = 0x0008, kStandbyReg = 0x0022, kSyncReg = 0x0076,
                   kTempEnable = 0x0108, kTempCode = 0x010C, kVtPll = 0x0122, kStop200 = 0x0200, kStop210 = 0x0210,
                   kTbcBusy = 0x01E4, kTbcError = 0x01E6, kFrameTrigger = 0x01F8, kBankCommand = 0x01FC,
                   kBankBase = 0x0300, kOutputEnable = 0x4004, kStandbyCompanion = 0x5EC3, kVbdSpots = 0x0050,
                   kVbdSpot0X = 0x4121, kVbdSpot1X = 0x4124, kDnlStart = 0x4005, kTbcCode = 0x01E7,
                   kLinkFrequency = 0x0228;
// The link-frequency table: its one entry, 2.7 GHz in 200 kHz units.
constexpr uint16_t kAlpdpFrequency = 13500;
// A bank command is one 32-bit word with the operation in its top byte. A start carries the target
// from bit 16 up and the source in the low bits, so opening bank 2 as a copy of bank 1 is
// 0x01020001. An end carries a CRC in its low 16 bits, or bit 16 set for none.
constexpr uint32_t kCmdStart = 1u << 24, kCmdEnd = 2u << 24, kCmdShift = 3u << 24, kNoChecksum = 1u << 16;
constexpr uint32_t kNoFirstWord = 0x10000;
// Bank image bytes: the offset words, the code MiscOutputParamGet reads,
// the reference spots.
constexpr uint16_t kOffsetA = 0x638, kOffsetB = 0x63C, kBankCode = 0x641, kOffsetC = 0x644, kRefSpots = 0x1B2;
const char* const kSource = "drivers/SENSOR/IMX590/CImageSensorIMX590";
const char* const kRevisionNames[] = {"ES1", "ES2", "ES2.1", "ES3"};
constexpr uint8_t kTempBreaks[22] = {0,   12,  24,  37,  48,  61,  72,  85,  98,  109, 122,
                                     134, 146, 158, 171, 182, 195, 206, 219, 231, 243, 255};

// The bank caches are single instances: one IMX590 in the system.
uint8_t gBankCache[CImageSensorIMX590::kBanks][CImageSensorIMX590::kBankBytes];
// Turns true only at the end of a finished bank transfer. Power-on, InitCache and a failed write
// clear it, and the next TofBankConfigSet then treats the bank's contents as unknown.
bool gBankSet[CImageSensorIMX590::kBanks];

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

uint32_t moduleWord(const void* module) {
    uint32_t v = 0;
    memcpy(&v, module, sizeof v);
    return v;
}

constexpr sCImageSensorConfig Row(uint16_t width, uint16_t height, uint32_t lineLength, uint32_t frameLength,
                                  uint32_t pixelClock, uint32_t init) {
    sCImageSensorConfig c{};
    c.sensorId = 0x3650;
    c.width = width;
    c.height = height;
    c.scale = 0x100;
    c.maxFrameRate = CImageSensorIMX590::kMaxRate;
    c.minFrameRate = 0;
    c.minIntegration = lineLength;
    c.frameLength = frameLength;
    c.pixelClock = pixelClock;
    c.index = init;
    c.pixelFormat = 16;
    c.mode = 0x12;
    return c;
}
// The slow clock is 2348 * 3264 and the fast one twice that. The line length doubles along with
// the clock, so 2348 * 1e6 / 7663872 and 4696 * 1e6 / 15327744 give the same line time, about
// 306.4.
constexpr uint32_t kSlow = 7663872, kFast = 15327744;
// The position is the mode number ConfigSet takes; the last Row argument is the init index
// InitSettingsSet takes. They agree except at mode 13, which shares mode 12's streams and differs
// from it only in width and height.
const sSensorConfigEntry kConfigs[CImageSensorIMX590::kModes] = {
    {Row(256, 256, 2348, 3264, kSlow, 0), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 4696, 6528, kFast, 1), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 2348, 3264, kSlow, 2), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 4696, 6528, kFast, 3), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 4696, 6528, kFast, 4), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 4696, 6528, kFast, 5), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 4696, 6528, kFast, 6), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 4696, 6528, kFast, 7), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 4696, 6528, kFast, 8), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 4696, 6528, kFast, 9), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 4696, 6528, kFast, 10), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 4696, 6528, kFast, 11), nullptr, 0, "IMX590_Configs"},
    {Row(512, 256, 4696, 6528, kFast, 12), nullptr, 0, "IMX590_Configs"},
    {Row(1728, 76, 4696, 6528, kFast, 12), nullptr, 0, "IMX590_Configs"},
    {Row(256, 256, 4696, 6528, kFast, 14), nullptr, 0, "IMX590_Configs"},
};

}  // namespace

void Imx590SequenceCacheReset();     // imx590_sequencer.cpp
void Imx590GlobalCacheInvalidate();  // imx590_config.cpp
uint8_t Imx590GlobalByte(uint32_t at);

namespace imx590 {
// The init streams (imx590_settings.cpp).
extern const sSensorRegister* const kCommonStartList;
extern const sSensorRegister* const kDefaultBankList;
extern const sSensorRegister kLink[], kLinkAuxLess[], kShortStart[], kCommonRun[];
extern const uint32_t kCommonStartCount, kLinkCount, kShortStartCount, kCommonRunCount, kDefaultBankCount;
extern const sSensorStream kAltStart, kBankImage, kAltBankImage, kPattern5, kIndex1Tail, kRevisionEs2, kRevisionEs3,
    kEs3;
}  // namespace imx590

// ---- power

void CImageSensorIMX590::PowerOnSequence(const sPowerRailInfo& r) {
    const struct {
        uint16_t l;
        uint32_t ms;
    } steps[] = {{r.line11, 10}, {r.line3, 2},   {r.line4, 2}, {r.line8, 2},
                 {r.line5, 2},   {r.line10, 21}, {r.line1, 2}, {r.line2, 0}};
    for (const auto& s : steps) {
        if (s.l == kNoLine) continue;
        line(s.l, true);
        if (s.ms) ZIV_scheduler_pause(s.ms * 1000);
    }
    ZIV_scheduler_pause(6000);
    // What the driver remembers belongs to the previous power cycle. Without these resets, a bank
    // image equal to the old cache would be taken as already loaded and never sent.
    Imx590GlobalCacheInvalidate();
    Imx590SequenceCacheReset();
    memset(gBankSet, 0, sizeof gBankSet);
}

void CImageSensorIMX590::PowerOffSequence(const sPowerRailInfo& r) {
    // Not the plain reverse of the power-on order: line10 falls first, and line5 gets 15 ms before
    // line8 follows. line11, the first up, is the last down.
    const struct {
        uint16_t l;
        uint32_t ms;
    } steps[] = {{r.line10, 6}, {r.line2, 1}, {r.line1, 1}, {r.line4, 0},
                 {r.line5, 15}, {r.line8, 0}, {r.line3, 0}, {r.line11, 0}};
    for (const auto& s : steps) {
        if (s.l == kNoLine) continue;
        line(s.l, false);
        if (s.ms) ZIV_scheduler_pause(s.ms * 1000);
    }
    ZIV_scheduler_pause(1000);
}

void CImageSensorIMX590::PowerOn() {
    PowerOnSequence(mRails);
    mStreaming = false;
    mPowered = true;
}

void CImageSensorIMX590::PowerOff() {
    if (!mPowered) return;
    PowerOffSequence(mRails);
    mPowered = false;
}

void CImageSensorIMX590::PowerRailUpdate(const sPowerRailInfo* rail) {
    CImageSensor::PowerRailUpdate(rail);
    if (rail) mRails = *rail;
}

// ---- probe and construction

CImageSensorIMX590* CImageSensorIMX590::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    // A module record naming another sensor ends the probe before any rail is raised. An id of 0
    // names none and lets it go on, as a null module does.
    if (module) {
        const uint32_t id = moduleWord(module);
        if (id != 0 && id != kId) return nullptr;
    }
    if (!bus) return nullptr;
    ProbeRails<CImageSensorIMX590> rails(channel);
    ISP_delay(nullptr, 1);
    uint8_t id[2] = {};
    const uint8_t sub[2] = {kIdentity >> 8, kIdentity & 0xFF};
    if (bus->Read(kAddress, sub, 2, id, 2, kSMBDefaultTimeout) != 0) {
        // An absent part is an ordinary outcome of a probe, so the error is taken back from the
        // bus's count. The cast of -1 makes the unsigned addition wrap to a subtraction of one,
        // and the test above zero keeps the count from wrapping below it.
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        rails.Down();
        return nullptr;
    }
    const uint16_t did = static_cast<uint16_t>(id[0] << 8 | id[1]);
    if (did != 0x0590 && did != 0x0592) {
        CLogger::Print("IMX590: UNRECOGNIZED DID %04x\n", did);
        rails.Down();  // a refused probe leaves no rail raised
        return nullptr;
    }
    CLogger::Print("IMX590: DID %04x\n", did);
    auto* s = new CImageSensorIMX590(name, parent, bus, module, channel);
    s->SetVirtualChannel(channel);
    // Without this the object would keep the constructor's unwired lines, and PowerOff would lower
    // nothing.
    s->PowerRailUpdate(&rails.rail);
    // The probe raised the rails and the part answered: it is on. Left
    // clear, every frame trigger would be refused while it streams, and in
    // its own sync no frame would ever come to start the resume.
    s->mPowered = true;
    if (CSystemConfigurator::instance)
        CSystemConfigurator::instance->IspConfigCameraIFPSet(static_cast<uint32_t>(channel), true);
    return s;
}

CImageSensor* CImageSensorIMX590::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorIMX590>(bus, name, parent, channel);
}

CImageSensorIMX590::CImageSensorIMX590(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       unsigned long channel)
    : CTOFSensor(name, parent, nullptr, bus, kAddress, module, false),
      mPowered(false),
      mStreaming(false),
      mRevision(0),
      mVtPllMultiplier(0),
      mFrameDataSize(63088),
      mOutputWidth(256),
      mHsLevel(0),
      mFreqOverride(0),
      mFreqIndex(0),
      mFreqSet(true),
      mDnlBist(false),
      mDnlIndex(0),
      mVbdMean(0),
      mVbdCount(1),
      mLineTime(0),
      mNvm(new uint8_t[kNvmBytes]()) {
    memset(&mRails, 0xFF, sizeof mRails);
    ConfigTableSet(kConfigs, kModes, 0);
    mVirtualChannel = channel;
    mCurrentConfig = 0;
    LineLengthSet(640);
    FrameLengthSet(480);
    mPixelClock = kSlow;
    mSyncMode = 3;
    mTofValue = 9;
    StreamRecordSet();
    InitCache();
    GlobalCacheRead();
    uint8_t b[2] = {};
    // Remembered before ConfigSet sends any stream, since InitSettingsSet writes it back for init
    // indexes 4, 5 and 12. A failed read leaves 0, which skips that write.
    if (ReadBytes(kVtPll, b, 2) == 0) mVtPllMultiplier = static_cast<uint16_t>(b[0] << 8 | b[1]);
    mLineTime = static_cast<float>(mLineLength) * 1e6f / static_cast<float>(mPixelClock);
    uint8_t rev = 0;
    ReadBytes(kRevisionReg, &rev, 1);
    // The low three bits count from 1, so 3 gives mRevision 2, "ES2.1". A value outside 1 to 4
    // leaves mRevision at 0, and the part is then run as ES1.
    const uint32_t bits = rev & 7u;
    const char* revName = "--";
    if (bits >= 1 && bits <= 4) {
        mRevision = bits - 1;
        revName = kRevisionNames[mRevision];
    } else {
        CLogger::Print("IMX590: Unrecognized chip revision: %u\n", bits);
    }
    if (const sConnectivity* c = SensorConnectivity(channel)) mHsLevel = c->hsOutputVoltage;
    CLogger::Print("IMX590: %s %s %d %d %f %lld\n", revName, Name(), static_cast<int>(mLineLength),
                   static_cast<int>(mFrameLength), static_cast<double>(mLineTime), static_cast<long long>(mPixelClock));
}

CImageSensorIMX590::~CImageSensorIMX590() { delete[] mNvm; }

// No image stream: a frame is its side band (the first side-band stream),
// picked out of the link by its four stream ids.
void CImageSensorIMX590::StreamRecordSet() {
    // Static, because mStreamInfo keeps the pointer after this call returns.
    static sStreamIDSel kSelection[] = {{0, 8, 1}, {1, 9, 1}, {2, 10, 1}, {3, 11, 1}};
    mStreamInfo = {};
    sSensorDataTypeInfo& data = mStreamInfo.type[kFrameStream];
    data.enable = 1;
    data.size = mFrameDataSize;
    data.width = mOutputWidth;
    data.selection = kSelection;
    data.selectionCount = sizeof kSelection / sizeof kSelection[0];
    // The frame record follows the side band in the frame's buffer.
    mStreamInfo.metadataOffset = mFrameDataSize;
}

// ---- modes

uint32_t CImageSensorIMX590::InitIndexOf(uint32_t mode) { return mode < kModes ? kConfigs[mode].config.index : 0; }

bool CImageSensorIMX590::AuxLess() const {
    const sConnectivity* c = SensorConnectivity(mVirtualChannel);
    // The link is AUX-less either because the self-test is on, whatever the board says, or because
    // the board's AUX field is -2. With no connectivity record it counts as having AUX.
    return mDnlBist || (c && c->AUX == -2);
}

uint32_t CImageSensorIMX590::InitSettingsSet(uint32_t index) {
    using namespace imx590;
    // The link frequency: the override as it stands, else the table's.
    if (mFreqSet && mBus) {
        if (mFreqOverride) mBus->Write(mAddress, kLinkFrequency, mFreqOverride, kSMBDefaultTimeout);
        else WriteWord(kLinkFrequency, kAlpdpFrequency);
    }
    // Cleared before AuxLess is asked: left over from a self-test, it would pick the AUX-less link
    // for an ordinary mode.
    mDnlBist = false;
    const sSensorRegister* link = AuxLess() ? kLinkAuxLess : kLink;
    auto send = [this](const sSensorStream& s) { sendSensorConfig(s.count, s.list); };
    switch (index) {
        case 0:
        case 1:
        case 2:
        case 3:
            if (index == 3) send(kAltStart);
            else sendSensorConfig(kCommonStartCount, kCommonStartList);
            sendSensorConfig(kLinkCount, link);
            ZIV_scheduler_pause(2000);
            send(index == 3 ? kAltBankImage : kBankImage);
            if (index == 0) send(kPattern5);
            if (index == 1) send(kIndex1Tail);
            break;
        // Indexes 4, 5 and 12 send the same streams. Index 7 leaves out the revision streams and
        // the multiplier and ends with the BIST fields, though on ES3 it still gets kEs3.
        case 4:
        case 5:
        case 7:
        case 12:
            sendSensorConfig(kShortStartCount, kShortStart);
            if (index != 7) {
                // ES1 (and an unrecognised revision) has no revision stream.
                if (mRevision == 1 || mRevision == 2) send(kRevisionEs2);
                if (mRevision == 3) send(kRevisionEs3);
                // Put back after the start and revision streams, so that a value of theirs in this
                // register doesn't stand.
                if (mVtPllMultiplier) WriteWord(kVtPll, mVtPllMultiplier);
            }
            sendSensorConfig(kCommonRunCount, kCommonRun);
            if (mRevision == 3) send(kEs3);
            sendSensorConfig(kLinkCount, link);
            ZIV_scheduler_pause(2000);
            // One loaded bank is enough to hold the default banks back, as they could overwrite a
            // caller's spots. ConfigSet has just cleared the flags, so from there the defaults do
            // go out. Sending them sets no flag, and a later TofBankConfigSet still writes in
            // full.
            if (!gBankSet[0] && !gBankSet[1] && !gBankSet[2] && !gBankSet[3])
                sendSensorConfig(kDefaultBankCount, kDefaultBankList);
            if (index == 7) BistFieldsSend();
            break;
        case 6:
            mDnlMode = 1;
            DnlBistPrepare(index);
            break;
        case 8:
        case 9:
        case 10:
        case 11:
        case 14: DnlBistPrepare(index); break;
        default: break;
    }
    // The self-test's frames come without AUX whatever the board's link:
    // the driver's own choice, the board's record left as it is.
    const sConnectivity* c = SensorConnectivity(mVirtualChannel);
    if (mDnlBist && c && c->AUX != -2 && !mAuxLessLogged) {
        CLogger::Print("%s force to AUX_LESS in DNL BIST mode\n", Name());
        mAuxLessLogged = true;
    }
    if (!mDnlBist) mAuxLessLogged = false;
    return 0;
}

uint32_t CImageSensorIMX590::ConfigSet(int16_t index) {
    if (index < 0 || index >= static_cast<int16_t>(kModes)) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(kSource, "%s: no mode %d\n", Name(), static_cast<int>(index));
        return 1;
    }
    // Dropped first because the streams below can rewrite the sensor's banks, after which the
    // caches would describe contents that are gone.
    InitCache();
    GlobalCacheRead();
    const sCImageSensorConfig& c = kConfigs[index].config;
    InitSettingsSet(c.index);
    mCurrentConfig = index;
    LineLengthSet(c.minIntegration);
    mPixelClock = c.pixelClock;
    FrameLengthSet(c.frameLength);
    mLineTime = static_cast<float>(mLineLength) * 1e6f / static_cast<float>(mPixelClock);
    // Modes 12 and 13 are the wide ones, 512 x 256 and 1728 x 76, and carry a larger side band.
    // StreamRecordSet has to follow this line and the width, or the stream record and its metadata
    // offset would still be the previous mode's.
    mFrameDataSize = index == 12 || index == 13 ? 126208 : 63088;
    mOutputWidth = c.width;
    StreamRecordSet();
    CLogger::Print("CImageSensorIMX590::ConfigSet %ld %d %d %d\n", static_cast<long>(index), static_cast<int>(c.index),
                   static_cast<int>(mFrameDataSize), static_cast<int>(mOutputWidth));
    return 0;
}

uint32_t CImageSensorIMX590::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    if (index < 0 || index >= static_cast<int16_t>(kModes) || !config) return 1;
    *config = kConfigs[index].config;
    return 0;
}

// Clamps the request to the current mode's range and returns it; no register is written and
// nothing is stored. Without a current mode the request comes back unchanged.
uint32_t CImageSensorIMX590::FrameRateSet(uint32_t fps256) {
    const sCImageSensorConfig* c = ConfigAt(mCurrentConfig);
    if (!c) return fps256;
    if (fps256 < c->minFrameRate) fps256 = c->minFrameRate;
    if (fps256 > c->maxFrameRate) fps256 = c->maxFrameRate;
    return fps256;
}

// ---- streaming

// The VBD spot positions from the module NVM image: its bitmap and 16 spot
// bytes, at the places of the image's layout.
void CImageSensorIMX590::VbdSpotsWrite() {
    // Both early returns below leave the spot registers as they already stand, which is what the
    // log calls defaults.
    const uint8_t* e = mExternalNvm;
    if (!e) {
        CLogger::Print("VBD-SPX: NO NVM, using defaults...\n");
        return;
    }
    uint8_t bitmap[2], spots[16];
    // Byte 4 of the image picks the layout. Below 0x90 the 16 spots lie together at 0x164; from
    // 0x90 on they come in pieces of 4, 8 and 4 bytes, joined here in order.
    if (e[4] < 0x90) {
        memcpy(bitmap, e + 0x162, 2);
        memcpy(spots, e + 0x164, 16);
    } else {
        memcpy(bitmap, e + 0xA78, 2);
        memcpy(spots, e + 0xA7A, 4);
        memcpy(spots + 4, e + 0xA8E, 8);
        memcpy(spots + 12, e + 0x3BEC, 4);
    }
    if (spots[0] == 0xFF) {
        CLogger::Print("VBD-SPX: NVM not programmed, using defaults...\n");
        return;
    }
    CLogger::Print("VBD-SPX SP0:X=%d,SP1:X=%d,BM=0x%x\n", spots[0], spots[1], bitmap[0] << 8 | bitmap[1]);
    for (uint16_t i = 0; i < 16; ++i) WriteByte(static_cast<uint16_t>(kVbdSpots + i), spots[i]);
    WriteByte(kVbdSpots + 16, bitmap[0]);
    WriteByte(kVbdSpots + 17, bitmap[1]);
    WriteByte(kVbdSpot0X, spots[0]);
    WriteByte(kVbdSpot1X, spots[1]);
}

uint32_t CImageSensorIMX590::StreamingStart() {
    // The self-test has its own start register, and the spot, standby and sync writes below are
    // left out for it.
    if (mDnlBist) {
        WriteByte(kDnlStart, 1);
        mStreaming = true;
        return 0;
    }
    VbdSpotsWrite();
    const char* sync = mSyncMode == 2 ? "I2C" : mSyncMode == 3 ? "Ext" : "Self";
    CLogger::Print("%s StartStreaming sync %s\n", Name(), sync);
    WriteByte(kStandbyReg, 0);
    WriteByte(kStandbyReg, 0);
    ZIV_scheduler_pause(1000);
    // With sync mode 2 or 3, output enable and trigger are both written 0. In the sensor's own
    // sync the output is enabled and the trigger set here, except in modes 4, 5, 12 and 13, which
    // leave the trigger unwritten.
    if (mSyncMode == 2 || mSyncMode == 3) {
        WriteByte(kOutputEnable, 0);
        WriteByte(kFrameTrigger, 0);
    } else {
        WriteByte(kSyncReg, 0);
        WriteByte(kOutputEnable, 1);
        const int16_t m = mCurrentConfig;
        if (m != 4 && m != 5 && m != 12 && m != 13) WriteByte(kFrameTrigger, 1);
    }
    mStreaming = true;
    return 0;
}

uint32_t CImageSensorIMX590::StreamingStop() {
    if (!mStreaming) return 0;
    WriteByte(kStandbyReg, 1);
    WriteByte(kStop210, 0);
    WriteByte(kStop200, 0);
    mStreaming = false;
    return 0;
}

uint32_t CImageSensorIMX590::Standby(bool on) {
    // The two directions mirror each other: standby goes on before the companion is cleared, and
    // comes off only 1 ms after the companion is set. mStreaming isn't touched, so a later
    // StreamingStop still does its writes.
    if (on) {
        WriteByte(kStandbyReg, 1);
        WriteByte(kStandbyCompanion, 0);
    } else {
        WriteByte(kStandbyCompanion, 1);
        ZIV_scheduler_pause(1000);
        WriteByte(kStandbyReg, 0);
    }
    return 0;
}

// ---- temperature and information

float CImageSensorIMX590::TemperatureOfCode(uint8_t c) {
    if (c == 0) return -15.0f;
    for (uint32_t k = 0; k + 1 < 22; ++k) {
        const float lo = kTempBreaks[k], hi = kTempBreaks[k + 1];
        // Neighbouring breakpoints are 5 degrees apart, with a straight line between them. Code
        // 128 lies between 122 and 134, so k = 10 and the result is (11 - 6 / 12) * 5 - 15 = 37.5.
        // A code equal to a breakpoint lands on its step, so 12 gives -10.
        if (c > lo && c <= hi) return (static_cast<float>(k + 1) - (hi - c) / (hi - lo)) * 5.0f - 15.0f;
    }
    return 90.0f;
}

float CImageSensorIMX590::SensorTemperatureReadTrigger() {
    // While streaming, the code is read as it is; otherwise the measurement is enabled first and
    // given 1 ms. A failed read returns the last temperature held.
    if (!mStreaming) {
        WriteByte(kTempEnable, 1);
        ZIV_scheduler_pause(1000);
    }
    uint8_t c = 0;
    if (ReadBytes(kTempCode, &c, 1) != 0) return mTemperature;
    mTemperature = TemperatureOfCode(c);
    return mTemperature;
}

uint32_t CImageSensorIMX590::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    // The record is laid out by byte offset, not by a struct, so the caller's buffer must hold 196
    // bytes. The zeroing leaves the gaps, such as bytes 18 to 23, at 0. The module information
    // starts at 24, and its size moves the two fields behind it.
    memset(p, 0, 196);
    const uint32_t head[4] = {kAddress, 25000, 9, 2};
    memcpy(p, head, sizeof head);
    const uint16_t nvm = kNvmBytes;
    memcpy(p + 16, &nvm, 2);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t none = 0xFFFF;
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), &none, 2);
    // The record's last word: the module's emitter, which gives the frames'
    // host metadata its projector section.
    const uint32_t emitter = kInfoEmitter;
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo) + 4, &emitter, sizeof emitter);
    return 0;
}

// ---- banks

void CImageSensorIMX590::InitCache() {
    memset(gBankCache, 0, sizeof gBankCache);
    memset(gBankSet, 0, sizeof gBankSet);
}

uint16_t CImageSensorIMX590::BankCrc(const uint8_t* image, uint32_t length) {
    // A bitwise CRC, low bit first, starting from 0. The single byte 0x01 gives 0xB400 after the
    // first step and, with only zero bits shifted out from there, 0x0168 after the eighth. Leading
    // zero bytes leave the value at 0.
    uint16_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        crc ^= image[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xB400) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

uint32_t CImageSensorIMX590::TofValidateBankConfig(const sSpotConfig* s) const {
    // Limits by column, shared by each pair of columns: column c allows 14 * (c / 2) to that plus
    // 69, so column 5 gives 28 to 97. The rows below follow 9 * r + 1 to that plus 80, so row 2
    // gives 19 to 99.
    static constexpr uint8_t kX[12][2] = {{0, 69},   {0, 69},   {14, 83},  {14, 83},  {28, 97},  {28, 97},
                                          {42, 111}, {42, 111}, {56, 125}, {56, 125}, {70, 139}, {70, 139}};
    static constexpr uint8_t kY[12][2] = {{1, 81},   {10, 90},  {19, 99},  {28, 108}, {37, 117}, {46, 126},
                                          {55, 135}, {64, 144}, {73, 153}, {82, 162}, {91, 171}, {100, 180}};
    const bool log = mDbgLevel >= kDbgLevelError;
    for (uint32_t n = 0; n < kSpots; ++n) {
        // Spots are stored row by row, 12 to a row. Spot 30 is row 2, column 6, and has to lie at
        // x 42 to 111 and y 19 to 99.
        const uint32_t r = n / 12, c = n % 12;
        // Each refusal names the spot, then the range or the neighbour it failed against.
        if (s->spx[n] < kX[c][0] || s->spx[n] > kX[c][1]) {
            if (log) {
                CLogger::Print("Error in SPX address range for SP: %u (row: %u, col: %u)\n", n, r, c);
                CLogger::Print("spx:%u, spXAddressRanges[%u]={%u, %u}\n", s->spx[n], c, kX[c][0], kX[c][1]);
            }
            return 1;
        }
        if (s->spy[n] < kY[r][0] || s->spy[n] > kY[r][1]) {
            if (log) {
                CLogger::Print("Error in SPY address range for SP: %u (row: %u, col: %u)\n", n, r, c);
                CLogger::Print("spy:%u, spXAddressRanges[%u]={%u, %u}\n", s->spy[n], r, kY[r][0], kY[r][1]);
            }
            return 1;
        }
        // Compared with the spot two columns on, since the columns of a pair share a range and 14
        // is the step to the next pair. The test on c keeps n + 2 in the same row. An x of 20
        // followed by 33 is 13 apart and refused.
        if (c <= 9 && static_cast<int>(s->spx[n + 2]) - static_cast<int>(s->spx[n]) < 14) {
            if (log) {
                CLogger::Print("Error in horizontal spot spacing for SP: %u (row: %u, col: %u)\n", n, r, c);
                CLogger::Print("spCfg->spx[%u] = %u, spCfg->spx[%u] = %u\n", n, s->spx[n], n + 2, s->spx[n + 2]);
            }
            return 1;
        }
        if (r <= 10 && static_cast<int>(s->spy[n + 12]) - static_cast<int>(s->spy[n]) < 9) {
            if (log) {
                CLogger::Print("Error in vertical spot spacing for SP: %u (row: %u, col: %u)\n", n, r, c);
                CLogger::Print("spCfg->spy[%u] = %u, spCfg->spy[%u] = %u\n", n, s->spy[n], n + 12, s->spy[n + 12]);
            }
            return 1;
        }
    }
    for (uint32_t i = 0; i < 2; ++i) {
        if (s->refX[i] >= 140) {
            if (log) CLogger::Print("Error in SPX address range for REF SP: %u, spx = %u\n", i, s->refX[i]);
            return 1;
        }
    }
    return 0;
}

// The cache takes a burst only once the sensor took it: a refused burst
// leaves the bank unknown (forgotten), so that the next write sends it
// whole again rather than match what never arrived.
uint32_t CImageSensorIMX590::WriteBankCached(const uint8_t* image, uint32_t length, uint8_t bank, bool* written) {
    if (written) *written = false;
    // The bank number picks only the cache; the register window at 0x300 is the same for each
    // bank. The caller must have opened the right bank with a start command, or the bytes land in
    // another one.
    if (bank >= kBanks || !image || length > kBankBytes) return 1;
    uint8_t* cache = gBankCache[bank];
    auto refused = [&](uint32_t err, uint32_t reg) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("Error writing to 0x%x\n", reg);
        gBankSet[bank] = false;
        // The complement differs from the image in each byte, so comparing the same image again
        // can't find a match.
        for (uint32_t i = 0; i < length; ++i) cache[i] = static_cast<uint8_t>(~image[i]);
        return err;
    };
    const uint32_t words = length / 4;
    uint32_t w = 0;
    while (w < words) {
        if (memcmp(image + 4 * w, cache + 4 * w, 4) == 0) {
            ++w;
            continue;
        }
        // A burst collects neighbouring words that differ and ends at the first match, at
        // kBurstWords or at the last whole word. If only words 3 to 5 differ, 12 bytes go to 0x300
        // + 12 = 0x30C in one write.
        const uint32_t first = w;
        while (w < words && w - first < kBurstWords && memcmp(image + 4 * w, cache + 4 * w, 4) != 0) ++w;
        const uint16_t reg = static_cast<uint16_t>(kBankBase + 4 * first);
        const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
        const uint32_t err =
            mBus ? mBus->Write(mAddress, sub, 2, image + 4 * first, 4 * (w - first), kSMBDefaultTimeout) : 1;
        if (err) return refused(err, reg);
        memcpy(cache + 4 * first, image + 4 * first, 4 * (w - first));
        if (written) *written = true;
    }
    for (uint32_t i = 4 * words; i < length; ++i) {
        if (image[i] == cache[i]) continue;
        const uint32_t err =
            mBus ? mBus->Write(mAddress, static_cast<uint16_t>(kBankBase + i), image[i], kSMBDefaultTimeout) : 1;
        if (err) return refused(err, kBankBase + i);
        cache[i] = image[i];
        if (written) *written = true;
    }
    return 0;
}

uint32_t CImageSensorIMX590::Command(uint32_t word) {
    return mBus ? mBus->Write(mAddress, kBankCommand, word, kSMBDefaultTimeout) : 1;
}

// Bounded: a transfer still busy after the polls fails (2, logged).
uint32_t CImageSensorIMX590::WaitNotBusy() {
    for (uint32_t i = 0; i < kBusyPolls; ++i) {
        uint8_t busy = 0;
        const uint32_t err = ReadBytes(kTbcBusy, &busy, 1);
        if (err) {
            CLogger::Print("Error reading from TBCBSY (0x%x)\n", err);
            return err;
        }
        if (busy == 0) return 0;
        ZIV_scheduler_pause(100);
    }
    CLogger::Print("IMX590: TBCBSY still set after %u polls\n", kBusyPolls);
    return 2;
}

uint32_t CImageSensorIMX590::TofBankConfigSet(const void* command, bool* written, const void* imageIn) {
    if (written) *written = false;
    if (!command || !imageIn) return 1;
    sBankCommand cmd;
    memcpy(&cmd, command, sizeof cmd);
    const auto* image = static_cast<const uint8_t*>(imageIn);
    // Source 4 stands for the target itself, so the bank is edited in place.
    const uint8_t target = cmd.target & 7, source = cmd.source == 4 ? target : (cmd.source & 7);
    if (target >= kBanks || source >= kBanks) return 1;
    const uint32_t start = kCmdStart | uint32_t{target} << 16 | source;
    // The CRC covers the whole image, even when only changed words are sent below.
    const uint32_t end = kCmdEnd | (cmd.checksum ? BankCrc(image, kBankBytes) : kNoChecksum);
    sSpotConfig spots;
    memcpy(&spots, image + 2, sizeof spots);
    // Checked before the first command, so a refused layout leaves the sensor and the cache as
    // they were.
    if (TofValidateBankConfig(&spots)) return 1;
    if (!gBankSet[target])
        for (uint32_t i = 0; i < kBankBytes; ++i) gBankCache[target][i] = static_cast<uint8_t>(~image[i]);
    // An image the bank already holds sends no command, and written stays false. A bank of unknown
    // contents was filled with the complement just above, so it can't end here.
    if (memcmp(gBankCache[target], image, kBankBytes) == 0) return 0;
    // A failure below forgets the bank, so the next call sends it whole
    // again.
    auto failed = [&](uint32_t err) {
        gBankSet[target] = false;
        return err;
    };
    if (uint32_t err = Command(start)) return failed(err);
    if (uint32_t err = WaitNotBusy()) return failed(err);
    // A start naming another source opens the target as that bank's
    // copy: the writes go against what the sensor now holds there.
    if (source != target) {
        // The source's cache is usable only if its flag is set. Otherwise the target is made to
        // differ from the image everywhere and goes out whole.
        if (gBankSet[source]) memcpy(gBankCache[target], gBankCache[source], kBankBytes);
        else
            for (uint32_t i = 0; i < kBankBytes; ++i) gBankCache[target][i] = static_cast<uint8_t>(~image[i]);
    }
    if (uint32_t err = WriteBankCached(image, kBankBytes, target, written)) return failed(err);
    if (uint32_t err = Command(end)) return failed(err);
    if (uint32_t err = WaitNotBusy()) return failed(err);
    if (cmd.checksum) {
        uint8_t e = 0;
        const uint32_t err = ReadBytes(kTbcError, &e, 1);
        if (err) {
            CLogger::Print("Error reading from TBCERR (0x%x)\n", err);
            CLogger::Print("Checksum verification failed\n");
            return failed(err);
        }
        if (e) {
            WriteByte(kTbcError, 0);
            CLogger::Print("Checksum verification failed\n");
            return failed(1);
        }
    }
    // The flag is set only here, once the transfer has ended and any checksum asked for has
    // passed; an earlier return must not leave it true for a half-written bank.
    gBankSet[target] = true;
    return 0;
}

uint32_t CImageSensorIMX590::TofBankConfigCopy(uint8_t source, uint8_t target) {
    if (source >= kBanks || target >= kBanks) return 1;
    // An end straight after a start that names another source has the sensor make the copy itself,
    // so no image bytes cross the bus. Copying bank 1 to bank 3 starts with 0x01030001.
    if (uint32_t err = Command(kCmdStart | uint32_t{target & 7u} << 16 | (source & 7u))) return err;
    if (uint32_t err = WaitNotBusy()) return err;
    if (uint32_t err = Command(kCmdEnd | kNoChecksum)) return err;
    if (uint32_t err = WaitNotBusy()) return err;
    memcpy(gBankCache[target], gBankCache[source], kBankBytes);
    gBankSet[target] = true;
    return 0;
}

uint32_t CImageSensorIMX590::TofBankXyShiftSet(const void* command, bool* written, const void* shiftIn,
                                               const uint8_t* refSpots, uint32_t firstWord, uint32_t flags,
                                               void* offsetsIn) {
    if (written) *written = false;
    if (!command) return 1;
    sBankCommand cmd;
    memcpy(&cmd, command, sizeof cmd);
    // Here 4 is passed on to the sensor as it is, where TofBankConfigSet replaces it by the
    // target's number. That is why the range check below lets it through.
    const uint8_t bank = cmd.target & 7, source = cmd.source == 4 ? 4 : (cmd.source & 7);
    if (bank >= kBanks || (source != 4 && source >= kBanks)) return 1;
    const bool spotsAsked = flags >> 1 & 1, shiftAsked = flags & 1;
    if (spotsAsked && (!refSpots || refSpots[0] > 139 || refSpots[1] > 139)) {
        CLogger::Print("Error in SPX address range for REF SP: (0: %u, 1: %u)\n", refSpots ? refSpots[0] : 0u,
                       refSpots ? refSpots[1] : 0u);
        return 1;
    }
    sXyShift shift{0, 0};
    if (shiftIn) memcpy(&shift, shiftIn, sizeof shift);
    sOffsets offsets{};
    if (offsetsIn) memcpy(&offsets, offsetsIn, sizeof offsets);
    uint8_t* cache = gBankCache[bank];
    if (uint32_t err = Command(kCmdStart | uint32_t{bank} << 16 | source)) return err;
    WaitNotBusy();  // a read error is logged and ends the wait
    const bool shifted = shiftAsked && (shift.x || shift.y);
    if (shifted) {
        // x goes in from bit 16 up and y into the low bits: a shift of 2, 3 sends 0x03020003.
        if (uint32_t err = Command(kCmdShift | uint32_t{shift.x} << 16 | shift.y)) return err;
        WaitNotBusy();
        if (written) *written = true;
    }
    if (firstWord != kNoFirstWord) {
        cache[0] = static_cast<uint8_t>(firstWord >> 8);
        cache[1] = static_cast<uint8_t>(firstWord);
        WriteWord(kBankBase, static_cast<uint16_t>(firstWord));
        if (written) *written = true;
    }
    uint8_t ab[8];
    memcpy(ab, &offsets.a, 4);
    memcpy(ab + 4, &offsets.b, 4);
    // Bit 0 covers the pair a and b, bit 1 the value c. Offsets equal to the cached ones cost no
    // bus write, and the bytes go out in the order they have in memory.
    if ((offsets.flags & 1) && memcmp(cache + kOffsetA, ab, sizeof ab) != 0) {
        memcpy(cache + kOffsetA, ab, sizeof ab);
        const uint16_t regs[2] = {kBankBase + kOffsetA, kBankBase + kOffsetB};
        for (uint32_t i = 0; i < 2; ++i) {
            const uint8_t sub[2] = {static_cast<uint8_t>(regs[i] >> 8), static_cast<uint8_t>(regs[i])};
            if (mBus) mBus->Write(mAddress, sub, 2, ab + 4 * i, 4, kSMBDefaultTimeout);
        }
        if (written) *written = true;
    }
    uint8_t c[2];
    memcpy(c, &offsets.c, sizeof c);
    if ((offsets.flags & 2) && memcmp(cache + kOffsetC, c, sizeof c) != 0) {
        memcpy(cache + kOffsetC, c, sizeof c);
        const uint8_t sub[2] = {static_cast<uint8_t>((kBankBase + kOffsetC) >> 8),
                                static_cast<uint8_t>(kBankBase + kOffsetC)};
        if (mBus) mBus->Write(mAddress, sub, 2, c, sizeof c, kSMBDefaultTimeout);
        if (written) *written = true;
    }
    if (spotsAsked) {
        WriteByte(kBankBase + kRefSpots, refSpots[0]);
        WriteByte(kBankBase + kRefSpots + 1, refSpots[1]);
        if (written) *written = true;
    }
    // The caller supplies this checksum, as no shifted image is built here to compute one from.
    // Bit 16 is set when the command asks for none.
    if (uint32_t err = Command(kCmdEnd | cmd.shiftChecksum | (cmd.checksum ? 0 : kNoChecksum))) return err;
    WaitNotBusy();
    uint8_t e = 0;
    const uint32_t err = ReadBytes(kTbcError, &e, 1);
    if (err) CLogger::Print("Error reading from TBCERR (0x%x)\n", err);
    // The sensor judges the shifted spots through its error byte; TofValidateBankConfig isn't run
    // on them here. A set error byte returns 1, while a bus error keeps its own code.
    if (err || e) {
        if (!err) WriteByte(kTbcError, 0);
        const uint32_t rc = err ? err : 1;
        CLogger::Print("Invalid super pixel coordinates (rc=%u)\n", rc);
        return rc;
    }
    if (shifted)
        for (uint32_t n = 0; n < kSpots; ++n) {
            // The cached spots move only after the sensor has accepted the shift, so the cache
            // follows what the bank now holds. The x bytes start at 2 and the y bytes kSpots
            // later.
            cache[2 + n] = static_cast<uint8_t>(cache[2 + n] + shift.x);
            cache[2 + kSpots + n] = static_cast<uint8_t>(cache[2 + kSpots + n] + shift.y);
        }
    if (spotsAsked) memcpy(cache + 2 + offsetof(sSpotConfig, refX), refSpots, 2);
    return 0;
}

// The output parameters derived from the cached registers; none without a
// VT-PLL multiplier to divide by.
uint32_t CImageSensorIMX590::MiscOutputParamGet(uint32_t param, float* out, uint8_t bank) {
    const uint16_t v = TofPllVtMpyGet();
    // The result is 1 when out was filled and 0 when it wasn't, the reverse of the error codes
    // used by the bank methods.
    if (!out) return 0;
    switch (param) {
        case 0: {
            uint8_t code = 0;
            if (ReadBytes(kTbcCode, &code, 1)) return 0;
            *out = code;
            return 1;
        }
        case 1:
            if (!v) return 0;
            *out = static_cast<float>(Imx590GlobalByte(2)) * 0.8333333f * (800.0f / v);
            return 1;
        case 2:
            // The division below needs a non-zero v. With v = 100 and a code of 20 the result is
            // (20 + 4) * 0.104166664 * 8, about 20. The code comes from the cache, with no bus
            // read.
            if (!v || bank >= kBanks) return 0;
            *out = static_cast<float>(gBankCache[bank][kBankCode] + 4) * 0.104166664f * (800.0f / v);
            return 1;
        default: return 0;
    }
}

void CImageSensorIMX590::TestPatternSet(uint32_t index, bool enable) {
    CLogger::Print("IMX590: TestPatternSet idx %d - %d\n", static_cast<int>(index), enable ? 1 : 0);
    // Turning a pattern off writes nothing, so the registers keep the pattern's values until
    // something else rewrites them.
    if (!enable) return;
    switch (index) {
        case 5:
            WriteByte(0xB901, 1);
            WriteByte(0xB902, 2);
            WriteByte(0xB903, 1);
            return;
        case 7:
        case 8: {
            WriteByte(0x0250, 0);
            WriteByte(0x0225, 1);
            ZIV_scheduler_pause(200000);
            const sSensorRegister seven[] = {{0xA594, 1}, {0xA51C, 1}, {0xA543, 6}, {0xA544, 1}, {0xA509, 1}};
            const sSensorRegister eight[] = {{0xA594, 1}, {0xA50A, 0}, {0xA51C, 1},
                                             {0xA543, 1}, {0xA544, 1}, {0xA509, 0}};
            if (index == 7)
                for (const sSensorRegister& r : seven) WriteByte(r.reg, static_cast<uint8_t>(r.value));
            else
                for (const sSensorRegister& r : eight) WriteByte(r.reg, static_cast<uint8_t>(r.value));
            return;
        }
        default:
            if (mDbgLevel >= kDbgLevelError) CLogger::Print("ERR: Unsupported TestPattern\n");
    }
}

// ---- OTP

uint32_t CImageSensorIMX590::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
    constexpr uint16_t kOtpTrigger = 0x3200, kOtpStatus = 0x3201, kOtpPageReg = 0x3202, kOtpData = 0x3204,
                       kOtpMode = 0x3300;
    if (mOtpLoaded) return 0;
    // Loads run in whole pages from 0, since a page's place in the buffer is its number times
    // kOtpPage. The upper bound on the length keeps the last page inside mNvm.
    if (offset != 0 || length % kOtpPage || length > kNvmBytes) return 1;
    WriteByte(kOtpMode, (CSystemConfigurator::BootArgGet(0) & 3) ? 0x29 : 0x21);
    for (uint32_t page = 0; page < length / kOtpPage; ++page) {
        // Select the page, trigger, wait for status bit 0, then read: the same data registers
        // serve each page in turn, so a page has to be fetched before the next is triggered.
        WriteByte(kOtpPageReg, static_cast<uint8_t>(page));
        WriteByte(kOtpTrigger, 1);
        bool ready = false;
        for (uint32_t i = 0; i < kOtpPolls && !ready; ++i) {
            uint8_t st = 0;
            if (uint32_t err = ReadBytes(kOtpStatus, &st, 1)) return err;
            ready = (st & 1) != 0;
            if (!ready) ZIV_scheduler_pause(100);
        }
        if (!ready) {
            CLogger::Print("IMX590: OTP page %u not ready after %u polls\n", page, kOtpPolls);
            return 2;
        }
        if (uint32_t err = ReadBytes(kOtpData, mNvm + page * kOtpPage, kOtpPage)) return err;
    }
    // Only a full load counts as done; after a shorter one the next call reads the pages again.
    mOtpLoaded = length == kNvmBytes;
    return 0;
}

uint32_t CImageSensorIMX590::ModuleInfoGet(sCImageSensorModuleInfo* info) {
    constexpr uint16_t kSerialReg = 0x0013, kVersionReg = 0x0004;
    sCImageSensorModuleInfo& m = mModuleInfo;
    m.moduleId = 0x10001;  // the record's format
    m.nvmRevision = mRevision;
    uint8_t serial[11] = {};
    const uint8_t sub[2] = {kSerialReg >> 8, kSerialReg & 0xFF};
    // The serial and the version sit behind a separate bus address, kModuleMemory. When either
    // read fails, its field keeps what it had and the call still returns 0.
    if (mBus && mBus->Read(kModuleMemory, sub, 2, serial, sizeof serial, kSMBDefaultTimeout) == 0) {
        if (serial[0] == '#') serial[0] = '$';
        char text[sizeof m.serial + 1] = {};
        getSensorSerialNumString(text, sizeof text, serial);
        memcpy(m.serial, text, sizeof m.serial);
        CLogger::Print("IMX590: module serial %s\n", text);
    }
    uint8_t version[2] = {};
    const uint8_t vsub[2] = {kVersionReg >> 8, kVersionReg & 0xFF};
    if (mBus && mBus->Read(kModuleMemory, vsub, 2, version, 2, kSMBDefaultTimeout) == 0)
        m.cameraBuild = static_cast<uint16_t>(version[0] << 8 | version[1]);
    if (const sConnectivity* c = SensorConnectivity(mVirtualChannel)) mHsLevel = c->hsOutputVoltage;
    NVMDataLoadFromSensor(0, kNvmBytes);
    if (mExternalNvm) TofSetExternalNVM(reinterpret_cast<uintptr_t>(mExternalNvm));
    mModuleLoaded = true;
    if (info) *info = m;
    return 0;
}
