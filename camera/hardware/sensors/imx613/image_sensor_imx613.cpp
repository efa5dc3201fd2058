/*
 * Finds an IMX613 image sensor on an SMBus, builds its driver object, and programs the registers
 * for a mode and for the link rate. Probe turns a channel into a module record and hands it to
 * IsAttached, which powers the part, reads its identity and constructs the object only on a match.
 * ConfigSet is the main path afterwards: it sends the register streams, refreshes the cached
 * timing, then writes frame length, readout and sync settings, and later steps rely on state left
 * by earlier ones. Link overrides are kept in members, so a setting made while idle takes effect
 * at the next InitSettingsSet, while one made during streaming is queued and committed at once.
 */
#include "camera/hardware/sensors/imx613/image_sensor_imx613.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx613/imx613_regs.h"
#include "camera/hardware/sensors/imx613/imx613_settings.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx613reg;

// Points at the most recently constructed object; the destructor clears it only if it still points
// at the object being destroyed.
CImageSensorIMX613* CImageSensorIMX613::instance = nullptr;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX613/CImageSensorIMX613";
constexpr const char* kSettingsSource = "drivers/SENSOR/IMX613/IMX613RegSetting";
// Marks a line the board does not have. It matches the 0xFF fill given to sPowerRailInfo before
// mapping, so lines left unmapped are skipped.
constexpr uint16_t kNoLine = 0xFFFF;
constexpr uint32_t kEventI2CWrite = 5;

// Clamps to the largest 32-bit value instead of wrapping, so an oversized rate cannot turn into a
// small one.
uint32_t saturate32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

// The supplies, 2 ms, then the clock and the shutdown line; 8 ms for the
// part to wake.
void powerOnSequence(const sPowerRailInfo& r) {
    // powerOffSequence drops these four in exactly the opposite order; keep the two lists mirrored
    // when changing either.
    for (uint16_t l : {r.line7, r.line3, r.line5, r.line4}) line(l, true);
    pauseMs(2);
    line(r.line1, true);
    line(r.line2, true);
    pauseMs(8);
}

// Undoes powerOnSequence backwards: line2 falls first, then line1, then the supplies. The 2 ms
// wait exists only to follow line1, so a board without that line skips it.
void powerOffSequence(const sPowerRailInfo& r) {
    line(r.line2, false);
    if (r.line1 != kNoLine) {
        line(r.line1, false);
        pauseMs(2);
    }
    for (uint16_t l : {r.line4, r.line5, r.line3, r.line7}) line(l, false);
}

// The register address goes out high byte first. True means the read itself succeeded; the caller
// still has to compare the two bytes.
bool readId(CSMBusController* bus, uint8_t id[2]) {
    const uint8_t sub[2] = {kIdentity >> 8, kIdentity & 0xFF};
    return bus->Read(kAddress, sub, 2, id, 2, kSMBDefaultTimeout) == 0;
}

}  // namespace

const char* CImageSensorIMX613::Source() const { return kSource; }

// ---- probe and construction

CImageSensorIMX613* CImageSensorIMX613::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    if (!bus) return nullptr;
    // Another sensor's module record: refused before the part is powered.
    if (module) {
        uint32_t id = 0;
        // Copied rather than dereferenced, so the record needs no particular alignment. An
        // identity of 0 counts as unspecified and lets the probe go on.
        memcpy(&id, module, sizeof id);
        if (id != 0 && id != kIdentityValue) return nullptr;
    }
    sPowerRailInfo info;
    // Must come before the mapping: without a power supply or rail list, info stays all ones, and
    // a later power sequence on it would drive no line.
    memset(&info, 0xFF, sizeof info);
    CPowerSupply* ps = CPowerSupply::instance;
    void* list = nullptr;
    // Without a rail the probe still tries the bus, on the assumption that the part may already be
    // powered; the powered flag then keeps the refusal paths from lowering lines this call never
    // raised.
    const bool powered = ps && ps->GetPowerRail(channel, ePowerRailSensor, &list) && list;
    if (powered) {
        ps->PowerRailMapping(list, &info);
        powerOnSequence(info);
    }
    uint8_t id[2] = {};
    if (!readId(bus, id)) {
        // Adding the unsigned form of -1 takes one off the bus's error count, so that an empty
        // position does not count as a bus fault. The test for a count above 0 prevents a wrap to
        // 0xFFFFFFFF.
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        if (powered) powerOffSequence(info);
        return nullptr;
    }
    CLogger::Log("IMX613::%s : SensorID(at 0000): %02x%02x\n", "IsAttached", id[0], id[1]);
    if (id[0] != 0x06 || id[1] != 0x13) {
        // Every refusal powers the module off again: its lines are
        // reference-counted, and the next probe of the row raises them anew.
        if (powered) powerOffSequence(info);
        return nullptr;
    }
    CImageSensorIMX613* s = new CImageSensorIMX613(name, parent, bus, channel, module);
    if (!s) {
        if (powered) powerOffSequence(info);
        return nullptr;
    }
    CLogger::Log("IMX613::%s OK %p\n", "IsAttached", static_cast<void*>(s));
    s->SetVirtualChannel(channel);
    s->PowerRailUpdate(&info);
    s->NVMParserInit();
    return s;
}

CImageSensor* CImageSensorIMX613::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    // A negative channel is treated as slot 0. The same slot selects the module record here and
    // the power rail in IsAttached.
    const uint32_t slot = channel < 0 ? 0 : static_cast<uint32_t>(channel);
    // The configurator took the block only whole and inside the shared region.
    const uint64_t module = sc ? sc->SensorModuleDeviceData(slot) : 0;
    return IsAttached(bus, name, parent, reinterpret_cast<const void*>(static_cast<uintptr_t>(module)), 0, slot);
}

// kNoCode in the link members means nothing has been chosen, and InitSettingsSet then substitutes
// 1. mLinkIndex starts at 0, which selects the kAlpdFreq rate.
CImageSensorIMX613::CImageSensorIMX613(const char* name, CObject* parent, CSMBusController* bus, unsigned long channel,
                                       const void* module)
    : CImageSensorIMX603Family(name, parent, bus, kAddress, module, kOtpBytes, 0xFFFFC, channel),
      mLinkCode(0),
      mReadoutStart(kNoCode),
      mReadoutEnd(kNoCode),
      mReadoutLines(0),
      mLinkRegValue(2),
      mAlpmEnable(kNoCode),
      mAlpdMode(kNoCode),
      mLinkFreqOverride(0),
      mLinkIndex(0),
      mLastPattern(9),
      mSyncDelay(40),
      mHsLevel(0),
      mLink(nullptr),
      mVariant(imx613cfg::eTN),
      mLscRevision(0xFF),
      mDefects{},
      mWindowWords{},
      mDpcRaw{} {
    mPdafDescr = PDAF::SensorDescr::Get(PDAF::AR_IMX613_2x1HHC);
    memset(mNvm, 0xFF, sizeof mNvm);
    NVMFromModuleRecord();
    mTestPatterns = 9;
    memset(&mRails, 0xFF, sizeof mRails);
    uint32_t count = 0;
    const sSensorConfigEntry* modes = imx613cfg::Modes(false, &count);
    // The mode table and mVariant have to describe the same variant, because InitSettingsSet uses
    // a mode's index to pick an entry from the variant's streams.
    ConfigTableSet(modes, count, imx613cfg::Variant(imx613cfg::eTN).version);
    mCurrentConfig = 0;
    // Starting values for timing questions asked before a mode is set; ConfigUpdate replaces all
    // three of line length, frame length and pixel clock.
    mLineLength = 4224;
    mFrameLength = 3024;
    mPixelClock = kPixelClockHz;
    mMipiCount = 1;
    if (CSystemConfigurator::instance) CSystemConfigurator::instance->IspConfigCameraIFPSet(channel, true);
    instance = this;
}

CImageSensorIMX613::~CImageSensorIMX613() {
    if (instance == this) instance = nullptr;
}

uint64_t CImageSensorIMX613::IDGet() const { return kIdentityValue; }
uint16_t CImageSensorIMX613::GetFrameCntRegAddr() const { return kFrameCount; }

// Both work from mRails, which the constructor fills with 0xFF; while it holds that fill no line
// is driven.
void CImageSensorIMX613::PowerOn() { powerOnSequence(mRails); }
void CImageSensorIMX613::PowerOff() { powerOffSequence(mRails); }

// ---- bus helpers: every write is also an event-log entry

// ---- reset, standby, orientation

uint32_t CImageSensorIMX613::OrientationRegValGet(uint32_t orientation) const {
    if (orientation < 4) return orientation;
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSettingsSource, 564, "%s: %s: Unsupported orientation %u", Name(),
                       "OrientationRegValGet", orientation);
    return 0;
}

uint32_t CImageSensorIMX613::OrientationFirstPixGet(uint32_t orientation) const {
    // The table swaps neighbours, so 0 gives 1 and 2 gives 3. An unsupported orientation returns
    // 4, which lies outside the valid results and can be detected.
    static constexpr uint32_t kFirst[4] = {1, 0, 3, 2};
    if (orientation < 4) return kFirst[orientation];
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSettingsSource, 594, "%s: %s: Unsupported orientation %u", Name(),
                       "OrientationFirstPixGet", orientation);
    return 4;
}

// ---- clock, init streams, mode

void CImageSensorIMX613::InputClockFreqSet() {
    // Connectivity code 1 means 12 MHz and 2 means 24 MHz. The high byte of the clock word is the
    // frequency in MHz: 0x0C is 12, 0x18 is 24. A missing connectivity record or another code
    // writes neither register.
    const sConnectivity* c = Connectivity();
    const uint32_t clock = c ? c->inputClock : 0;
    if (clock == 1) {
        CLogger::Log("%s IMX613: running at 12mHz\n", Name());
        WriteWord(kInputClock, 0x0C00);
        WriteByte(kPllSelect, 1);
    } else if (clock == 2) {
        CLogger::Log("%s IMX613: running at 24mHz\n", Name());
        WriteWord(kInputClock, 0x1800);
        WriteByte(kPllSelect, 2);
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Error("ERR: ", kSource, 885, "%s: external clock frequency not set.\n", Name());
    }
}

uint32_t CImageSensorIMX613::Reset() {
    CLogger::Print("%s::%s STRT TS: %f\n", Name(), "Reset", IspSeconds());
    CImageSensorIMX603Family::Reset();
    CLogger::Print("%s::%s DONE TS: %f\n", Name(), "Reset", IspSeconds());
    return 0;
}

uint32_t CImageSensorIMX613::InitSettingsSet() {
    const sCImageSensorConfig* m = Mode();
    return InitSettingsSet(m ? m->index : 0);
}

uint32_t CImageSensorIMX613::InitSettingsSet(uint32_t index) {
    const sImx613Variant& v = imx613cfg::Variant(static_cast<imx613cfg::eVariant>(mVariant));
    CLogger::Log("IMX%x %s Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", static_cast<unsigned>(IDGet()), v.name,
                 static_cast<unsigned>(mModuleInfo.cameraBuild), (v.version >> 16) & 0xFF, (v.version >> 8) & 0xFF,
                 v.version & 0xFF, static_cast<int>(index));
    // Checked before the first write, so a bad index leaves the part's registers as they were.
    if (index >= v.modes) return 1;
    // The entry just past the last mode is the common stream, so the table must hold v.modes + 1
    // entries. It goes first so that the mode's own stream can override shared registers.
    sendSensorConfig(v.entries[v.modes].count, v.entries[v.modes].stream);
    sendSensorConfig(v.entries[index].count, v.entries[index].stream);
    // Clears a ratio that a SIFR mode may have left behind; in SIFR modes the value from the
    // streams stays and ConfigUpdate reads it back.
    if (!IsSifrMode(static_cast<int32_t>(index))) WriteByte(kSifrRatio, 0);
    InputClockFreqSet();
    mLinkRegValue = 2;
    WriteByte(kLinkReg1, 2);
    WriteByte(kLinkReg2, mLinkRegValue);
    const uint32_t alpm = mAlpmEnable == kNoCode ? 1 : mAlpmEnable & 0xFF;
    // Multiplying by 0x0101 repeats the byte in both halves of the word, so 1 is written as
    // 0x0101.
    WriteWord(kAlpmEnable, static_cast<uint16_t>(alpm * 0x0101));
    const uint32_t alpd = mAlpdMode == kNoCode ? 1 : mAlpdMode;
    WriteByte(kAlpdMode, static_cast<uint8_t>(alpd));
    // With the mode at 0, as after MipiFreqConfigSet(-1), no link code is written and mLinkCode
    // keeps its old value.
    if (alpd != 0) {
        mLinkCode = LinkCodeFor();
        WriteWord(kLinkFreq, static_cast<uint16_t>(mLinkCode));
    }
    CLogger::Log("%s:%s DONE: TS: %f\n", Name(), "InitSettingsSet", IspSeconds());
    return 0;
}

uint32_t CImageSensorIMX613::ConfigSet(int16_t index) {
    const sCImageSensorConfig* m = ConfigAt(index);
    if (!m || index < 0) return 1;
    // Set before the calls below, since ConfigUpdate tests mCurrentConfig for SIFR. ConfigUpdate
    // in turn must follow InitSettingsSet, because it reads the SIFR ratio back from the part
    // after the streams have gone out.
    mCurrentConfig = index;
    InitSettingsSet(m->index);
    ConfigUpdate();
    OwnFrameLengthWrite(*m);
    OutputSizeSet(m->width, m->height);
    ReadOutFromMode();
    // The link carries the mode's image stream.
    sSensorDataTypeInfo& image = mStreamInfo.type[sSensorStreamInfo::kImage];
    image.enable = 1;
    image.width = m->width;
    image.height = m->height;
    // Uses the ratio ConfigUpdate has just worked out: 1 for an active SIFR mode, otherwise 0.
    SifrSkipRatioSet(mSifrRatio);
    SyncWrites();
    return 0;
}

// A mode that streams another mode's list (the SIFR modes 1 and 4) would
// run that mode's frame length until the exposure's first; the part takes
// its own before the first frame.
void CImageSensorIMX613::OwnFrameLengthWrite(const sCImageSensorConfig& m) {
    const sImx613Variant& v = imx613cfg::Variant(static_cast<imx613cfg::eVariant>(mVariant));
    if (m.index >= v.modes) return;
    // The frame length spans three consecutive registers, high byte first, and the search collects
    // what the mode's stream puts in them.
    const sSensorRegisterQuery q[3] = {{kFrameLength, 0}, {kFrameLength + 1, 0}, {kFrameLength + 2, 0}};
    uint8_t b[3] = {};
    RegisterListSearch(q, 3, v.entries[m.index].stream, v.entries[m.index].count, b, true);
    // Nothing is written when the stream already carries the mode's length. For 3024 lines
    // (0x000BD0) the bytes would be 0x00, 0x0B and 0xD0.
    if ((uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2]) == m.frameLength) return;
    WriteByte(kFrameLength, static_cast<uint8_t>((m.frameLength >> 16) & 0x7F));
    // The low bit is cleared, so the part gets an even length: 3025 would go out as 3024.
    WriteWord(kFrameLength + 1, static_cast<uint16_t>(m.frameLength & 0xFFFE));
}

// Queues the sync registers for mSyncMode and sends them with one Commit. The last argument of
// Queue is the width in bytes, which is why the delay is masked to 24 bits. Only mode 1 loads a
// delay and ends with the sync output at 0; the other modes zero the delay and leave the output at
// 1.
void CImageSensorIMX613::SyncWrites() {
    switch (mSyncMode) {
        case 2:
        case 3:
            Queue(kSyncControl, 3, 1);
            Queue(kSyncOutput, 1, 1);
            Queue(kSyncSelect, 0, 1);
            Queue(kSyncDelay, 0, 3);
            Queue(kSyncOutput, 1, 1);
            break;
        case 1:
            Queue(kSyncControl, 2, 1);
            Queue(kSyncOutput, 1, 1);
            Queue(kSyncSelect, 1, 1);
            Queue(kSyncDelay, mSyncParameter & 0xFFFFFF, 3);
            Queue(kSyncOutput, 0, 1);
            break;
        default:
            Queue(kSyncControl, 0, 1);
            Queue(kSyncSelect, 0, 1);
            Queue(kSyncDelay, 0, 3);
            Queue(kSyncOutput, 1, 1);
            break;
    }
    Commit(0);
}

void CImageSensorIMX613::ConfigUpdate() {
    const sCImageSensorConfig* m = Mode();
    if (!m) return;
    mLineLength = m->minIntegration;
    mPixelClock = m->pixelClock;
    mFrameLength = m->frameLength;
    // Codes and readout rows remembered from the previous mode no longer describe the part, so
    // they are reset to kNoCode.
    mGainCode = mGainCode2 = kNoCode;
    mReadoutStart = mReadoutEnd = kNoCode;
    mSifrRatio = 0;
    mSifrActive = false;
    if (IsSifrMode(mCurrentConfig)) {
        uint8_t ratio = 0;
        // Only whether the register is nonzero matters: a value of 4 still gives mSifrRatio 1. A
        // failed read leaves SIFR inactive even though the mode is a SIFR one.
        if (ReadBytes(kSifrRatio, &ratio, 1) == 0 && ratio) {
            mSifrRatio = 1;
            mSifrActive = true;
        }
    }
}

// ---- link rate: one table entry, 40000 (8 Gbit/s), or a raw code

uint32_t CImageSensorIMX613::LinkCodeFor() const {
    return mLinkFreqOverride ? mLinkFreqOverride : (mLinkIndex < 1 ? kAlpdFreq : 0);
}

// The table's rate while the index lies in it, else the override's; the
// MIPI-equivalent answer reads the index as a signed value, so an
// override switched off (0xFFFF, -1) still reports the table's rate there.
uint64_t CImageSensorIMX613::LpdpFreqHz() const {
    // One unit is 200 kHz, so 40000 gives 8,000,000,000 Hz, which needs the 64-bit product. At
    // index 0xFFFF the override is 0 and so is the answer.
    return uint64_t{mLinkIndex < 1 ? kAlpdFreq : mLinkFreqOverride} * 200000u;
}
uint64_t CImageSensorIMX613::MipiFreqHz() const {
    const auto signedIndex = static_cast<int16_t>(mLinkIndex);
    // Half the LPDP factor: 40000 gives 4,000,000,000, which still fits the 32-bit result of
    // MipiFreqGet.
    return uint64_t{signedIndex < 1 ? kAlpdFreq : mLinkFreqOverride} * 100000u;
}

uint32_t CImageSensorIMX613::MipiFreqGet() const { return saturate32(MipiFreqHz()); }
uint64_t CImageSensorIMX613::LpdpFreqGet() const { return LpdpFreqHz(); }

// Takes the low 16 bits of value as the request: -1 switches the override off, 0 selects
// kAlpdFreq, 1 to 0x1000 is refused, and larger values are raw codes in 200 kHz units. For
// example, 20000 stands for 4,000,000,000 Hz.
uint32_t CImageSensorIMX613::MipiFreqConfigSet(uint32_t value) {
    const auto index = static_cast<int16_t>(value);
    // Repeating the current setting does nothing. This also holds for a first call with 0, since
    // mLinkIndex starts there.
    if (static_cast<uint16_t>(index) == mLinkIndex) return 0;
    if (index == -1) {
        mLinkFreqOverride = 0;
        mAlpmEnable = 1;
        mAlpdMode = 0;
        mLinkIndex = 0xFFFF;
        CLogger::Log("%s: DEBUG Override: ALPM disable\n", Name());
    } else {
        if (index == 0) {
            mLinkFreqOverride = kAlpdFreq;
        } else if (static_cast<uint16_t>(index) <= 0x1000) {
            // Returns before any member has changed, so a refused value leaves the earlier setting
            // in force.
            return 1;
        } else {
            mLinkFreqOverride = static_cast<uint16_t>(index);
        }
        mAlpdMode = 1;
        mAlpmEnable = 1;
        mLinkIndex = static_cast<uint16_t>(index);
        CLogger::Log("%s: DEBUG Override: frequency (Hz): %llu\n", Name(),
                     static_cast<unsigned long long>(mLinkFreqOverride) * 200000ull);
    }
    // While idle the members are enough, because InitSettingsSet reads them when it next programs
    // the part.
    if (!mStreaming) return 0;
    // After -1 the override is 0, so the frequency register is left alone and only the two enables
    // below are sent.
    if (mLinkFreqOverride) {
        Queue(kLinkFreq, mLinkFreqOverride, 2);
        mLinkCode = mLinkFreqOverride;
    }
    Queue(kAlpmEnable, mAlpmEnable, 1);
    Queue(kAlpdMode, mAlpdMode, 1);
    return Commit(0);
}

// ---- info

uint32_t CImageSensorIMX613::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    const uint32_t head[4] = {32, 1000000, 9, 1};
    memcpy(p, head, sizeof head);
    const uint16_t half = 2048;
    memcpy(p + 16, &half, 2);
    const uint32_t rate = 1000000;
    memcpy(p + 20, &rate, 4);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t tail[2] = {376, 256};
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), tail, sizeof tail);
    return 0;
}
