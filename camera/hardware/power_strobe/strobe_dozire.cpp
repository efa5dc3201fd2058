#include "camera/hardware/power_strobe/strobe_dozire.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/smbus_controller.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

namespace {
constexpr const char* kSource = "drivers/STROBE/CStrobeDozire";
constexpr uint16_t kWakeRegister = 0x01EA, kSensorControl = 0x0116, kModuleVersion = 0x0004;
constexpr uint8_t kId = 0x00, kRevision = 0x02, kTrim = 0x08, kVddLaser = 0x2E, kBanks = 0x2F, kLockType = 0x3D,
                  kArming = 0x40, kFaults = 0x43, kAdc = 0x50, kHeadRoom = 0x52, kIntensity = 0x54, kActiveReg = 0x55,
                  kFsm = 0x57, kUnlock = 0x60, kCompanionState = 0x14, kCompanionFaults = 0x10;
constexpr uint8_t kBankCodes[4] = {0xAA, 0xB2, 0xA1, 0x00};
constexpr uint8_t kHeadRoomSelect[4] = {0xA0, 0xE0, 0xA0, 0xC0};
constexpr uint32_t kNvmPiece = 59;
constexpr uint32_t kNoHeadRoom = 4;

uint32_t read8(CSMBusController* bus, uint8_t address, uint8_t reg, uint8_t* out, uint32_t bytes) {
    return bus ? bus->Read(address, &reg, 1, out, bytes, kSMBDefaultTimeout) : 1;
}

uint32_t write8(CSMBusController* bus, uint8_t address, uint8_t reg, uint8_t value) {
    return bus ? bus->Write(address, &reg, 1, &value, 1, kSMBDefaultTimeout) : 1;
}

// The sensor and the module memory take 16-bit register addresses.
uint32_t read16(CSMBusController* bus, uint8_t address, uint16_t reg, uint8_t* out) {
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return bus ? bus->Read(address, sub, 2, out, 1, kSMBDefaultTimeout) : 1;
}

void uncount(CSMBusController* bus) {
    if (bus) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
}

const char* const kCompanionStates[] = {"State Reset", "State OVP CHECK 1", "State Auto BIST", nullptr,
                                        "State OVP Fault"};
const char* const kCompanionFaultNames[8] = {"FAULT_OVP_VDDA",  "FAULT_OVP_VDDIO", "FAULT_OVP_VDDLASER",
                                             "FAULT_OVP_BIST",  "FAULT_OVP_CLOCK", "FAULT_OVP_BIST_POR",
                                             "FAULT_OVP_BRICK", "FAULT_OVP_NVM"};
const char* const kFaultNames[4][8] = {
    {"Brick!", "RDF_LO Hard", "RDF_HI Hard", "VF", "BIST_RDF", "BIST_VF", nullptr, nullptr},
    {"RDF_LO (Tamper trace)", "RDF_HI (Tamper trace)", "OCP", "PLM", "TFP_HI (Over Temp)", "TFP_LO (Under Temp)",
     "BIST_RDF", "BIST_OCP"},
    {"VDDA UVLO (Under-voltage)", "VLDO UVLO (Under-voltage)",
     "VDDLASER UVLO (Under-voltage) - Expected on Dozire fault...", "VDDLASER OVLO (Over-voltage)", "Clock",
     "Soft Start", "Slow Discharge", "Current DAC Limit (IDAC_LIM) - Expected on Dozire fault..."},
    {"Input (VOVO) - Expected on Dozire fault...", "NVM", "RDF Hard Window Low", "RDF Hard Window High", "VF",
     "VF BIST", "Brick", nullptr},
};

// The compliance record's fields, by byte.
enum : size_t {
    kRecChannel = 0,
    kRecIntensity = 1,
    kRecFloats = 12,
    kRecArming = 60,
    kRecFaults = 61,
    kRecFsm = 64,
    kRecLockType = 65,
    kRecLaserSupply = 72,
};

void putFloat(uint8_t* record, size_t at, float v) { memcpy(record + at, &v, sizeof v); }

bool hot(float t) { return t >= CStrobeDozire::kHot; }
bool real(float t) { return t > CStrobeDozire::kAbsolute; }
}  // namespace

// ---- probe and wake-up (no driver yet, no lock)

uint32_t CStrobeDozire::QuickResetI2C(CSMBusController* bus, uint8_t* address) {
    if (address) *address = kEmitter;
    if (!bus || bus->Write(kSensor, kWakeRegister, uint8_t{2}, kSMBDefaultTimeout)) return 1;
    ZIV_scheduler_pause(6000);
    uint8_t back = 0;
    if (read16(bus, kSensor, kWakeRegister, &back)) return 1;
    if (write8(bus, kEmitter, kUnlock, 0x80)) return 1;
    if (bus->Write(kSensor, kSensorControl, uint8_t{0}, kSMBDefaultTimeout)) return 1;
    uint8_t id[2] = {};
    read8(bus, kEmitter, kId, id, 2);
    return 0;
}

uint32_t CStrobeDozire::ResetI2C(CSMBusController* bus, uint8_t* address) {
    if (address) *address = kEmitter;
    uint8_t id = 0;
    if (read8(bus, kEmitter, kId, &id, 1)) uncount(bus);
    uint8_t state = 0;
    read8(bus, kCompanion, kCompanionState, &state, 1);
    CLogger::Log("Dozire OVP FSM State: %hhu\n", state);
    if (state != 3) {
        if (state < 5 && kCompanionStates[state])
            CLogger::Log("DOZIREOVP Fault Decode 0x14: %s\n", kCompanionStates[state]);
        uint8_t faults = 0;
        read8(bus, kCompanion, kCompanionFaults, &faults, 1);
        CLogger::Log("Dozire OVP FSM State is bad! Fault: %hhu\n", faults);
        for (unsigned b = 0; b < 8; ++b)
            if (faults >> b & 1) CLogger::Log("DOZIREOVP Fault Decode 0x10 bit %u: %s\n", b, kCompanionFaultNames[b]);
    }
    return QuickResetI2C(bus, address);
}

CStrobeDozire* CStrobeDozire::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                         unsigned long channel) {
    uint8_t address = 0;
    if (ResetI2C(bus, &address)) {
        uncount(bus);
        return nullptr;
    }
    uint8_t id[2] = {}, rev[2] = {};
    if (read8(bus, kEmitter, kId, id, 2)) uncount(bus);
    CLogger::Log("DOZIRE (Addr=0x%x) ID=0x%x%x\n", kEmitter, id[0], id[1]);
    read8(bus, kEmitter, kRevision, rev, 2);
    if (rev[0] <= 2) CLogger::Log("DOZIRE Revision is %c%x\n", "ABC"[rev[0]], rev[1]);
    else CLogger::Log("DOZIRE Revision is Unknown! %x%x\n", rev[0], rev[1]);
    if (id[0] != 0x0E || id[1] != 0x75) return nullptr;
    CStrobeDozire* d = new CStrobeDozire(name, parent, bus);
    d->Reset();
    d->mChannel = static_cast<uint32_t>(channel);
    return d;
}

CStrobeDozire::CStrobeDozire(const char* name, CObject* parent, CSMBusController* bus)
    : CStrobeDriver(name, parent, nullptr, bus, 0x30),
      mMutex(CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr),
      mAddress(kEmitter),
      mProjectorState(eConstructed),
      mSavedState(eConstructed),
      mStandby(false),
      mOverheated(false),
      mTooCold(false),
      mOffForCold(false),
      mTamper(false),
      mBypass(false),
      mDebugBypass(false),
      mQuickBoot(false),
      mIntensity(0),
      mScale(1.0f),
      mBank{0xAA, 0xAA, 0xAA, 0xAA},
      mLaserSupply(0),
      mDieSlope(0),
      mDieOffset(0),
      mSafety(eUnarmed),
      mBootFaults{0xFF, 0xFF, 0xFF, 0xFF},
      mModuleVersion(0) {
    mBus = mDefaultBus = bus;
    mPowerOn = 1;
}

CStrobeDozire::~CStrobeDozire() {
    if (mMutex && CResourcePool::instance) CResourcePool::instance->Return(mMutex);
}

uint32_t CStrobeDozire::ReadReg(uint8_t reg, uint8_t* out, uint32_t bytes) {
    CScopedLock lock(mMutex);
    return read8(mBus, mAddress, reg, out, bytes);
}

uint32_t CStrobeDozire::WriteReg(uint8_t reg, uint8_t value) {
    CScopedLock lock(mMutex);
    return write8(mBus, mAddress, reg, value);
}

void CStrobeDozire::ResetWrites() {
    static constexpr uint8_t kCleared[] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x37};
    for (uint8_t r : kCleared) WriteReg(r, 0xFF);
    WriteReg(0x3C, 0x60);
}

// ---- reset and power

uint32_t CStrobeDozire::Reset() {
    mPowerOn = 1;
    SetWDTInterval(0);
    CScopedLock lock(mMutex);
    if (const uint32_t st = ResetI2C(mBus, &mAddress)) return st;
    uint8_t version = 0;
    read16(mBus, kModuleMemory, kModuleVersion, &version);
    mModuleVersion = version;
    mProjectorState = eResetDone;
    TofSetLaserIntensity(0);
    LoadPerBankLaserIntensity();
    ResetWrites();
    if (GetProjectorStatus(kComponent, false, nullptr) != -1) CLogger::Log("Dozire state: %s\n", StateName(mSafety));
    uint8_t trim = 0;
    ReadReg(kTrim, &trim);
    mDieSlope = trim > 0x1F ? 0.00516f : 0.00504f;
    mDieOffset = trim > 0x1F ? 0.8122f : 0.7849f;
    ValidateTamperTrace(nullptr);
    // A power cycle clears the thermal flags: a module still hot keeps the
    // laser in standby from the reset on, not from the next reading.
    const float ntc = NtcTemperature();
    if (hot(ntc)) {
        mOverheated = true;
        Standby(true);
        CLogger::Log("DOZIRE thermal (%llu) - NTC overheated %f. Projector is OFF!\n", IspTimeCodeGet(),
                     static_cast<double>(ntc));
    }
    if (ntc <= kCold && real(ntc)) {
        mTooCold = true;
        CLogger::Log("DOZIRE thermal (%llu) - NTC temp too low %f\n", IspTimeCodeGet(), static_cast<double>(ntc));
    }
    return 0;
}

uint32_t CStrobeDozire::LoadPerBankLaserIntensity() {
    uint8_t code = 0;
    ReadReg(kVddLaser, &code);
    if (code == 0) {
        CLogger::Log("Dozire has zero vddlaser! Using 6.8v as default...\n");
        mLaserSupply = 6.8f;
    } else {
        mLaserSupply = 4.75f + 0.05f * code;
        CLogger::Log("Dozire OTP VDDLaser: %f\n", static_cast<double>(mLaserSupply));
    }
    uint8_t b[2] = {};
    const uint32_t st = ReadReg(kBanks, b, 2);
    const uint8_t fields[4] = {static_cast<uint8_t>(b[0] >> 5 & 3), static_cast<uint8_t>(b[0] >> 2 & 3),
                               static_cast<uint8_t>((b[0] & 1) << 1 | b[1] >> 7), static_cast<uint8_t>(b[1] >> 4 & 3)};
    for (unsigned i = 0; i < 4; ++i) mBank[i] = kBankCodes[fields[i]];
    CLogger::Log("Dozire OTP Bank intensity: B0=0x%x, B1=0x%x, B2=0x%x, B3=0x%x\n", mBank[0], mBank[1], mBank[2],
                 mBank[3]);
    return st;
}

uint32_t CStrobeDozire::QuickReset() {
    SetWDTInterval(0);
    CScopedLock lock(mMutex);
    if (QuickResetI2C(mBus, &mAddress)) return 1;
    mProjectorState = eResetDone;
    ResetWrites();
    return 0;
}

void CStrobeDozire::PowerOn() {
    if (mPowerOn) {
        mQuickBoot = false;
        return;
    }
    {
        CScopedLock lock(mMutex);
        mPowerOn = 1;
        mOverheated = mTooCold = mStandby = mTamper = mBypass = mDebugBypass = false;
        mIntensity = 0;
        mScale = 1.0f;
    }
    if (mQuickBoot) QuickReset();
    else Reset();
    Standby(true);
    Standby(false);
    mQuickBoot = false;
}

void CStrobeDozire::PowerOff() {
    if (!mPowerOn || !mBus) return;
    CScopedLock lock(mMutex);
    if (!mStandby) {
        mStandby = true;
        mBus->EnqueueQuickWrite(mAddress, kActiveReg, 1, 0, 1, kSMBDefaultTimeout);
        mSavedState = mProjectorState;
    }
    mProjectorState = eOff;
    mPowerOn = 0;
    mBus->EnqueueQuickWrite(kSensor, kWakeRegister, 2, 0, 1, kSMBDefaultTimeout);
    mBus->Trigger(false, eDeviceI2CUpdateOther, nullptr, nullptr, kSMBDefaultTimeout);
}

void CStrobeDozire::QuickBoot() {
    mQuickBoot = true;
    PowerOn();
}

// Leaving standby is refused while the laser must stay off.
uint32_t CStrobeDozire::Standby(bool enter) {
    if (!mPowerOn) return 1;
    if (!enter && (mOverheated || mTamper)) {
        CLogger::Log("%s: PROJECTOR IS OFF.\n", Name());
        if (!mStandby) Standby(true);
        return 1;
    }
    if (mStandby == enter) return 0;
    CScopedLock lock(mMutex);
    mStandby = enter;
    WriteReg(kActiveReg, enter ? 0 : 1);
    if (enter) {
        mSavedState = mProjectorState;
        mProjectorState = eStandby;
    } else {
        mProjectorState = mSavedState;
    }
    return 0;
}

// The standby flag follows: a later standby request must reach the chip.
void CStrobeDozire::SwitchOn() {
    mStandby = false;
    WriteReg(kActiveReg, 1);
    mProjectorState = eActive;
}

// The laser stays in standby while it is too hot or its trace is broken,
// whatever the mode asks.
void CStrobeDozire::LEDTorchControl(uint32_t mode) {
    if (!mPowerOn) return;
    CScopedLock lock(mMutex);
    const bool blocked = mOverheated || mTamper;
    if (blocked) CLogger::Log("%s: PROJECTOR IS OFF.\n", Name());
    const bool expired = WDTExpired() != 0;
    if (expired || mode == 6 || mPermission <= 0) {
        Standby(true);
        if (mode == 6 && mTooCold) mOffForCold = false;
        if (expired) CLogger::Log("%s: PROJECTOR WDT EXPIRED.\n", Name());
        else if (mPermission <= 0 && mode != 6) CLogger::Log("%s: PROJECTOR ON DENIED.\n", Name());
        else CLogger::Log("PROJECTOR Standby.\n");
        return;
    }
    if (mode != 0 && mode != 2) return;
    if (blocked) {
        Standby(true);
        return;
    }
    if (mode == 0 && mTooCold) {
        mOffForCold = true;
        Standby(true);
        CLogger::Log("DOZIRE thermal - Temperature out of range. Projector is OFF!\n");
        return;
    }
    SwitchOn();
}

// ---- intensity

uint32_t CStrobeDozire::TofSetLaserIntensity(uint32_t intensity) {
    float v = static_cast<float>(intensity);
    if (mScale != 1.0f) v = mScale * v;
    const uint8_t code = v >= 255.0f ? 255 : v > 0.0f ? static_cast<uint8_t>(v) : 0;
    if (!mPowerOn) return 1;
    CScopedLock lock(mMutex);
    if (code != mIntensity) {
        mIntensity = code;
        WriteReg(kIntensity, code);
    }
    return 0;
}

uint32_t CStrobeDozire::TofGetLaserIntensity(uint32_t* intensity) {
    if (intensity) *intensity = mIntensity;
    return 0;
}

uint32_t CStrobeDozire::TofSetLaserIntensityScale(float scale) {
    mScale = scale;
    CLogger::Log("DOZIRE IntensityScale = %f\n", static_cast<double>(scale));
    if (mIntensity) TofSetLaserIntensity(mIntensity);
    return 0;
}

uint32_t CStrobeDozire::TofSetBankLaserIntensity(uint8_t bank, uint32_t) {
    if (bank > 3) {
        CLogger::Error("ERR: ", kSource, 600, "DOZIRE bank %u refused (0-3)\n", bank);
        return 1;
    }
    return TofSetLaserIntensity(mBank[bank]);
}

// ---- measurements

float CStrobeDozire::ADCMeasurement(eDozireAdcCh channel) {
    CScopedLock lock(mMutex);
    WriteReg(kAdc, static_cast<uint8_t>(0x80 | channel << 2));
    uint8_t r[2] = {};
    for (uint32_t poll = 0;; ++poll) {
        if (ReadReg(kAdc, r, 2)) return 0.0f;
        if (!(r[0] & 0x40)) break;
        if (poll + 1 >= kAdcPolls) {
            CLogger::Error("ERR: ", kSource, 620, "DOZIRE ADC channel %u still busy after %u reads\n", channel,
                           kAdcPolls);
            return 0.0f;
        }
    }
    return static_cast<float>((r[0] & 3) << 8 | r[1]) / 1023.0f * 1.6f;
}

float CStrobeDozire::HeadRoomSamplerMeasurement(uint8_t channel) {
    if (channel > 3) {
        CLogger::Error("ERR: ", kSource, 630, "DOZIRE head-room channel %u refused (0-3)\n", channel);
        return 0.0f;
    }
    {
        CScopedLock lock(mMutex);
        WriteReg(kHeadRoom, kHeadRoomSelect[channel]);
        WriteReg(kHeadRoom, kHeadRoomSelect[channel]);
    }
    ZIV_scheduler_pause(26000);
    uint8_t r[2] = {};
    if (ReadReg(kHeadRoom, r, 2)) return 0.0f;
    return static_cast<float>((r[0] & 3) | r[1] << 2) * 1.6f / 0.75f / 1023.0f;
}

float CStrobeDozire::NtcTemperature(float v) {
    const float r = v * 15000.0f / (1.8f - v) / 10000.0f;
    return 998951.575f / (logf(r) * 298.15f + 3350.5f) - 273.15f;
}

float CStrobeDozire::DieTemperature() {
    const float v = ADCMeasurement(eAdcDie);
    return mDieSlope != 0.0f ? (v - mDieOffset) / mDieSlope : 0.0f;
}

uint32_t CStrobeDozire::ValidateTamperTrace(float* resistance) {
    const float v = ADCMeasurement(eAdcTamper);
    const float r = (1.8f - v) * TraceReference() / v;
    CLogger::Log("Dozire trace resistance: %f\n", static_cast<double>(r));
    if (v == 0.0f || r == 0.0f || isinf(r) || isnan(r)) {
        uint8_t f = 0;
        ReadReg(0x44, &f);
        CLogger::Log("Dozire FAULT_RDF_LO=%d, FAULT_RDF_HI=%d\n", f & 1, f >> 1 & 1);
        mTamper = true;
    }
    if (resistance) *resistance = r;
    return 0;
}

// ---- temperatures and thermal protection

uint32_t CStrobeDozire::ProjectorTemperatureReadGet(sProjectorTemperature* t) {
    sProjectorTemperature local{};
    sProjectorTemperature* out = t ? t : &local;
    memset(out, 0, sizeof *out);
    if (mBypass || (mDebugBypass && mProjectorState != eActive) || mProjectorState == eOff) return 1;
    out->die = DieTemperature();
    out->ntc = NtcTemperature();
    ThermalCheck(out->ntc, out);
    return 1;
}

void CStrobeDozire::ThermalCheck(float ntc, sProjectorTemperature* t) {
    const unsigned long long now = IspTimeCodeGet();
    if (!mOverheated) {
        if (hot(ntc)) {
            LEDTorchControl(6);
            mOverheated = true;
            CLogger::Log("DOZIRE thermal (%llu) - NTC overheated %f. Projector is OFF!\n", now,
                         static_cast<double>(ntc));
        }
    } else if (ntc < kCooled && real(ntc)) {
        mOverheated = false;
        Standby(false);
        LEDTorchControl(0);
        CLogger::Log("DOZIRE thermal (%llu) - NTC cool down  %f. Projector back ON.\n", now, static_cast<double>(ntc));
    }
    if (mOverheated && hot(ntc)) {
        t->events = 1;
        t->outOfRange = 1;
    }
    if (!mTooCold) {
        if (ntc <= kCold && real(ntc)) {
            if (mProjectorState == eActive) {
                LEDTorchControl(6);
                mOffForCold = true;
                CLogger::Log("DOZIRE thermal (%llu) - NTC temp too low %f. Projector is OFF!\n", now,
                             static_cast<double>(ntc));
            }
            mTooCold = true;
            t->outOfRange = 1;
        }
    } else if (ntc <= kWarmed) {
        t->outOfRange = 1;
    } else {
        mTooCold = false;
        if (mOffForCold) {
            mOffForCold = false;
            Standby(false);
            LEDTorchControl(0);
            CLogger::Log("DOZIRE thermal (%llu) - NTC temp %f. Projector back ON.\n", now, static_cast<double>(ntc));
        }
    }
    if (ntc == kAbsolute) t->outOfRange = 1;
}

// ---- safety state, faults, health

const char* CStrobeDozire::StateName(eDozireState s) {
    static const char* const names[] = {"UNARMED", "ARMED", "SOFT BRICKED", "HARD BRICKED"};
    return s <= eHardBricked ? names[s] : "UNKNOWN";
}

uint32_t CStrobeDozire::GetSafetyState(eDozireState& state) {
    CScopedLock lock(mMutex);
    uint8_t arming = 0, lock_type = 0;
    ReadReg(kArming, &arming);
    ReadReg(kLockType, &lock_type);
    CLogger::Log("Dozire arming status 0x40=0x%x type 0x3D=0x%x\n", arming, lock_type);
    if (!(arming & 0x80)) {
        state = eUnarmed;
        return 0;
    }
    if (lock_type != 0x27 && lock_type != 0x3B && lock_type != 0x3E && lock_type != 0x3F) {
        CLogger::Log("DOZIRE error: module has been locked without safety protections\n");
        return 1;
    }
    WriteReg(kActiveReg, 1);
    ReadReg(0x44, mBootFaults + 1, 3);
    WriteReg(kActiveReg, 0);
    if (!mBootFaults[1] && !mBootFaults[2] && !mBootFaults[3]) {
        state = eArmed;
        return 0;
    }
    ReadReg(kFaults, mBootFaults);
    const uint8_t* f = mBootFaults;
    CLogger::Log("DOZIRE fault status: 0x43=0x%x, 0x44=0x%x, 0x45=0x%x, 0x46=0x%x\n", f[0], f[1], f[2], f[3]);
    const uint8_t f43 = f[0] & 0x3F;
    if (f43 == 0 && ((f[1] & ~0x40) | f[2] | (f[3] & 3))) {
        CLogger::Log("DOZIRE soft brick state\n");
        state = eSoftBricked;
        return 0;
    }
    if (f43 != 0 && ((f[1] & 0x40) || (f[3] & 0x7E))) {
        CLogger::Log("DOZIRE hard brick state\n");
        state = eHardBricked;
        return 0;
    }
    CLogger::Log("DOZIRE unknown state\n");
    return 1;
}

int32_t CStrobeDozire::GetProjectorStatus(uint32_t component, bool cached, uint32_t* out) {
    if (component != kComponent) return -1;
    eDozireState s = mSafety;
    if (!cached && GetSafetyState(s)) return -1;
    mSafety = s;
    if (out) *out = s;
    return static_cast<int32_t>(s);
}

void CStrobeDozire::LogFaults(const uint8_t f[4]) const {
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned b = 0; b < 8; ++b)
            if ((f[r] >> b & 1) && kFaultNames[r][b])
                CLogger::Log("DOZIRE Fault Decode 0x%x bit %u: %s\n", 0x43 + r, b, kFaultNames[r][b]);
}

uint32_t CStrobeDozire::ValidateConfig() {
    CScopedLock lock(mMutex);
    uint32_t word = 0;
    const bool bricked = mSafety == eSoftBricked || mSafety == eHardBricked;
    if (bricked) word |= kBricked;
    uint8_t fsm = 0, f[4] = {};
    if (ReadReg(kFsm, &fsm) || ReadReg(kFaults, f, 4)) {
        CLogger::Log("DOZIRE I2C error! (%x)\n", mAddress);
        if (!bricked) return kFault;
        memcpy(f, mBootFaults, sizeof f);
        CLogger::Log(
            "DOZIRE: *Boot* FLT 0x43=0x%x 0x44=0x%x 0x45=0x%x 0x46=0x%x DAC 0x54=0x%x Stat=%d Safe=%d "
            "Allow=%d\n",
            f[0], f[1], f[2], f[3], mIntensity, mProjectorState, mSafety, mPermission);
    } else {
        CLogger::Log(
            "DOZIRE (%x): FLT 0x43=0x%x 0x44=0x%x 0x45=0x%x 0x46=0x%x FSM 0x57=0x%x DAC 0x54=0x%x Stat=%d "
            "Safe=%d Allow=%d\n",
            mAddress, f[0], f[1], f[2], f[3], fsm, mIntensity, mProjectorState, mSafety, mPermission);
    }
    if (fsm <= 2 || fsm == 6 || fsm == 9 || fsm == 10) {
        if (mIntensity) word |= mPermission > 0 ? kActive : kNotAllowed;
        else CLogger::Log("DOZIRE Intensity=0, Skipping Projector Active and NotAllowed check!\n");
    }
    const uint8_t faults[4] = {static_cast<uint8_t>(f[0] & 0x3F), f[1], f[2], f[3]};
    if (fsm == 9 || faults[0] || faults[1] || faults[2] || faults[3]) {
        LogFaults(faults);
        word |= kFault;
    }
    if (mOverheated) word |= kOverheated;
    if (mTooCold) word |= kTooCold;
    if (mTamper) word |= kTamper;
    return word;
}

uint32_t CStrobeDozire::GetProjectorErrors(ProjectorError* e) {
    if (!e) return 0;
    memset(e, 0, sizeof *e);
    uint8_t f[4] = {};
    if (ReadReg(kFaults, f, 4)) {
        CLogger::Log("DOZIRE I2C error! Getting boot faults... (%x)\n", mAddress);
        memcpy(f, mBootFaults, sizeof f);
    }
    e->latched[0] = f[0] & 0x3F;
    for (unsigned i = 1; i < 4; ++i) e->latched[i] = f[i];
    return 0;
}

// ---- the compliance record, recovery, module bytes

uint32_t CStrobeDozire::TofGetProjectorCompliance(uint32_t* record) {
    if (!record) return 1;
    uint8_t c[kRecordBytes];
    memcpy(c, record, sizeof c);
    const bool bypass = mBypass;
    mBypass = true;
    uint32_t intensity = 0;
    TofGetLaserIntensity(&intensity);
    c[kRecIntensity] = static_cast<uint8_t>(intensity);
    float v[11] = {};
    v[0] = ADCMeasurement(eAdcTamper);
    v[1] = (1.8f - v[0]) * TraceReference() / v[0];
    if (c[kRecChannel] != kNoHeadRoom) v[2] = HeadRoomSamplerMeasurement(c[kRecChannel]);
    v[3] = ADCMeasurement(eAdcLaserSupply);
    v[4] = v[3] * 5.0f;
    v[5] = ADCMeasurement(eAdcMonitor);
    v[6] = v[5] * 100.0f / 2250.0f;
    v[7] = ADCMeasurement(eAdcNtc);
    v[8] = NtcTemperature(v[7]);
    v[9] = ADCMeasurement(eAdcDie);
    v[10] = mDieSlope != 0.0f ? (v[9] - mDieOffset) / mDieSlope : 0.0f;
    for (unsigned i = 0; i < 11; ++i) putFloat(c, kRecFloats + 4 * i, v[i]);
    {
        CScopedLock lock(mMutex);
        uint8_t faults[3] = {}, fsm = 0;
        ReadReg(kArming, c + kRecArming);
        ReadReg(0x44, faults, 3);
        memcpy(c + kRecFaults, faults, sizeof faults);
        ReadReg(kFsm, &fsm);
        c[kRecFsm] = fsm & 0x1F;
        ReadReg(kLockType, c + kRecLockType);
    }
    putFloat(c, kRecLaserSupply, mModuleVersion < 0x90 ? mLaserSupply : 0.0f);
    memcpy(record, c, sizeof c);
    mBypass = bypass;
    return 0;
}

uint32_t CStrobeDozire::RecoverESDFault() {
    mBypass = true;
    CLogger::Print("Dozire Fault recovery attempt.\n");
    PowerOff();
    if (CPowerSupply* ps = CPowerSupply::instance) {
        ps->SpecialFn(3500, 0, 0, 0);
        ps->Init();
    }
    ZIV_scheduler_pause(10000);
    mPowerOn = 1;
    Reset();
    PowerOn();
    Standby(true);
    Standby(false);
    mBypass = false;
    return 0;
}

uint32_t CStrobeDozire::NVMDataGet(uint32_t, uint32_t offset, uint8_t* buffer, uint32_t length) {
    if (offset >= kNvmBytes || !buffer || !length) return 0;
    if (length > kNvmBytes - offset) length = kNvmBytes - offset;
    CScopedLock lock(mMutex);
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = length - done < kNvmPiece ? length - done : kNvmPiece;
        if (ReadReg(static_cast<uint8_t>(offset + done), buffer + done, piece)) return 0;
        done += piece;
    }
    return length;
}

uint32_t CStrobeDozire::MiscOutputParamGet(uint32_t param, float* out, uint8_t) {
    if (param != 0 || mModuleVersion >= 0x90) return 0;
    if (out) *out = mLaserSupply * 1000.0f;
    return 1;
}

// The host's debug operations: none of them lifts a protection (the
// temperature bypass skips readings only while the laser is not active).
unsigned long long CStrobeDozire::SpecialFn(unsigned long long op, unsigned long long a, unsigned long long,
                                            unsigned long long) {
    switch (op) {
        case 0:
            for (uint32_t code = 0; code < 1024; code += 16)
                CLogger::Log("DOZIRE NTC test - %04x,  %f.\n", code,
                             static_cast<double>(NtcTemperature(static_cast<float>(code) / 1023.0f * 1.6f)));
            return 0;
        case 2: {
            const float v = ADCMeasurement(static_cast<eDozireAdcCh>(a & 0xF));
            CLogger::Log("Dozire ADC Measurement: channel %llu, voltage: %f\n", a, static_cast<double>(v));
            return 0;
        }
        case 3:
            mDebugBypass = a != 0;
            CLogger::Log("Dozire bypassTemperatureRead=%u\n", mDebugBypass ? 1u : 0u);
            return 0;
        case 4: {
            float r = 0;
            ValidateTamperTrace(&r);
            const unsigned long long bits = isfinite(r) && r > 0 ? static_cast<uint32_t>(r) : 0;
            return static_cast<unsigned long long>(mSafety) << 32 | bits;
        }
        default: return 0;
    }
}
