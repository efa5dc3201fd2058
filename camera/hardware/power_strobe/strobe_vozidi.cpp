/*
 * Drives an infrared projector controller and its two companion devices over SMBus. IsAttached
 * raises the power rails, checks the chip's ID and builds the driver. A ProjectorMode becomes
 * drive settings in two stages: ApplyMode turns its words into the context mCtx without touching
 * the bus, then LEDTorchControl has SetContext write the context into the register script,
 * RunScript send it, and only then arms. So a mode must be applied before the turn-on command that
 * uses it. Register writes go through OneByteUpdateQueue, whose cache drops repeats until Reset
 * empties it.
 */
#include "camera/hardware/power_strobe/strobe_vozidi.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/hardware/power_strobe/dot_monitor.h"
#include "camera/hardware/power_strobe/flood_monitors.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {
constexpr const char* kSource = "drivers/STROBE/CStrobeVozidi";
constexpr uint16_t kNoLine = 0xFFFF;
constexpr uint8_t kArmReg = 0x2E, kArmValue = 0x69, kIdleReg = 0x31, kAuxReg = 0x46, kSelect34 = 0x48, kSelectAB = 0x49,
                  kSelectC = 0x4A, kOutputs = 0x55, kOtpPage = 0x24, kTestUnlock = 0xBC, kTrimEnable = 0xBF;
// Half a step is added before dividing by this, so codes round to nearest: 58000 µA gives (58000 +
// 2627) / 5254 = 11.
constexpr uint32_t kAuxStep = 5254;  // µA per IOUT3/IOUT4 code

// Takes pulse widths in µs and currents in mA, with IOUT1 before IOUT0. Words 3, 6 and 9 are the
// currents of IOUT1, IOUT0 and IOUT2; pw2 lands only in word 11. Words left at zero mean no delay,
// no pulse override and no auxiliary current.
ProjectorMode mode(uint32_t pw, uint32_t i1, uint32_t i0, uint32_t i2, uint32_t pw2) {
    ProjectorMode m{};
    m.w[3] = i1;
    m.w[5] = pw;
    m.w[6] = i0;
    m.w[8] = pw;
    m.w[9] = i2;
    m.w[11] = pw2;
    m.w[14] = pw;
    m.w[17] = pw;
    return m;
}

// The default modes (table A; table B for hardware 0x204 and 0x205).
const ProjectorMode kTableA[CStrobeVozidi::kModes] = {
    mode(2940, 0, 0, 0, 2940),       mode(2940, 1529, 0, 0, 2940),  mode(2940, 1242, 0, 0, 2940),
    mode(2940, 1529, 1824, 0, 2940), mode(2940, 828, 986, 0, 2940), mode(1000, 0, 0, 222, 1000),
    mode(2940, 394, 0, 0, 2940),
};
const ProjectorMode kTableB[CStrobeVozidi::kModes] = {
    mode(3250, 0, 0, 0, 3250), mode(3250, 1336, 0, 0, 3250), mode(2100, 1336, 0, 0, 2100), mode(3250, 0, 0, 0, 3250),
    mode(3250, 0, 0, 0, 3250), mode(1000, 0, 0, 222, 1000),  mode(3250, 394, 0, 0, 3250),
};

struct ScriptInit {
    uint16_t reg, value;
};
// The order here is the order of the writes. ScriptSet only changes entries already present, so a
// register that SetContext is to program must have a row here.
constexpr ScriptInit kDefaultScript[] = {
    {0x28, 0}, {0x4A, 0}, {0x4B, 0}, {0x4C, 9}, {0x4D, 0},    {0x4E, 0}, {0x4F, 0},
    {0x48, 0}, {0xE0, 0}, {0xE1, 0}, {0x54, 1}, {0x55, 0x1F}, {0x56, 0}, {0x57, 0},
    {0x58, 0}, {0x59, 0}, {0x61, 0}, {0x62, 0}, {0x63, 0},    {0x5F, 6}, {0x60, 6},
};

bool tableBVersion(uint32_t hw) { return hw == 0x204 || hw == 0x205; }

// Lines marked kNoLine are skipped, so callers can pass a rail description with unused entries.
void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

// Lines go up in the reverse of the order lower() drops them. The settling delay is spent only
// when the last one, line1, exists.
void raise(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line8, r.line2, r.line1}) line(l, true);
    if (r.line1 != kNoLine) ISP_delay(nullptr, 10);
}

void lower(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line1, r.line2, r.line8, r.line7}) line(l, false);
}

// Filling with 0xFF presets every line to kNoLine. When no rail is found the result is false and
// the record stays that way, so raise() and lower() then do nothing.
bool railOf(unsigned long channel, sPowerRailInfo& rail) {
    memset(&rail, 0xFF, sizeof rail);
    CPowerSupply* ps = CPowerSupply::instance;
    void* list = nullptr;
    if (!ps || !ps->GetPowerRail(channel, ePowerRailStrobe, &list) || !list) return false;
    ps->PowerRailMapping(list, &rail);
    return true;
}

// A bus the channel's connectivity names (entry 0 sensor, 3 strobe B), or
// the projector's own.
CSMBusController* channelBus(unsigned long channel, unsigned entry, CSMBusController* own) {
    // Falls back to the projector's own bus at each gap: no configurator, no connectivity for the
    // channel, a negative bus number or no controller for it.
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const sConnectivity* c = sc ? sc->ConnectivitiesGet(static_cast<uint32_t>(channel)) : nullptr;
    if (!c) return own;
    const int32_t bus = entry == 0 ? c->sensorBus : c->strobeBBus;
    CSMBusController* b = bus >= 0 ? sc->SMBInstanceGet(static_cast<uint32_t>(bus)) : nullptr;
    return b ? b : own;
}

// Divides before multiplying to stay within 32 bits: 12 MHz and 2940 µs give 12000 * 2940 =
// 35280000. At 12 MHz the product fits up to 357913 µs.
uint32_t cycles(uint32_t clockHz, uint32_t us) { return clockHz / 1000 * us; }
}  // namespace

// ---- tables

int CStrobeVozidi::MasterClockByte(uint32_t hz) {
    // Covers 6 MHz to just below 27.5 MHz in steps of 500 kHz, four codes apart. The default 12
    // MHz is step 12, so 48 + 48 = 96. Lower clocks are held at 48, higher ones return -1 and the
    // constructor then keeps its old byte.
    if (hz >= 6000000 + 43 * 500000) {
        CLogger::Error("ERR: ", kSource, 1137, "%s: %d not exists\n", "MasterClockByte", static_cast<int>(hz));
        return -1;
    }
    const uint32_t step = hz < 6000000 ? 0 : (hz - 6000000) / 500000;
    return static_cast<int>(48 + 4 * step);
}

// Code 0 stands for anything below 850 mV, then one code per 50 mV up to 30. The default 1100 mV
// gives 1 + 250 / 50 = 6, the value the default script carries in 0x5F and 0x60.
int CStrobeVozidi::IdleVoltageByte(uint32_t mv) {
    if (mv >= 2350) {
        CLogger::Error("ERR: ", kSource, 1137, "%s: %d not exists\n", "IdleVoltageByte", static_cast<int>(mv));
        return -1;
    }
    return mv < 850 ? 0 : static_cast<int>(1 + (mv - 850) / 50);
}

// Output 2 has its own scale with an offset, so 0 µA maps to code 10 and 222000 µA to (222000 +
// 87118) / 8297 = 37. The other outputs round to 9860 µA steps: 1529000 µA gives 155. The caps
// keep both results at 255 or below, so the cast to a byte loses nothing.
uint8_t CStrobeVozidi::GetCurrentCode(uint32_t microamps, uint8_t output) {
    if (output == 2) return static_cast<uint8_t>(((microamps < 2032760 ? microamps : 2032760) + 87118) / 8297);
    if (microamps > 2514300) {
        CLogger::Error("ERR: ", kSource, 1673, "current (%d uA) too high!\n", static_cast<int>(microamps));
        microamps = 2514300;
    }
    return static_cast<uint8_t>((microamps + 4930) / 9860);
}

// An entry out of range yields entry 0, whose currents are all zero. The reference is to a
// constant table, so callers copy it before changing words.
const ProjectorMode& CStrobeVozidi::DefaultMode(bool tableB, uint32_t entry) {
    return (tableB ? kTableB : kTableA)[entry < kModes ? entry : 0];
}

// The first usable width wins in the order listed; zero and all ones count as unset. Returns 0
// when none is set.
uint32_t CStrobeVozidi::GetPrimaryPulseWidth(const ProjectorMode& m) {
    for (unsigned w : {5u, 8u, 11u, 14u, 17u})
        if (m.w[w] != 0 && m.w[w] != 0xFFFFFFFF) return m.w[w];
    return 0;
}

// ---- probe and creation

CStrobeVozidi* CStrobeVozidi::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                         unsigned long channel) {
    sPowerRailInfo rail;
    railOf(channel, rail);
    // The rails must be up before the ID read, since the chip cannot answer unpowered. Each path
    // that ends without a driver lowers them again at the end.
    raise(rail);
    uint8_t id[3] = {};
    const uint8_t reg = 0x00;
    CStrobeVozidi* d = nullptr;
    if (!bus || bus->Read(kAddress, &reg, 1, id, 3, 2)) {
        if (bus) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
    } else {
        const uint32_t devid = uint32_t{id[0]} << 8 | id[1];
        if (devid != 0x00B6 && devid != 0x01B6) {
            CLogger::Log("Unrecognized Vozidi DEVID %02x%02x%02x\n", id[0], id[1], id[2]);
        } else {
            TestModeCheck(bus, channel);
            // DEVID 0x00B6 is accepted only with a third ID byte of 0x10, while 0x01B6 is accepted
            // with any.
            if (devid == 0x00B6 && id[2] != 0x10) {
                CLogger::Log("Unsupported Vozidi version %02x%02x%02x\n", id[0], id[1], id[2]);
            } else {
                // Packs the ID as DEVID in the high half and the revision in bits 8 to 15: bytes
                // 00 B6 10 give 0x00B61000. Bit 24 therefore tells the two DEVIDs apart, which
                // LoadOTPfromRegs relies on.
                d = new CStrobeVozidi(name, parent, bus, channel, devid << 16 | uint32_t{id[2]} << 8, &rail);
                const uint32_t hw = d->ProjectorHWVersionGet();
                if (hw <= 0x101) {
                    CLogger::Log("%s: Unsupported PROJ HW version %x\n", d->Name(), hw);
                    // Version 0 means no companion was found, and the driver is kept. Versions
                    // 0x100 and 0x101 are dropped; the delete comes before the rails are lowered,
                    // so the destructor's register writes still reach a powered chip.
                    if (hw != 0) {
                        delete d;
                        d = nullptr;
                    }
                }
            }
        }
    }
    if (!d) lower(rail);
    return d;
}

CStrobeVozidi::CStrobeVozidi(const char* name, CObject* parent, CSMBusController* bus, unsigned long channel,
                             uint32_t version, const sPowerRailInfo* rail)
    : CStrobeDriver(name, parent, nullptr, bus, kAddress),
      mFlood(nullptr),
      mDot(nullptr),
      mRealBus(bus),
      mChannel(channel),
      mVersion(version),
      mHwVersion(0),
      mRail{},
      mScript{},
      mCache{},
      mCacheValid{},
      mCtx{},
      mRequested{},
      mMode{},
      mClockHz(12000000),
      mIdleMv(1100),
      mClockByte(0),
      mIdleByte(0),
      mAux(4),
      mBusy(false),
      mSkipCCDisable(true),
      mTrace(false),
      mErrorRecovery(false),
      mArmed(false),
      mNtc{kNoTemperature, kNoTemperature, kNoTemperature},
      mDie{kNoTemperature, kNoTemperature, kNoTemperature},
      mNtcHistory{kNoTemperature, kNoTemperature},
      mFloodTemp(kNoTemperature),
      mFloodR(0),
      mFloodDR(0),
      mDiePhase(0xFE),
      mLatched{},
      mSafetyCC(0),
      mCCStatus(0),
      mDeviceState(0),
      mCompanionStatus(0),
      mLvt(0),
      mThrottle(0),
      mCapacitance(0),
      mFloodStatus(0),
      mThermal(false),
      mOverheatEvent(false),
      mProtection(false),
      mProtectionCount(1),
      mFloodSamples(0),
      mFloodSampleLimit(0),
      mStrobeCount{0xFF, 0xFF},
      mBuild(0xFF),
      mSpec{},
      mMaxPulse{2940, 2940},
      mResetSinceResume(false),
      mTableB(false),
      mOtp{},
      mMax{},
      mSerial{},
      mSelectAB(0),
      mSelect34(0) {
    // The order below matters: the bus must be set before any register write, and the companions
    // must exist before Reset powers them and LoadOTPfromRegs derives the hardware version.
    mBus = mDefaultBus = bus;
    if (rail) mRail = *rail;
    PowerRailUpdate(rail);
    char sub[48];
    snprintf(sub, sizeof sub, "%sFLD", name);
    // The flood device is probed first because its pointer is handed to the dot device's probe.
    mFlood = CFloodEFuse::IsAttached(channelBus(channel, 0, bus), sub, this, channel);
    snprintf(sub, sizeof sub, "%sTLUP", name);
    mDot = CDotEFuse::IsAttached(channelBus(channel, 3, bus), sub, this, mFlood);
    if (!mDot) CLogger::Log("No TLUP device detected.\n");
    // The strict comparison leaves one free slot for the end marker that stops every walk over the
    // script.
    static_assert(sizeof kDefaultScript / sizeof kDefaultScript[0] < kScriptEntries);
    size_t n = 0;
    for (const ScriptInit& e : kDefaultScript) mScript[n++] = {e.reg, e.value};
    mScript[n] = {static_cast<uint16_t>(kScriptEnd), 0};
    const int clock = MasterClockByte(mClockHz), idle = IdleVoltageByte(mIdleMv);
    if (clock >= 0) mClockByte = static_cast<uint8_t>(clock);
    if (idle >= 0) mIdleByte = static_cast<uint8_t>(idle);
    mPowerOn = 1;
    Reset();
    ChipInit();
    SetContext();
    LoadOTPfromRegs();
    // Can only be decided after LoadOTPfromRegs has set mHwVersion, and must come before Standby,
    // which loads its mode from the table chosen here.
    if (tableBVersion(mHwVersion)) {
        mTableB = true;
        mMaxPulse[0] = 3250;
        mMaxPulse[1] = 2100;
        if (mFlood) {
            mFlood->SetCalCurrent(1890000, true);
            mFlood->PulseWidthSet(2850);
        }
    }
    Standby(false);
    const uint32_t spec[7] = {220, 141000, 14882, 7, 200000, 16000, 7};
    memcpy(mSpec, spec, sizeof mSpec);
    mBuild = 0xFF;
}

// Clears the arm register first, then the others, and deletes the dot device before the flood
// device it was given. The power lines are left to the caller.
CStrobeVozidi::~CStrobeVozidi() {
    mBusy = true;
    OneByteUpdateQueue(kArmReg, 0);
    OneByteUpdateQueue(0x85, 0x40);
    for (uint8_t r = 0x86; r <= 0x89; ++r) OneByteUpdateQueue(r, 0);
    OneByteUpdateQueue(0x29, 0);
    mBusy = false;
    delete mDot;
    delete mFlood;
}

// ---- bus

uint32_t CStrobeVozidi::Read(uint8_t reg, uint8_t* out, uint32_t bytes, uint32_t timeout) {
    // Gives a burst of writes time to drain before a read with the timeout of 10. It is a single
    // pause, not a wait for mBusy to clear; reads with other timeouts go out at once.
    if (mBusy && bytes > 0 && timeout == 10) ZIV_scheduler_pause(3000);
    return mBus ? mBus->Read(kAddress, &reg, 1, out, bytes, timeout) : 1;
}

// 0x2E, 0x31 and 0x46 are left out of the cached range, so arm, idle and auxiliary commands are
// sent even when the value is unchanged.
bool CStrobeVozidi::Cached(uint8_t reg) const {
    return (reg >= 0xE0 && reg <= 0xE5) || (reg >= 0x28 && reg <= 0x75 && reg != 0x2E && reg != 0x31 && reg != 0x46);
}

void CStrobeVozidi::OneByteUpdateQueue(uint8_t reg, uint8_t value) {
    // The cache holds the last value queued, not one the chip confirmed. Anything that makes the
    // chip lose its registers must be followed by Reset, or the next write of an equal value would
    // be skipped.
    if (Cached(reg)) {
        if (mCacheValid[reg] && mCache[reg] == value) return;
        mCache[reg] = value;
        mCacheValid[reg] = true;
    }
    // mArmed follows the last value queued for the arm register; any value other than kArmValue
    // counts as disarmed.
    if (reg == kArmReg) mArmed = value == kArmValue;
    if (!mBus) return;
    mBus->EnqueueQuickWrite(kAddress, reg, 1, value, 1, kSMBDefaultTimeout);
    mBus->Trigger(true, eDeviceI2CUpdateOther, nullptr, nullptr, kSMBDefaultTimeout);
}

void CStrobeVozidi::Arm() { OneByteUpdateQueue(kArmReg, kArmValue); }

void CStrobeVozidi::Disarm() {
    OneByteUpdateQueue(kArmReg, 0);
    OneByteUpdateQueue(kIdleReg, 0x10);
}

// ---- register script and context

void CStrobeVozidi::ScriptSet(uint16_t reg, uint16_t value) {
    // Changes the first entry for the register; a register not in the script is silently ignored.
    for (ScriptEntry& e : mScript) {
        if (e.reg == kScriptEnd) break;
        if (e.reg == reg) {
            e.value = value;
            return;
        }
    }
}

uint16_t CStrobeVozidi::ScriptValue(uint16_t reg) const {
    for (const ScriptEntry& e : mScript) {
        if (e.reg == kScriptEnd) break;
        if (e.reg == reg) return e.value;
    }
    return 0;
}

// Entries at 0x100 and above are not registers: the end marker stops the walk, a pause entry
// waits, others are skipped. Through the cache, only registers whose value changed reach the bus.
// mBusy covers the whole run so that reads hold back.
void CStrobeVozidi::RunScript() {
    mBusy = true;
    for (const ScriptEntry& e : mScript) {
        if (e.reg == kScriptEnd) break;
        if (e.reg == kScriptPause) ZIV_scheduler_pause(uint32_t{e.value} * 1000);
        else if (e.reg < 0x100) OneByteUpdateQueue(static_cast<uint8_t>(e.reg), static_cast<uint8_t>(e.value));
    }
    mBusy = false;
}

void CStrobeVozidi::SetContext() {
    // Only the script changes here; nothing reaches the chip until RunScript.
    ScriptSet(0x5F, mIdleByte);
    ScriptSet(0x60, mIdleByte);
    ScriptSet(0x54, mCtx.enabled ? 1 : 0);
    if (mCtx.enabled) {
        // IOUT2 together with IOUT0 or IOUT1 is logged, but the context is still programmed.
        if (mCtx.select == 3 || mCtx.select == 5 || mCtx.select == 7)
            CLogger::Error("ERR: ", kSource, 1707, "%s: unsupported buck boost configuration on context A! %x\n",
                           Name(), mCtx.select);
        // Delay and pulse are split over three registers as a 20-bit count of 1000 clock cycles.
        // For 2940 µs at 12 MHz the count is 35280, or 0x89D0: 0xD0 goes to 0x61, 0x89 to 0x62 and
        // 0 to 0x63.
        const uint32_t t = cycles(mClockHz, mCtx.delayUs), u = cycles(mClockHz, mCtx.pulseUs);
        ScriptSet(0x57, (t / 1000) & 0xFF);
        ScriptSet(0x58, (t / 256000) & 0xFF);
        ScriptSet(0x59, (t / 65536000) & 0xF);
        ScriptSet(0x61, (u / 1000) & 0xFF);
        ScriptSet(0x62, (u / 256000) & 0xFF);
        ScriptSet(0x63, (u / 65536000) & 0xF);
        ScriptSet(0x4B, GetCurrentCode(mCtx.iout[0], 0));
        ScriptSet(0x4C, GetCurrentCode(mCtx.iout[1], 1));
        ScriptSet(0x4D, GetCurrentCode(mCtx.iout[2], 2));
    }
    uint32_t select = 0;
    // The auxiliary outputs run only alongside IOUT0 or IOUT1. With flood alone or nothing
    // selected, the select register goes to 0 and the current codes in the script stay as they
    // were.
    if (mCtx.select >= 2) {
        if (mCtx.iout[3]) {
            mCtx.iout[3] += kAuxStep / 2;
            ScriptSet(0xE0, static_cast<uint16_t>(mCtx.iout[3] / kAuxStep));
            select |= 0x20;
        } else {
            ScriptSet(0xE0, 0);
        }
        if (mCtx.iout[4]) {
            mCtx.iout[4] += kAuxStep / 2;
            ScriptSet(0xE1, static_cast<uint16_t>(mCtx.iout[4] / kAuxStep));
            select |= 0x10;
        } else {
            ScriptSet(0xE1, 0);
        }
    }
    ScriptSet(kSelect34, static_cast<uint16_t>(select));
    mSelect34 = select;
}

void CStrobeVozidi::ChipInit() {
    // The constructor sets mSkipCCDisable, so its own call only clears the temperature state. The
    // 0xE4 to 0xE6 writes are bracketed by turning kTrimEnable on and off.
    if (!mSkipCCDisable) {
        ZIV_scheduler_pause(1000);
        mBusy = true;
        OneByteUpdateQueue(kTestUnlock, kUnlockValue);
        OneByteUpdateQueue(kTrimEnable, 1);
        OneByteUpdateQueue(0xE4, 0xFF);
        OneByteUpdateQueue(0xE5, 0xFF);
        OneByteUpdateQueue(0xE6, 0xE1);
        OneByteUpdateQueue(kTrimEnable, 0);
        ZIV_scheduler_pause(1000);
        mBusy = false;
        CLogger::Print("VOZIDI: %s - CC disabled\n", Name());
    }
    mDiePhase = 0xFE;
    for (float& t : mNtc) t = kNoTemperature;
    for (float& t : mDie) t = kNoTemperature;
    mNtcHistory[0] = mNtcHistory[1] = kNoTemperature;
    mFloodTemp = kNoTemperature;
}

// ---- modes

uint32_t CStrobeVozidi::ProjectorModeControl(uint32_t type, uint32_t sub, uint32_t level, uint32_t pw, void* out) {
    // Maps the pattern type to an entry of the default table. An unknown type is logged and gets
    // entry 0, so what is applied has no main current.
    static const uint8_t kEntry[9] = {5, 1, 1, 5, 3, 1, 2, 4, 0};
    uint32_t entry = 0;
    if (type < 9) entry = kEntry[type];
    else CLogger::Error("ERR: ", kSource, 1822, "%s: unsupported projector pattern 0x%x\n", Name(), type);
    ProjectorMode m = DefaultMode(mTableB, entry);
    // Levels are shares of 255: type 5 at level 128 on table A gives 1529 * 128 / 255 = 767 mA.
    // Type 0 ignores the level.
    const uint32_t lv = level > 255 ? 255 : level;
    switch (type) {
        case 1:
        case 2:
        case 5:
        case 6: m.w[3] = m.w[3] * lv / 255; break;
        case 4:
        case 7:
            m.w[3] = m.w[3] * lv / 255;
            m.w[6] = m.w[6] * lv / 255;
            break;
        case 3:
            // With a flood device its calibrated current replaces the table's: 1890000 µA becomes
            // 1890 mA at level 255. Without one the table's current stands and the level has no
            // effect.
            if (mFlood) {
                m.w[9] = ((mFlood->CalCurrentGet() + 990) / 1000 * lv) / 255;
                if (mFlood->PulseWidthGet()) m.w[11] = mFlood->PulseWidthGet();
            }
            break;
        default: break;
    }
    // mBuild is 0xFF until GetProjectorSpec reads it, so 45 mA can be chosen only after that call.
    // Sub-mode 1 feeds IOUT3, 2 feeds IOUT4, any other value neither.
    const uint32_t v = tableBVersion(mHwVersion) ? 55 : mBuild == 0x51 ? 45 : 58;
    m.w[12] = sub == 1 ? v : 0;
    m.w[15] = sub == 2 ? v : 0;
    if (pw) {
        m.w[1] = ProjectorMode::kPulseOverride;
        m.w[2] = pw;
    }
    ApplyMode(m);
    // The caller gets the mode as requested, before any protection substitute or current cap in
    // ApplyMode.
    if (out) memcpy(out, &m, sizeof m);
    return 1;
}

uint32_t CStrobeVozidi::ProjectorModeControl(const uint8_t* bytes) {
    // The bytes are taken as raw mode words and copied out, so the pointer needs no alignment but
    // must cover a whole ProjectorMode. No level scaling is done.
    if (!bytes) return 1;
    ProjectorMode m;
    memcpy(&m, bytes, sizeof m);
    return ApplyMode(m);
}

// A current above the OTP's maximum is applied at the maximum, so the
// context and what validation expects match the code the chip gets.
uint32_t CStrobeVozidi::ApplyMode(const ProjectorMode& requested) {
    ProjectorMode m = requested;
    // While protection or overheating is flagged, a substitute is worked into the local copy, so
    // the caller's mode is untouched and every later step sees the substitute.
    if (mProtection || mThermal) ProtectionSubstitute(m);
    mCtx = Context{};
    uint32_t i[3] = {m.w[6] & 0xFFFF, m.w[3] & 0xFFFF, m.w[9] & 0xFFFF};  // IOUT0, IOUT1, IOUT2 in mA
    mCtx.pulseUs = m.w[1] == ProjectorMode::kPulseOverride ? m.w[2] : GetPrimaryPulseWidth(m);
    static const int kLine[3] = {1914, 1919, 1924};
    for (unsigned k = 0; k < 3; ++k) {
        // 0xFFFF marks an output as unset, and a maximum of 0 means no limit is known; neither is
        // capped.
        if (i[k] == 0xFFFF || !mMax[k] || i[k] <= mMax[k]) continue;
        CLogger::Error("ERR: ", kSource, kLine[k], "%s: iout%u %d - max%u %d\n", Name(), k, static_cast<int>(i[k]), k,
                       static_cast<int>(mMax[k]));
        i[k] = mMax[k];
    }
    if (mFlood) {
        // These checks only log. The current may exceed the calibration by 1000 µA and the pulse
        // by 5 µs before they do.
        const uint32_t cal = mFlood->CalCurrentGet(), calPw = mFlood->PulseWidthGet();
        if (cal && cal + 1000 < i[2] * 1000)
            CLogger::Error("ERR: ", kSource, 1929, "%s: IOUT2 %d - calI2 %d\n", Name(), static_cast<int>(i[2]),
                           static_cast<int>(cal));
        if (i[2] && calPw && mCtx.pulseUs > calPw + 5)
            CLogger::Error("ERR: ", kSource, 1934, "%s: PW %d - calPW %d\n", Name(), static_cast<int>(mCtx.pulseUs),
                           static_cast<int>(calPw));
    }
    for (unsigned k = 0; k < 3; ++k) {
        mRequested[k] = i[k] * 1000;
        mCtx.iout[k] = i[k] == 0xFFFF ? 0 : i[k] * 1000;
    }
    mCtx.enabled = true;
    // Bit 0 is IOUT2, bit 1 IOUT1 and bit 2 IOUT0, so a mode using IOUT0 and IOUT1 gives 6.
    mCtx.select = (i[1] != 0) << 1 | (i[0] != 0) << 2 | (i[2] != 0);
    mCtx.delayUs = m.w[4] != ProjectorMode::kKeepDelay ? m.w[4] : mCtx.delayUs;
    for (unsigned k = 3; k < 5; ++k) {
        // The product is formed in 64 bits because the mode word is a full 32 bits and could wrap
        // past the cap.
        const uint64_t ua = uint64_t{m.w[k == 3 ? 12 : 15]} * 1000;
        mCtx.iout[k] = static_cast<uint32_t>(ua < kMaxAuxMicroamps ? ua : kMaxAuxMicroamps);
    }
    mMode = m;
    return 1;
}

uint32_t CStrobeVozidi::GetProjectorDefaultLUT(void* modes) {
    // The buffer must hold kModes entries. Both tables have the same size, so one sizeof serves
    // either.
    if (!modes) return 0;
    memcpy(modes, mTableB ? kTableB : kTableA, sizeof kTableA);
    return kModes;
}

// ---- turn-on control

void CStrobeVozidi::LEDTorchControl(uint32_t command) {
    if (!mPowerOn || mThermal)
        CLogger::Error("ERR: ", kSource, 1380, "%s: %s.\n", "LEDTorchControl", "\x1b[33mPROJECTOR IS OFF\x1b[39m");
    // Commands 3 to 5 write one register and return, with no check of watchdog, permission or
    // power, and leave the mode as it is.
    if (command == 3) return OneByteUpdateQueue(kAuxReg, mAux);
    if (command == 4) return OneByteUpdateQueue(kOutputs, 0);
    if (command == 5) return OneByteUpdateQueue(kOutputs, 0x1F);
    const bool expired = WDTExpired() != 0;
    bool leftArmed = false;
    // An unpowered chip is never armed; a hot one fires only the protection
    // substitute's frames.
    if (!expired && command != 6 && mPermission > 0 && mPowerOn) {
        // Currents and timing must be in the chip before Arm, or it could fire with those of the
        // previous context.
        SetContext();
        RunScript();
        // Commands 0 and 2 arm; others, such as 1, program the chip and choose its outputs but arm
        // only during error recovery.
        if (command == 0 || command == 2 || mErrorRecovery) {
            Arm();
            if (mFlood) mFlood->Standby(false);
        } else {
            if (mFlood) mFlood->SetContext(static_cast<eMurvOPModes>(mCtx.select & 1));
            // Indexed by the context's output bits: 6, IOUT0 with IOUT1, gives 3, and flood alone
            // gives 4. The combinations SetContext logs as unsupported all give 5.
            static const uint8_t kSelect[8] = {0, 4, 2, 5, 1, 5, 3, 5};
            mSelectAB = kSelect[mCtx.select & 7];
            OneByteUpdateQueue(kSelectAB, static_cast<uint8_t>(mSelectAB));
        }
        leftArmed = mArmed;
    } else {
        if (command == 6) ProjectorState(true, nullptr);
        Disarm();
        if (mFlood) mFlood->Standby(true);
        if (expired) CLogger::Error("ERR: ", kSource, 1407, "%s: PROJECTOR WDT EXPIRED.\n", Name());
        else if (command == 6 || mPermission > 0)
            CLogger::Log("PROJECTOR Standby. %d @%llu\n", static_cast<int>(command),
                         IspTimeCodeGet() * 1000000ull / (IspTimestampFrequency() ? IspTimestampFrequency() : 1));
        else CLogger::Error("ERR: ", kSource, 1403, "%s: PROJECTOR ON DENIED.\n", Name());
    }
    // mMode shows currents and a pulse override only while armed. The context is not cleared, so a
    // command 1 can be followed by command 0 and fire with the same settings.
    if (!leftArmed) mMode.w[2] = mMode.w[3] = mMode.w[6] = mMode.w[9] = 0;
}

void CStrobeVozidi::LockDown() {
    CStrobeDriver::LockDown();
    Disarm();
}

void CStrobeVozidi::AllowOn() {
    // After Resume the first permission forces a full Reset, which sets the flag again; later
    // calls skip it.
    if (!mResetSinceResume) Reset();
    CStrobeDriver::AllowOn();
}

// ---- power and life cycle

void CStrobeVozidi::Lines(bool up) { up ? raise(mRail) : lower(mRail); }

void CStrobeVozidi::PowerOn() {
    // Reset needs the lines up, as it writes registers, and it empties the cache because a newly
    // powered chip no longer holds the cached values.
    Lines(true);
    mPowerOn = 1;
    Reset();
}

void CStrobeVozidi::PowerOff() {
    // The chip is disarmed while it still has power, then the companions go off, and the lines
    // drop last.
    Disarm();
    if (mDot) mDot->PowerOff();
    if (mFlood) mFlood->PowerOff();
    Lines(false);
    mPowerOn = 0;
}

void CStrobeVozidi::ResetFloodSamples() {
    mFloodSamples = 0;
    // Without a flood device the limit is 0.
    mFloodSampleLimit = mFlood ? mFlood->OverheatCountGet() : 0;
}

uint32_t CStrobeVozidi::Reset() {
    // Must come before the writes below, or values matching the cache would never be sent.
    memset(mCacheValid, 0, sizeof mCacheValid);
    SetWDTInterval(0);
    if (mDot) mDot->PowerOn();
    if (mFlood) {
        mFlood->PowerOn();
        mFlood->Standby(false);
    }
    mBusy = true;
    OneByteUpdateQueue(0x32, 4);
    OneByteUpdateQueue(0x73, 6);
    OneByteUpdateQueue(0x74, 0);
    OneByteUpdateQueue(kSelectAB, 0);
    OneByteUpdateQueue(kSelectC, 0);
    OneByteUpdateQueue(0x85, 0x40);
    for (uint8_t r = 0x86; r <= 0x89; ++r) OneByteUpdateQueue(r, 0);
    OneByteUpdateQueue(0x29, 0);
    mBusy = false;
    mSelectAB = mSelect34 = 0;
    mThermal = mOverheatEvent = mProtection = mArmed = false;
    // The auxiliary currents are dropped; the main currents in the context stay.
    mCtx.iout[3] = mCtx.iout[4] = 0;
    mDiePhase = 0xFE;
    mProtectionCount = 1;
    mResetSinceResume = true;
    ResetFloodSamples();
    return 0;
}

uint32_t CStrobeVozidi::Standby(bool enter) {
    // Both directions first load entry 0, which has no main current. False then goes through
    // command 6 and ends disarmed; true goes through command 1, which programs the registers if
    // permission and power allow.
    ApplyMode(DefaultMode(mTableB, 0));
    if (!enter) {
        memset(mLatched, 0, sizeof mLatched);
        LEDTorchControl(6);
    } else {
        LEDTorchControl(1);
        mOverheatEvent = false;
    }
    ResetFloodSamples();
    return 0;
}

void CStrobeVozidi::Resume() {
    // Only driver state is cleared, with no register access; the flag defers the chip's Reset to
    // the next AllowOn.
    mResetSinceResume = false;
    memset(mLatched, 0, sizeof mLatched);
    mSafetyCC = mCCStatus = mDeviceState = 0;
    mCompanionStatus = 0;
    mCapacitance = mFloodStatus = 0;
}

// ---- OTP, serial number, ratings record

void CStrobeVozidi::LoadOTPfromRegs() {
    static const uint8_t kZero[8] = {};
    // The OTP is read once: later calls reuse the copy unless its first 8 bytes are zero, as after
    // a failed read, when it is read again. Page 1 is selected for the reads and page 0 restored
    // after them.
    if (memcmp(mOtp, kZero, sizeof kZero) == 0) {
        OneByteUpdateQueue(kOtpPage, 1);
        if (Read(0xB0, mOtp, 64, 8)) memset(mOtp, 0, 64);
        if (Read(0xF0, mOtp + 64, 16, 8)) memset(mOtp + 64, 0, 16);
        OneByteUpdateQueue(kOtpPage, 0);
    }
    const uint8_t* o = mOtp;
    // Each code straddles two bytes, low nibble first: o[53] = 0xA0 and o[54] = 0x0F give 0xFA, or
    // 250.
    const uint32_t c0 = o[53] >> 4 | (o[54] & 0x0F) << 4, c1 = o[54] >> 4 | (o[55] & 0x0F) << 4,
                   c2 = o[55] >> 4 | (o[56] & 0x0F) << 4;
    // Converts codes to mA: 250 gives (2465000 + 990) / 1000 = 2465. Codes up to 40 are held at
    // 395, which is what code 40 itself gives.
    mMax[0] = c0 > 40 ? (c0 * 9860 + 990) / 1000 : 395;
    mMax[1] = c1 > 40 ? (c1 * 9860 + 990) / 1000 : 395;
    // Undoes the offset scale of output 2: code 250 gives (2074250 - 81980) / 1000 = 1992 mA.
    // Signed arithmetic is needed because codes below 10 come out negative and are then held at 0.
    const int64_t m2 = (static_cast<int64_t>(c2) * 8297 - 81980) / 1000;
    mMax[2] = m2 > 0 ? static_cast<uint32_t>(m2) : 0;
    const uint8_t serial[10] = {
        o[11], static_cast<uint8_t>((o[10] & 0xC0) | (o[24] & 0x3F)), o[23], o[22], o[21], o[20], o[19], o[18], o[17],
        o[16]};
    memcpy(mSerial, serial, sizeof mSerial);
    // DEVID 0x01B6 gives the 0x200 family and 0x00B6 the 0x100 family, with the low six bits from
    // the OTP: 0x01B6 with 4 is 0x204, which uses table B. Without a dot device it is 0.
    mHwVersion = mDot ? ((mVersion >> 24 & 1) ? 0x200u : 0x100u) | (o[63] & 0x3F) : 0;
    CLogger::Log("VOZIDI - SN: %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x, hwVer: %x\n", mSerial[0], mSerial[1],
                 mSerial[2], mSerial[3], mSerial[4], mSerial[5], mSerial[6], mSerial[7], mSerial[8], mSerial[9],
                 mHwVersion);
}

uint32_t CStrobeVozidi::NVMDataGet(uint32_t component, uint32_t offset, uint8_t* buffer, uint32_t length) {
    if (!buffer) return 0;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (component == eController) {
        // The controller's data starts 16 bytes into the OTP copy, so offsets count from there.
        data = mOtp + 16;
        size = 64;
    } else if (component == eCompanion && mDot) {
        data = mDot->OTPDataGet(&size);
    }
    // The request must reach the end of the data; a shorter one returns 0. For the controller at
    // offset 16, a length of 48 or more copies 48 bytes.
    if (!data || !size || offset >= size || uint64_t{offset} + length < size) return 0;
    const uint32_t n = static_cast<uint32_t>(size - offset);
    memcpy(buffer, data + offset, n);
    return n;
}

uint32_t CStrobeVozidi::GetSerialNumberString(char* buffer, size_t size) {
    if (!buffer || !mDot) {
        CLogger::Error("WRN: ", kSource, 3300, "%s: %s\n", "GetSerialNumberString", buffer ? "No hTLUP" : "NULL str");
        return 1;
    }
    const unsigned n = mDot->GetProjectorSN(buffer, static_cast<unsigned>(size));
    if (n == 0) {
        CLogger::Error("WRN: ", kSource, 3305, "IR Projector SN unavailable\n");
        return 1;
    }
    // A count above the buffer size means the text was cut short, which is reported as failure
    // even though the buffer was written.
    if (n > size) {
        CLogger::Error("WRN: ", kSource, 3309, "IR Projector SN partially returned (%d != %d)\n", static_cast<int>(n),
                       static_cast<int>(size));
        return 1;
    }
    return 0;
}

uint32_t CStrobeVozidi::GetProjectorSpec(void* out) {
    if (!out) return 0;
    ProjectorSpec s{};
    // Also refreshes mBuild, which ProjectorModeControl uses to choose the auxiliary current.
    mBuild = mDot ? mDot->GetProjectorBuild() : 0xFF;
    const uint32_t calPw = mFlood ? mFlood->PulseWidthGet() : 0;
    uint16_t type = 0;
    // The type needs version, flood pulse width and build to agree: 0x102 with 3600 µs and build
    // 0x51 is type 2. A combination not listed stays 0.
    if (mHwVersion == 0x102 && calPw == 3600) type = mBuild == 0x51 ? 2 : mBuild == 0x50 ? 1 : 0;
    else if (mHwVersion == 0x103) type = mBuild == 0x53 && calPw == 7500 ? 4 : mBuild == 0x51 && calPw == 3600 ? 3 : 0;
    else if (mHwVersion == 0x104) type = mBuild == 0x42 && calPw == 9000 ? 6 : 0;
    else if (mHwVersion >= 0x201 && mHwVersion <= 0x203) type = 7;
    else if (tableBVersion(mHwVersion)) type = 8;
    s.type = type;
    s.hwVersion = static_cast<uint16_t>(mHwVersion);
    memcpy(s.maxCurrent, mMax, sizeof s.maxCurrent);
    s.floodCalCurrent = mFlood ? (mFlood->CalCurrentGet() + 990) / 1000 : 0;
    s.minExposureUs = mSpec[0];
    s.maxPulseWidth[0] = mMaxPulse[0];
    s.maxPulseWidth[1] = mMaxPulse[1];
    s.floodCalPulseWidth = calPw;
    // The record's order differs from mSpec: its last entry goes first, and entry 0 is already in
    // minExposureUs.
    const uint32_t values[6] = {mSpec[6], mSpec[1], mSpec[2], mSpec[3], mSpec[4], mSpec[5]};
    memcpy(s.values, values, sizeof values);
    s.build = mBuild;
    memcpy(out, &s, sizeof s);
    return 0;
}

uint32_t CStrobeVozidi::IsPDECompatible(const ProjectorMode& m, uint32_t* type, uint16_t* subMode,
                                        uint16_t* aux) const {
    const bool i3 = m.w[12] != 0, i4 = m.w[15] != 0;
    if (aux) *aux = i3 && i4 ? 3 : i3 ? 1 : i4 ? 2 : 0;
    const uint32_t i0 = m.w[6], i1 = m.w[3], i2 = m.w[9];
    auto put = [&](uint32_t t, uint16_t s) {
        if (type) *type = t;
        if (subMode) *subMode = s;
    };
    // IOUT0 decides first. Table A's entry 3, with 1529 mA on IOUT1, gives type 4 sub-mode 2;
    // entry 4, with 828 mA, gives sub-mode 4.
    if (i0) {
        put(4, i1 < 1301 ? 4 : 2);
        return 1;
    }
    // Without IOUT0 and IOUT1 the mode is flood or off. It is reported as not compatible, and aux
    // is cleared because the auxiliary outputs do not run then.
    if (!i1) {
        put(i2 ? 3 : 8, i2 ? 0x1000 : 0);
        if (aux) *aux = 0;
        return 0;
    }
    // Table B's entries 1 and 2 share 1336 mA, so they are told apart by pulse width: 3250 µs
    // gives sub-mode 1 and 2100 µs gives 3. Table A differs by current instead.
    const bool narrow = tableBVersion(mHwVersion) ? m.w[5] < 2201 : i1 < 1301;
    put(5, narrow ? 3 : 1);
    return 1;
}

// ---- small forwards

uint32_t CStrobeVozidi::ChangeOTPPage(uint32_t page) {
    if (page > 1) {
        CLogger::Error("ERR: ", kSource, 3431, "OTP page %u is out of range [0:1].\n", page);
        return 1;
    }
    // The page stays selected until changed again; LoadOTPfromRegs leaves it at 0 after its own
    // reads.
    OneByteUpdateQueue(kOtpPage, static_cast<uint8_t>(page));
    return 0;
}

uint32_t CStrobeVozidi::EnableTestMode(bool on) {
    OneByteUpdateQueue(kTestUnlock, on ? kUnlockValue : 0);
    return 0;
}

void CStrobeVozidi::ReloadStrobeSN() {
    if (mDot) mDot->GetOTPMap(true);
}

void CStrobeVozidi::SetCalCurrents(const void* values) {
    if (!values || !mFlood) return;
    uint32_t v[3];
    memcpy(v, values, sizeof v);
    // Three 32-bit words are read but only the third is used, in units of 25 µA: 8880 gives 222000
    // µA. Zero leaves the calibration unchanged.
    if (!v[2]) return;
    mFlood->SetCalCurrent(v[2] * 25, false);
    CLogger::Print("update FLOOD: cur %d pw %d\n", static_cast<int>(mFlood->CalCurrentGet()),
                   static_cast<int>(mFlood->PulseWidthGet()));
}

void CStrobeVozidi::SetDirizSN(const void* bytes) {
    if (mFlood && bytes) mFlood->SetFloodPrjSN(static_cast<uint8_t*>(const_cast<void*>(bytes)));
}

void CStrobeVozidi::SetRivaraParams(const void* bytes, uint32_t length) {
    if (mDot && bytes) mDot->SetRivaraParams(static_cast<uint8_t*>(const_cast<void*>(bytes)), length);
}

uint32_t CStrobeVozidi::GetFloodCurrentRatioByTemperature(float) {
    // The temperature argument is ignored; the ratio comes from the flood device's own state, or
    // is full current without one.
    return mFlood ? mFlood->CurrentRatioByTemperatureGet() : CFloodEFuse::kFullCurrent;
}

uint32_t CStrobeVozidi::SetFloodTempLimit(float limit) {
    if (!mFlood) return 0xFFFFFFFF;
    // Fractions are cut off, and zero, negative or NaN limits are passed on as 0.
    return static_cast<uint32_t>(mFlood->SetTempLimit(limit > 0 ? static_cast<unsigned>(limit) : 0));
}

uint32_t CStrobeVozidi::GetFloodTempLimit(float* limit) {
    if (limit) *limit = mFlood ? static_cast<float>(mFlood->OverheatLimitGet()) : 0.0f;
    return 0;
}

uint32_t CStrobeVozidi::GetProjectorRes() {
    // Stays 0 when there is no flood device.
    uint32_t ohms = 0;
    if (mFlood) mFlood->GetResistance(false, &ohms);
    return ohms;
}
