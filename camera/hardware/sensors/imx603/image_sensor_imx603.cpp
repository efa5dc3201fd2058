/*
 * Drives the IMX603 from probe to running link. Probing powers the module, checks its identity and
 * builds the object, or powers the module off again. ConfigSet is the main path: it records the
 * mode, sends the register streams through InitSettingsSet, refreshes the cached timing in
 * ConfigUpdate and then sets the sync registers. The link-rate methods share an override, an ALPM
 * value and a frequency index; they write at once while streaming, and otherwise the next
 * InitSettingsSet applies them. Host register overrides are stored and replayed at the end of each
 * init.
 */
#include "camera/hardware/sensors/imx603/image_sensor_imx603.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx603/imx603_regs.h"
#include "camera/hardware/sensors/imx603/imx603_settings.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx603reg;

// Points at the sensor constructed last; the destructor clears it only if it still points at the
// object being destroyed.
CImageSensorIMX603* CImageSensorIMX603::instance = nullptr;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX603/CImageSensorIMX603";
constexpr const char* kSettingsSource = "drivers/SENSOR/IMX603/IMX603RegSetting";
// Marks a line the board does not have. It equals two 0xFF bytes, so filling a sPowerRailInfo with
// 0xFF makes every line absent.
constexpr uint16_t kNoLine = 0xFFFF;
constexpr uint32_t kEventI2CWrite = 5;

uint32_t saturate32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// ZIV_scheduler_pause counts in microseconds, hence the factor: 8 ms becomes 8000.
void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

// The power-on order: I/O, digital, both analog supplies, the clock, then
// the shutdown line 2 ms later; 8 ms for the part to wake.
void powerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line5, r.line3, r.line4, r.line1}) line(l, true);
    // Without a shutdown line there is nothing to hold back, so the 2 ms wait is dropped too.
    if (r.line2 != kNoLine) {
        pauseMs(2);
        line(r.line2, true);
    }
    pauseMs(8);
}

// The exact reverse of the power-on order: shutdown first, then the clock, the supplies and I/O
// last, with 2 ms after each stage.
void powerOffSequence(const sPowerRailInfo& r) {
    line(r.line2, false);
    pauseMs(2);
    line(r.line1, false);
    pauseMs(2);
    for (uint16_t l : {r.line4, r.line3, r.line5, r.line7}) line(l, false);
    pauseMs(2);
}

bool readId(CSMBusController* bus, uint8_t id[2]) {
    const uint8_t sub[2] = {kIdentity >> 8, kIdentity & 0xFF};
    return bus->Read(kAddress, sub, 2, id, 2, kSMBDefaultTimeout) == 0;
}

// A blank part reads 0 as its identity; it is ours when it echoes 1 at 0x0510.
bool blankPartEchoes(CSMBusController* bus) {
    const uint8_t sub[2] = {kLinkEnable >> 8, kLinkEnable & 0xFF};
    uint8_t one = 1, back = 0;
    if (bus->Write(kAddress, sub, 2, &one, 1, kSMBDefaultTimeout) != 0) return false;
    if (bus->Read(kAddress, sub, 2, &back, 1, kSMBDefaultTimeout) != 0 || back != 1) return false;
    // Puts the register back to 0 after a good echo, so the test value does not stay in the part.
    const uint8_t zero = 0;
    bus->Write(kAddress, sub, 2, &zero, 1, kSMBDefaultTimeout);
    return true;
}

// The override list's host entries: register, value, reserved.
struct sOverrideEntry {
    // Three 32-bit words, so an entry is 12 bytes and the host's range must be a multiple of that.
    uint32_t reg, value, reserved;
};

}  // namespace

const char* CImageSensorIMX603::Source() const { return kSource; }

// ---- probe and construction

CImageSensorIMX603* CImageSensorIMX603::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    // The module may need power before it can answer, so the rails are mapped and raised before
    // the first read. If no rail is found, the identity is still tried with the lines left alone.
    if (!bus) return nullptr;
    sPowerRailInfo info;
    // All ones means no line at all, so an unmapped record drives nothing.
    memset(&info, 0xFF, sizeof info);
    CPowerSupply* ps = CPowerSupply::instance;
    void* list = nullptr;
    const bool powered = ps && ps->GetPowerRail(channel, ePowerRailSensor, &list) && list;
    if (powered) {
        ps->PowerRailMapping(list, &info);
        powerOnSequence(info);
    }
    uint8_t id[2] = {};
    if (!readId(bus, id)) {
        // An empty socket is a normal result of probing. Adding -1 takes the failed read back out
        // of the bus error count, and the test keeps that count from wrapping below 0.
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        if (powered) powerOffSequence(info);
        return nullptr;
    }
    CLogger::Log("IMX603::%s : SensorID(at 0000): %02x%02x  LINE:%d\n", "IsAttached", id[0], id[1], 780);
    // Accepts 0x0603, or 0x0000 from a part that passes the echo test. The echo writes to the
    // device, and the short circuit keeps that write away from parts that report some other
    // identity.
    const bool present = (id[0] == 0x06 && id[1] == 0x03) || (id[0] == 0 && id[1] == 0 && blankPartEchoes(bus));
    if (!present) {
        // Every refusal powers the module off again: its lines are
        // reference-counted, and the next probe of the row raises them anew.
        if (powered) powerOffSequence(info);
        return nullptr;
    }
    CImageSensorIMX603* s = new CImageSensorIMX603(name, parent, bus, channel, module);
    if (!s) {
        if (powered) powerOffSequence(info);
        return nullptr;
    }
    CLogger::Log("IMX603::%s OK %p LINE:%d\n", "IsAttached", static_cast<void*>(s), 814);
    s->SetVirtualChannel(channel);
    // Hands the mapped lines to the object, whose own record the constructor has filled with
    // absent lines.
    s->PowerRailUpdate(&info);
    s->NVMParserInit();
    return s;
}

CImageSensor* CImageSensorIMX603::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    // A negative channel is treated as slot 0.
    const uint32_t slot = channel < 0 ? 0 : static_cast<uint32_t>(channel);
    // The configurator took the block only whole and inside the shared region.
    const uint64_t module = sc ? sc->SensorModuleDeviceData(slot) : 0;
    return IsAttached(bus, name, parent, reinterpret_cast<const void*>(static_cast<uintptr_t>(module)), 0, slot);
}

// Leaves the object usable before any ConfigSet: mode 0 of the eTN table, default timing and codes
// marked unset with kNoCode. No mode stream is sent here.
CImageSensorIMX603::CImageSensorIMX603(const char* name, CObject* parent, CSMBusController* bus, unsigned long channel,
                                       const void* module)
    : CImageSensorIMX603Family(name, parent, bus, kAddress, module, kOtpBytes, kMaxCoarse, channel),
      mLinkCode(0),
      mReadoutStart(kNoCode),
      mReadoutEnd(kNoCode),
      mReadoutLines(0),
      mQuietStart(0),
      mQuietEnd(0),
      mQuietOffset(0),
      mQuietPending(false),
      mQuietMarked(false),
      mLinkRegValue(2),
      mAlpmEnable(kNoCode),
      mAlpdMode(kNoCode),
      mLinkFreqOverride(0),
      mLinkIndex(kNoCode),
      mLinkIndexFreq(0),
      mLastPattern(kNoCode),
      mSyncDelay(0),
      mHsLevel(0),
      mLink(nullptr),
      mOverride(nullptr),
      mOverrideCount(0),
      mVariant(imx603cfg::eTN),
      mSpd{},
      mSpdLast{},
      mSplitPdOn(false),
      mLumaOut(false),
      mFrameMarker(false),
      mRoiChanged(true),
      mSplitPdLineLength(6032),
      mSpdEnableUs(0),
      mLscRevision(0xFF),
      mDefects{},
      mWindowWords{},
      mDpcRaw{} {
    mPdafDescr = PDAF::SensorDescr::Get(PDAF::WI_IMX603_1x1HVD);
    // The buffer is set to all ones before the module record is copied over it, so bytes the
    // record does not supply read 0xFF.
    memset(mNvm, 0xFF, sizeof mNvm);
    NVMFromModuleRecord();
    mTestPatterns = kTestPatterns;
    mSpd.one = 1;
    mSpd.lumaStreamFlag = 1;
    mSpd.lumaScale = mSpd.lumaScale2 = 2;
    // The corners are inclusive: 0 to 4223 and 0 to 3175 cover 4224 x 3176 pixels.
    mSpd.roiX1 = 4223;
    mSpd.roiY1 = 3175;
    CLogger::Log("%s splitPD cap %d\n", Name(), static_cast<int>(GetSplitPDSize(4, false)));
    memset(&mRails, 0xFF, sizeof mRails);
    uint32_t count = 0;
    const sSensorConfigEntry* modes = imx603cfg::Modes(false, &count);
    ConfigTableSet(modes, count, imx603cfg::Variant(imx603cfg::eTN).version);
    mCurrentConfig = 0;
    mLineLength = 4224;
    mFrameLength = 3024;
    mPixelClock = kPixelClockHz;
    mMipiCount = 2;
    instance = this;
}

CImageSensorIMX603::~CImageSensorIMX603() {
    delete[] mOverride;
    // A newer sensor may already have taken the pointer, and destroying an older one must not
    // clear it.
    if (instance == this) instance = nullptr;
}

uint64_t CImageSensorIMX603::IDGet() const { return kIdentityValue; }
uint16_t CImageSensorIMX603::GetFrameCntRegAddr() const { return kFrameCount; }

void CImageSensorIMX603::PowerOn() { powerOnSequence(mRails); }
void CImageSensorIMX603::PowerOff() { powerOffSequence(mRails); }

// ---- bus helpers: every write is also an event-log entry

uint32_t CImageSensorIMX603::QueueBlock(uint16_t reg, const uint8_t* bytes, size_t n) {
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    // Logs only the first byte of the block, so n must be at least 1. The entry is made even when
    // there is no bus and the call then returns 1.
    EventLog(kEventI2CWrite, reg, 0, bytes[0], 0);
    return mBus ? mBus->EnqueueWrite(mAddress, sub, 2, bytes, n, kSMBDefaultTimeout) : 1;
}

// ---- reset, standby, orientation

uint32_t CImageSensorIMX603::OrientationRegValGet(uint32_t orientation) const {
    // The four orientations are their own register values. Anything larger is logged and falls
    // back to 0, which a caller cannot tell from orientation 0.
    if (orientation < 4) return orientation;
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSettingsSource, 564, "%s: %s: Unsupported orientation %u", Name(),
                       "OrientationRegValGet", orientation);
    return 0;
}

uint32_t CImageSensorIMX603::OrientationFirstPixGet(uint32_t orientation) const {
    // Swaps within each pair: 0 gives 1, 1 gives 0, 2 gives 3, 3 gives 2. An unsupported
    // orientation gives 4, a value outside the table's range.
    static constexpr uint32_t kFirst[4] = {1, 0, 3, 2};
    if (orientation < 4) return kFirst[orientation];
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", kSettingsSource, 594, "%s: %s: Unsupported orientation %u", Name(),
                       "OrientationFirstPixGet", orientation);
    return 4;
}

// ---- debug entry: the host's register overrides

bool CImageSensorIMX603::TakeOverrides(uint64_t first, uint64_t last) {
    // Host memory: a range of whole entries inside the shared region, at
    // most 128 pairs before the terminating zero register.
    if (first == 0 || last <= first) return false;
    // The check above has shown last to be larger than first, so this cannot wrap.
    const uint64_t bytes = last - first;
    if (bytes % sizeof(sOverrideEntry) != 0 || !CSystemConfigurator::InHostShared(first, bytes)) return false;
    const uint64_t entries = bytes / sizeof(sOverrideEntry);
    const auto* e = reinterpret_cast<const sOverrideEntry*>(static_cast<uintptr_t>(first));
    uint32_t n = 0;
    while (n < entries && e[n].reg != 0) ++n;
    // Reaching the end without a zero register means the list is unterminated. A 36-byte range
    // with a zero in its third entry gives entries = 3 and n = 2, which is accepted.
    if (n == 0 || n == entries || n > kOverrideMaxPairs) return false;  // no terminator inside the range
    auto* pairs = new sSensorRegister[n];
    if (!pairs) return false;
    // Register and value are cut to 16 bits, and the reserved word is ignored.
    for (uint32_t i = 0; i < n; ++i) pairs[i] = {static_cast<uint16_t>(e[i].reg), static_cast<uint16_t>(e[i].value)};
    // The old list is freed only once the new one is complete, so a refused or failed request
    // leaves the earlier overrides in force.
    delete[] mOverride;
    mOverride = pairs;
    mOverrideCount = n;
    return true;
}

unsigned long long CImageSensorIMX603::SpecialFn(unsigned long long type, unsigned long long a, unsigned long long b,
                                                 unsigned long long c) {
    // Storing the list sends nothing by itself; the rows go out at the next InitSettingsSet. The
    // host gets 0 whether the list was taken or refused, and only the log tells the two apart.
    if (type == kOverrideCode) {
        if (TakeOverrides(a, b)) CLogger::Log("IMX603 overwrite cmds [%d]\n", static_cast<int>(mOverrideCount));
        else if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", "drivers/SENSOR/IMX603/IMX603", 0, "invalid override data! %llx %d\n", a,
                           static_cast<int>(b > a ? b - a : 0));
        return 0;
    }
    if (type == 12) CImageSensor::SpecialFn(type, a, b, c);
    // Any host mode number: one outside the split-PD modes reports nothing.
    else if (type == 2 && a <= 0x7FFF) GetSplitPDSize(static_cast<int32_t>(a), true);
    return 0;
}

// ---- clock, init streams, mode

void CImageSensorIMX603::InputClockFreqSet() {
    // The board's clock code picks the register pair, and the high byte carries the frequency in
    // MHz: 0x0C is 12 and 0x18 is 24. A missing record or another code writes neither register.
    const sConnectivity* c = Connectivity();
    const uint32_t clock = c ? c->inputClock : 0;
    if (clock == 1) {
        CLogger::Log("%s IMX603: running at 12mHz\n", Name());
        WriteWord(kInputClock, 0x0C00);
        WriteByte(kPllSelect, 1);
    } else if (clock == 2) {
        CLogger::Log("%s IMX603: running at 24mHz\n", Name());
        WriteWord(kInputClock, 0x1800);
        WriteByte(kPllSelect, 2);
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Error("ERR: ", kSource, 885, "%s: external clock frequency not set.\n", Name());
    }
}

uint32_t CImageSensorIMX603::InitSettingsSet() {
    const sCImageSensorConfig* m = Mode();
    // Repeats the init for the current mode, or for stream 0 when there is no mode.
    return InitSettingsSet(m ? m->index : 0);
}

// The order matters: the common stream lays the base, the mode stream changes it, and the single
// writes after them replace what the streams set. It is safe to repeat only as a whole, since each
// part builds on the one before.
uint32_t CImageSensorIMX603::InitSettingsSet(uint32_t index) {
    mLinkRegValue = 2;
    uint8_t rev = 0;
    ReadBytes(kRevision, &rev, 1);
    // Either of the top two revision bits selects the eTY streams. The byte starts at 0, so a read
    // that fails without filling it selects eTN.
    const bool ty = (rev & 0xC0) != 0;
    const sImx603Variant& v = imx603cfg::Variant(ty ? imx603cfg::eTY : imx603cfg::eTN);
    CLogger::Log("IMX%x %s Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", static_cast<unsigned>(IDGet()), v.name,
                 static_cast<unsigned>(mModuleInfo.cameraBuild), (v.version >> 16) & 0xFF, (v.version >> 8) & 0xFF,
                 v.version & 0xFF, static_cast<int>(index));
    // Refuses an index beyond this variant's modes before any stream is sent.
    if (index >= v.modes) return 1;
    // The entry just past the last mode holds the common stream, so a variant's table needs modes
    // + 1 entries with the common one at the end.
    sendSensorConfig(v.entries[v.modes].count, v.entries[v.modes].stream);
    sendSensorConfig(v.entries[index].count, v.entries[index].stream);
    InputClockFreqSet();
    if (!IsSifrMode(static_cast<int32_t>(index))) WriteByte(kSifrRatio, 0);
    if (const sCImageSensorConfig* mm = ConfigAt(static_cast<int32_t>(index)); mm && IsSplitPdMode(mCurrentConfig)) {
        // Split PD is switched off before its window is changed. SIFR modes use half the mode's
        // height for it.
        SplitPDEnable(false);
        SplitPDCfgUpdate(mCurrentConfig, 0, 0, mm->width, IsSifrMode(mCurrentConfig) ? mm->height / 2u : mm->height);
    }
    WriteByte(kLinkReg1, mLinkRegValue);
    WriteByte(kLinkReg2, mLinkRegValue);
    const sCImageSensorConfig* m = ConfigAt(static_cast<int32_t>(index));
    if (CPowerSupply::instance && m)
        CPowerSupply::instance->MiscOutputSet(ePowerOutputAnalog2, 0.0f, (m->binH || m->binV) ? 1 : 0, mChannel);
    // With nothing set, ALPM defaults to 1. The value goes into both bytes of the word, so 1 is
    // written as 0x0101.
    const uint32_t alpm = mAlpmEnable == kNoCode ? 1 : mAlpmEnable & 0xFF;
    WriteWord(kAlpmEnable, static_cast<uint16_t>(alpm << 8 | alpm));
    const uint32_t alpd = mAlpdMode == kNoCode ? 3 : mAlpdMode;
    WriteByte(kAlpdMode, static_cast<uint8_t>(alpd));
    // Mode 0 leaves the link frequency register and mLinkCode as they are. Otherwise the code is
    // remembered, because LpdpFreqHz reports the rate from it.
    if (alpd != 0) {
        mLinkCode = LinkCodeFor();
        WriteWord(kLinkFreq, static_cast<uint16_t>(mLinkCode));
    }
    // Clearing bit 0 keeps the frame length even: 3025 becomes 3024.
    if (m) WriteWord(kFrameLength + 1, static_cast<uint16_t>(m->frameLength & ~1u));
    uint8_t second[3] = {};
    // Three bytes, highest first: 00 0B D0 is 3024. If the read fails, the earlier value stays.
    if (ReadBytes(kSecondFrameLength, second, 3) == 0)
        mSecondFrameLength = uint32_t{second[0]} << 16 | uint32_t{second[1]} << 8 | second[2];
    const sConnectivity* c = Connectivity();
    // The board's level until the link trains at the stored one, which a
    // host's level set replaces.
    if (c && c->hsOutputVoltage) SetHSOutputReg(c->hsOutputVoltage);
    // Sent last so that the host's values win over everything written above.
    if (mOverride) sendSensorConfig(mOverrideCount, mOverride);
    return 0;
}

uint32_t CImageSensorIMX603::ConfigSet(int16_t index) {
    const sCImageSensorConfig* m = ConfigAt(index);
    // A bad index is refused before any member or register changes.
    if (!m || index < 0) return 1;
    // The masks keep multiples of 4 for SIFR, 8 for modes binned both ways and 2 otherwise: 1007
    // becomes 1004, 1000 or 1006.
    mCoarseMask = IsSifrMode(index) ? 0xFFFFC : (m->binH && m->binV) ? 0xFFFF8 : 0xFFFFE;
    // Has to come before InitSettingsSet, which looks at mCurrentConfig to decide on the split-PD
    // setup.
    mCurrentConfig = index;
    InitSettingsSet(m->index);
    ConfigUpdate();
    ReadOutFromMode();
    OutputSizeSet(m->width, m->height);
    // The link carries the mode's image stream.
    sSensorDataTypeInfo& image = mStreamInfo.type[sSensorStreamInfo::kImage];
    image.enable = 1;
    image.width = m->width;
    image.height = m->height;
    // Comes after ConfigUpdate, which resets mSifrRatio and reads it anew for SIFR modes.
    SifrSkipRatioSet(mSifrRatio);
    SyncWrites();
    return 0;
}

void CImageSensorIMX603::SyncWrites() {
    // Modes 2 and 3 share one setup with no delay, and mode 1 adds the delay parameter. All other
    // modes clear the control and leave the sync output register untouched. The writes are queued
    // and go out together at the commit.
    switch (mSyncMode) {
        case 2:
        case 3:
            Queue(kSyncControl, 3, 1);
            Queue(kSyncOutput, 1, 1);
            Queue(kSyncSelect, 0, 1);
            Queue(kSyncDelay, 0, 3);
            break;
        case 1:
            Queue(kSyncControl, 2, 1);
            Queue(kSyncOutput, 1, 1);
            Queue(kSyncSelect, 1, 1);
            // The delay register is three bytes wide, so the parameter is cut to 24 bits.
            Queue(kSyncDelay, mSyncParameter & 0xFFFFFF, 3);
            break;
        default:
            Queue(kSyncControl, 0, 1);
            Queue(kSyncSelect, 0, 1);
            Queue(kSyncDelay, 0, 3);
            break;
    }
    Commit(0);
}

void CImageSensorIMX603::ConfigUpdate() {
    const sCImageSensorConfig* m = Mode();
    if (!m) return;
    // The line length comes from the mode's minIntegration field.
    mLineLength = m->minIntegration;
    mPixelClock = m->pixelClock;
    mFrameLength = m->frameLength;
    // Each mode starts at link frequency index 0. If index 1 was in use, this also derives the
    // override again.
    CurrAgileFreqArraySet(0);
    // The gain codes of the previous mode are marked unset.
    mGainCode = mGainCode2 = kNoCode;
    mSifrRatio = 0;
    mSifrActive = false;
    if (IsSifrMode(mCurrentConfig)) {
        uint8_t ratio = 0;
        // Any nonzero ratio in the part counts as active and is stored as 1. A failed read leaves
        // SIFR off.
        if (ReadBytes(kSifrRatio, &ratio, 1) == 0 && ratio) {
            mSifrRatio = 1;
            mSifrActive = true;
        }
    }
    if (IsSplitPdMode(mCurrentConfig)) {
        const uint32_t h = IsSifrMode(mCurrentConfig) ? m->height / 2u : m->height;
        SplitPDCfgUpdate(mCurrentConfig, 0, 0, m->width, h);
        CLogger::Log("%s ConfigUpdate %zu SPD %d x %d, %d\n", Name(), static_cast<size_t>(mCurrentConfig), m->width, h,
                     static_cast<int>(mSpd.size));
    } else {
        // Leaving split PD clears its state, so the next mode cannot inherit the old window or
        // luma output.
        mSpd.configured = 0;
        mSplitPdOn = mLumaOut = false;
    }
}

// ---- link rate

// The code the part runs its link at (200 kHz units): the override, else
// the link-frequency index's entry, whose 0 leaves the part at its low rate.
uint32_t CImageSensorIMX603::LinkCodeFor() const {
    static constexpr uint32_t kAlpdpFreq[2] = {kAlpdFreq, 0};
    // An override wins over the index. At 200 kHz a step, 9 Gbit/s is code 45000. An index outside
    // the table uses entry 0.
    return mLinkFreqOverride ? mLinkFreqOverride : kAlpdpFreq[mAgileCurrent < 2 ? mAgileCurrent : 0];
}

// The rate written last: 9 Gbit/s at index 0, 4.15 at index 1 (the part's
// own), an override's; the MIPI-equivalent clock is half of it.
uint64_t CImageSensorIMX603::LpdpFreqHz() const {
    // Code 0 means the part's own low rate, so that rate is reported instead of 0. The product
    // needs 64 bits: 45000 x 200000 is 9,000,000,000.
    return mLinkCode ? uint64_t{mLinkCode} * 200000u : uint64_t{kAlpdFreqLow} * 200000u;
}
uint64_t CImageSensorIMX603::MipiFreqHz() const { return LpdpFreqHz() / 2; }

// The base's 32-bit MIPI answer saturates: the high rate is wider.
uint32_t CImageSensorIMX603::MipiFreqGet() const { return saturate32(MipiFreqHz()); }
uint64_t CImageSensorIMX603::LpdpFreqGet() const { return LpdpFreqHz(); }

// Two link frequencies; a new one re-derives the link-rate override.
uint32_t CImageSensorIMX603::CurrAgileFreqArraySet(uint32_t index) {
    if (index >= kLinkFrequencies) return 1;
    if (index != mAgileCurrent) {
        mAgilePrevious = mAgileCurrent;
        // The new index is stored before MipiFreqConfigSet(0) runs, because that call chooses the
        // rate from it.
        mAgileCurrent = index;
        MipiFreqConfigSet(0);
    }
    return 0;
}

uint32_t CImageSensorIMX603::MipiFreqConfigSet(uint32_t index) {
    // Both values must match: request 0 means a different rate at each frequency index, so the
    // same request after an index change has to go through.
    if (index == mLinkIndex && mAgileCurrent == mLinkIndexFreq) return 0;
    if (index >= 1 && index <= 4096) return 1;
    if (index == 0xFFFF) {
        mLinkFreqOverride = 0;
        mAlpmEnable = 1;
        // Mode 0 makes the next InitSettingsSet skip the link frequency, so the rate stays with
        // the streams.
        mAlpdMode = 0;
        CLogger::Log("%s: DEBUG Override: ALPM disable\n", Name());
    } else if (index == 0) {
        mAlpdMode = 3;
        mLinkFreqOverride = mAgileCurrent == 1 ? kAlpdFreqLow : kAlpdFreq;
        mAlpmEnable = 1;
        CLogger::Log("%s: DEBUG Override: frequency (Hz): %llu\n", Name(),
                     static_cast<unsigned long long>(mLinkFreqOverride) * 200000ull);
    } else {
        mAlpdMode = 3;
        // The request is itself a code in 200 kHz units: 20750 asks for 4.15 Gbit/s.
        mLinkFreqOverride = index;
        mAlpmEnable = 1;
        CLogger::Log("%s: DEBUG Override: frequency (Hz): %llu\n", Name(),
                     static_cast<unsigned long long>(mLinkFreqOverride) * 200000ull);
    }
    mLinkIndex = index;
    mLinkIndexFreq = mAgileCurrent;
    // While stopped, only the members change, and the next InitSettingsSet writes them.
    if (mStreaming) {
        // Without an override no frequency is queued, and mLinkCode keeps naming the rate written
        // last.
        if (mLinkFreqOverride) {
            Queue(kLinkFreq, mLinkFreqOverride, 2);
            mLinkCode = mLinkFreqOverride;
        }
        Queue(kAlpmEnable, (mAlpmEnable & 0xFF) << 8 | (mAlpmEnable & 0xFF), 2);
        Queue(kAlpdMode, mAlpdMode, 1);
        Commit(0);
    }
    return 0;
}

// ---- info

uint32_t CImageSensorIMX603::InfoGet(void* record) {
    // Fills a packed record through byte offsets, so it needs no alignment. The caller must
    // provide 32 bytes plus the size of sCImageSensorModuleInfo.
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    const uint32_t head[4] = {kAddress, 1000000, mTestPatterns, 1};
    memcpy(p, head, sizeof head);
    const uint16_t half = 2048;
    // The half word takes bytes 16 and 17. Bytes 18 and 19 are not written and keep the caller's
    // contents.
    memcpy(p + 16, &half, 2);
    const uint32_t rate = 1000000;
    memcpy(p + 20, &rate, 4);
    // The module's record (its serial text with it), then the closing pair
    // and the record's last word, which names no strobe.
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t tail[2] = {kInfoTail0, kInfoTail1};
    // The pair follows the module record directly, so its offset, and that of the last word, moves
    // with the size of sCImageSensorModuleInfo.
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), tail, sizeof tail);
    const uint32_t none = 0;
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo) + sizeof tail, &none, sizeof none);
    return 0;
}

void CImageSensorIMX603::ThumbnailSet(uint32_t, uint32_t) {
    CLogger::Print("%s: %s Not supported on IMX603\n", Name(), "ThumbnailSet");
}

void CImageSensorIMX603::ThumbnailEnable(bool) {
    CLogger::Print("%s: %s Not supported on IMX603\n", Name(), "ThumbnailEnable");
}
