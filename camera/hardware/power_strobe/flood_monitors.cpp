#include "camera/hardware/power_strobe/flood_monitors.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/hardware/power_strobe/monitor_common.h"
#include "camera/hardware/motion/motion_capture.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kBusTimeout = 0x7FFFFFFF;
constexpr uint32_t kPolls = 20;
constexpr uint32_t kModuleKindByte = 8;
constexpr uint8_t kModuleKindWendar = 2;

int busRead(CSMBusController* bus, uint8_t device, uint8_t reg, uint8_t* buffer, size_t length) {
    if (!bus) return -1;
    return bus->Read(device, &reg, 1, buffer, length, kBusTimeout) == 0 ? 0 : -1;
}

int busWrite(CSMBusController* bus, uint8_t device, uint8_t reg, uint8_t value) {
    if (!bus) return -1;
    return bus->Write(device, &reg, 1, &value, 1, kBusTimeout) == 0 ? 0 : -1;
}

int relayRead(uint8_t reg, uint8_t* buffer, uint8_t length) {
    CMotionCaptureRadez* relay = CMotionCaptureRadez::instance;
    if (!relay) return -1;
    return relay->SendI2CReadMsgToRadez(0, 0, CPrink::kAddress, reg, length, buffer) < 0 ? -1 : 0;
}

int relayWrite(uint8_t reg, uint8_t value) {
    CMotionCaptureRadez* relay = CMotionCaptureRadez::instance;
    if (!relay) return -1;
    return relay->SendI2CWriteMsgToRadez(0, 0, CPrink::kAddress, reg, 1, &value) < 0 ? -1 : 0;
}

// Byte 8 of a channel's sensor-module device data; -1 when not given.
int moduleKind(unsigned long channel);

}  // namespace

// ---- base ----

CFloodEFuse::CFloodEFuse(const char* name, CObject* parent, void* registerBase, uint32_t identifier)
    : CDeviceDriverPeripheral(name, parent, registerBase),
      mFlags(identifier == kIdentifierNone ? kFlagAbsent : 0),
      mConversionStart(0),
      mPulseWidth(kDefaultPulseWidthUs),
      mCalCurrent(0),
      mOverheatLimit(0),
      mOverheatCount(0) {}

unsigned long long CFloodEFuse::SpecialFn(unsigned long long, unsigned long long, unsigned long long,
                                          unsigned long long) {
    if (Absent()) CLogger::Print("Flood Efuse not available.\n");
    return 0;
}

uint64_t CFloodEFuse::NowUs() const {
    const uint32_t perUs = IspTimestampFrequency() / 1000000;
    return perUs ? IspTimeCodeGet() / perUs : 0;
}

void CFloodEFuse::ConversionStarted() { mConversionStart = NowUs(); }

void CFloodEFuse::PollPause() { ISP_delay(nullptr, 1); }

CFloodEFuse* CFloodEFuse::IsAttached(CSMBusController* bus, const char* name, CObject* parent, unsigned long channel) {
    bool armed = false;
    if (bus) {
        uint8_t id[2] = {};
        const uint8_t murvaneSub = 0x13;
        if (bus->ScanBusExpect(CMurvane::kAddress, &murvaneSub, 1, nullptr, 2, id) == 1) {
            auto* murvane = new CMurvane(name, parent, bus);
            if (murvane) murvane->isSafe(nullptr, &armed);
            CLogger::Print("Ostry Murvane loaded, ID: 0x%02x%02x, %s\n", id[0], id[1], armed ? "armed" : "unarmed");
            return murvane;
        }
        const uint8_t wendarSub = 0x30, wendarId = CWendar::kIdentifier;
        uint8_t answer = 0;
        if (bus->ScanBusExpect(CWendar::kAddress, &wendarSub, 1, &wendarId, 1, &answer) == 1) {
            auto* wendar = new CWendar(name, parent, CWendar::kIdentifier, bus);
            if (wendar) wendar->isSafe(nullptr, &armed);
            CLogger::Print("Ostry Wendar loaded, %s\n", armed ? "armed" : "unarmed");
            return wendar;
        }
    }
    uint32_t identifier = kIdentifierNone;
    if (!CMotionCaptureRadez::instance) {
        CLogger::Print("No PRZK device detected.\n");
    } else if (moduleKind(channel) == kModuleKindWendar) {
        auto* wendar = new CWendar(name, parent, CWendar::kIdentifier, nullptr);
        CLogger::Print("Wendar loaded\n");
        return wendar;
    } else {
        uint8_t id[2] = {};
        identifier = CPrink::GetDeviceID(id, 2) == 0 ? (id[1] << 8 | id[0]) : 0xFFFF;
        CLogger::Print("PRZK device loaded %04x\n", identifier);
    }
    return new CPrink(name, parent, identifier);
}

// ---- CPrink ----

namespace {
constexpr uint8_t kPrinkTempReg = 50, kPrinkRefReg = 15, kPrinkStatusReg = 36;
constexpr uint8_t kPrinkBusy = 0x40, kPrinkStart = 0x80;
constexpr float kPrinkStep = 2.58f, kPrinkBase = 30.0f;
constexpr uint32_t kTelmoPulseUs = 2500, kTelmoCurrentUa = 1754000;
constexpr float kTelmoMitigation = 1.66f;
constexpr size_t kSerialChars = 17;
}  // namespace

CPrink::CPrink(const char* name, CObject* parent, uint32_t identifier)
    : CFloodEFuse(name, parent, nullptr, identifier),
      mAccessible(identifier == kChipId || identifier == kIdentifierNone),
      mTempReference(0xFF) {
    mOverheatLimit = 70;
    mOverheatCount = 1;
    if (identifier == kChipId || identifier == kIdentifierNone) GetTemperature(true);
}

int CPrink::GetDeviceID(uint8_t* buffer, uint8_t length) { return relayRead(0, buffer, length); }

bool CPrink::MakeAccessible() {
    if (mAccessible) return true;
    uint8_t id[2] = {};
    if (relayRead(0, id, 2) != 0 || id[0] != (kChipId & 0xFF) || id[1] != (kChipId >> 8)) return false;
    mAccessible = 1;
    return true;
}

int CPrink::WriteByte(uint16_t reg, uint8_t value) {
    if (!MakeAccessible()) return -1;
    return relayWrite(static_cast<uint8_t>(reg), value);
}

int CPrink::SeqRead(uint16_t reg, uint8_t* buffer, uint8_t length) {
    if (!MakeAccessible()) return -1;
    return relayRead(static_cast<uint8_t>(reg), buffer, length);
}

float CPrink::GetTemperature(bool fast) {
    if (Absent()) return kMonitorTempFailed;
    return ReadTemperature(fast);
}

// 0 with the conversion read into v, -1 when an access failed, 1 when the
// chip stayed busy (logged).
int CPrink::Convert(bool fast, uint8_t* v) {
    if (mTempReference == 0xFF) {
        uint8_t ref = 0;
        if (SeqRead(kPrinkRefReg, &ref, 1) != 0) return -1;
        mTempReference = ref & 0x3F;
    }
    if (fast) {
        if (SeqRead(kPrinkTempReg, v, 1) != 0) return -1;
        if (*v & kPrinkBusy)
            MonitorWarning(this, "PRZK temperature read BUSY. %02x (started @%llu - %d)\n", *v,
                           static_cast<unsigned long long>(mConversionStart), 0);
        if (WriteByte(kPrinkTempReg, kPrinkStart) != 0) return -1;
        ConversionStarted();
        return 0;
    }
    if (WriteByte(kPrinkTempReg, kPrinkStart) != 0) return -1;
    ConversionStarted();
    for (uint32_t n = 0; n < kPolls; ++n) {
        PollPause();
        if (SeqRead(kPrinkTempReg, v, 1) != 0) return -1;
        if (!(*v & kPrinkBusy)) return 0;
    }
    MonitorError(this, "PRZK temperature read timeout. %02x (started @%llu %llu - %d)\n", *v,
                 static_cast<unsigned long long>(mConversionStart), static_cast<unsigned long long>(NowUs()),
                 static_cast<int>(kPolls));
    return 1;
}

float CPrink::ReadTemperature(bool fast) {
    uint8_t v = 0;
    const int rc = Convert(fast, &v);
    if (rc < 0) MonitorError(this, "Cannot access prink (%d). %d\n", rc, static_cast<int>(fast));
    if (rc != 0) return kMonitorTempFailed;
    return ((v & 0x3F) - static_cast<int>(mTempReference)) * kPrinkStep + kPrinkBase;
}

int64_t CPrink::Status(uint32_t*) {
    if (Absent()) return 0;
    uint8_t v = 0;
    return SeqRead(kPrinkStatusReg, &v, 1) == 0 ? v : -1;
}

int CPrink::GetMitigationPulses(int pulses) {
    return (mFlags & kFlagTelmo) ? static_cast<int>(pulses * kTelmoMitigation / 256) : 0;
}

void CPrink::SetCalCurrent(unsigned microamps, bool) {
    // A fitted TELMO part keeps its fixed current.
    if ((mFlags & kFlagTelmo) && !Absent()) return;
    mCalCurrent = microamps;
}

void CPrink::SetFloodPrjSN(uint8_t* serial) {
    if (Absent() || !serial) return;
    if (memcmp(serial + 11, "QOPA", 4) == 0) {
        mFlags |= kFlagTelmo;
        mPulseWidth = kTelmoPulseUs;
        mCalCurrent = kTelmoCurrentUa;
    }
    // The host's serial text need not end within its 17 characters.
    CLogger::Print("%s SN: %.*s, cal current %d uA pw %d uS\n", (mFlags & kFlagTelmo) ? "TELMO" : "DIRIZ",
                   static_cast<int>(kSerialChars), reinterpret_cast<const char*>(serial), static_cast<int>(mCalCurrent),
                   static_cast<int>(mPulseWidth));
}

unsigned long long CPrink::SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                     unsigned long long c) {
    CFloodEFuse::SpecialFn(op, a, b, c);
    if (op == 3) return static_cast<unsigned long long>(WriteByte(static_cast<uint16_t>(a), static_cast<uint8_t>(b)));
    if (op == 2) {
        uint8_t bytes[32] = {};
        SeqRead(static_cast<uint16_t>(a), bytes, sizeof bytes);
        CLogger::Print("PRINK read: %02x %02x %02x %02x\n", bytes[0], bytes[1], bytes[2], bytes[3]);
        return 0;
    }
    if (op != 1) return 0;
    if (a == 4) {
        const int64_t status = Status(nullptr);
        CLogger::Print("PRINK status: %02x\n", static_cast<unsigned>(status));
        return static_cast<unsigned long long>(status);
    }
    if (a == 5) {
        const int t = static_cast<int>(GetTemperature(b != 1) * 100);
        CLogger::Print("PRINK temp: %d C.\n", t);
        return static_cast<unsigned long long>(t);
    }
    if (a == 6) return static_cast<unsigned long long>(-1);
    return 0;
}

// ---- CWendar ----

namespace {
constexpr uint8_t kWnLimitFirst = 24, kWnLimitBytes = 14, kWnArm = 44, kWnSafe = 45, kWnDsVddio = 42;
constexpr uint8_t kWnStatus = 49, kWnResults = 52, kWnKick = 58, kWnDone = 59, kWnReset = 60;
constexpr uint8_t kWnSleep = 62, kWnWake = 63, kWnFsm = 68;
constexpr uint8_t kWnSleepValue = 101, kWnWakeValue = 220, kWnResetValue = 128;
constexpr uint8_t kWnFsmInvalid = 11, kWnFsmResultsOnly = 5;
constexpr uint32_t kWnEndpointChecks = 10;
constexpr uint16_t kWnCurrentOverheatCount = 20;
constexpr double kWnFullScaleMv = 1500.0, kWnReferenceOhm = 10000.0;

struct sLimitWrite {
    uint8_t reg, value;
};
constexpr sLimitWrite kWnLimits[] = {{24, 0},   {25, 0},  {26, 0},   {27, 255}, {28, 255}, {29, 255}, {30, 244},
                                     {31, 114}, {32, 41}, {33, 175}, {34, 0},   {35, 15},  {36, 255}};
constexpr sLimitWrite kWnExtendedLimits[] = {{37, 15}, {38, 255}, {39, 255}};
}  // namespace

CWendar::CWendar(const char* name, CObject* parent, uint32_t identifier, CSMBusController* bus)
    : CFloodEFuse(name, parent, nullptr, identifier), mActive(0), mLimits{}, mAdc{} {
    mBus = mDefaultBus = bus;
    if (!bus) {
        uint32_t n = 0;
        const CMotionCaptureRadez* relay = CMotionCaptureRadez::instance;
        for (; n < kWnEndpointChecks && !(relay && relay->validEndpoint(CMotionCaptureRadez::kRelayEndpoint)); ++n)
            ZIV_scheduler_pause(1000);
        if (n == kWnEndpointChecks) MonitorError(this, "Wendar isn't accessible due to Radez endpoint issue.\n");
    }
    ProgramLimits(false);
    SeqRead(kWnLimitFirst, mLimits, kWnLimitBytes);
    WriteByte(kWnSleep, kWnSleepValue);
    mPulseWidth = kTelmoPulseUs;
    mCalCurrent = kTelmoCurrentUa;
    mOverheatCount = kWnCurrentOverheatCount;
    mActive = 0;
    SpecialFn(1, 6, 0, 0);
    mOverheatLimit = 74;
}

int CWendar::WriteByte(uint16_t reg, uint8_t value) {
    if (!mBus) return relayWrite(static_cast<uint8_t>(reg), value);
    uint8_t r = static_cast<uint8_t>(reg);
    const uint32_t err = mBus->Write(kAddress, &r, 1, &value, 1, kBusTimeout);
    if (err == 0) return 0;
    MonitorError(this, "I2C write 0x%x to 0x%x failed with err 0x%x\n", value, reg, err);
    return -1;
}

int CWendar::SeqRead(uint16_t reg, uint8_t* buffer, uint8_t length) {
    if (!mBus) return relayRead(static_cast<uint8_t>(reg), buffer, length);
    return busRead(mBus, kAddress, static_cast<uint8_t>(reg), buffer, length);
}

void CWendar::ProgramLimits(bool extended) {
    uint8_t armed = 0xFF;
    if (SeqRead(kWnArm, &armed, 1) != 0 || armed != 0) return;
    for (const sLimitWrite& w : kWnLimits) WriteByte(w.reg, w.value);
    if (!extended) return;
    for (const sLimitWrite& w : kWnExtendedLimits) WriteByte(w.reg, w.value);
}

uint32_t CWendar::GetADCValue(uint8_t kick) {
    uint8_t state = 0;
    if (SeqRead(kWnFsm, &state, 1) != 0) {
        MonitorError(this, "%s: Wendar FSM read failed (%d).\n", Name(), -1);
        return 1;
    }
    if (state >= kWnFsmInvalid) {
        MonitorError(this, "%s: Invalid FSM state (%d).\n", Name(), state);
        return 1;
    }
    if (kick == eKickReadAll || state > kWnFsmResultsOnly) {
        ConversionStarted();
        if (SeqRead(kWnResults, mAdc, sizeof mAdc) == 0) return 0;
        MonitorError(this, "%s: Wendar resistance read failed (%d).\n", Name(), -1);
        return 1;
    }
    const unsigned at = kick == eKickTemperature ? 4 : kick == eKickSecond ? 2 : 0;
    if (WriteByte(kWnKick, 0) != 0 || WriteByte(kWnKick, kick) != 0) {
        MonitorError(this, "%s: Wendar reg write failed (%d).\n", Name(), -1);
        return 1;
    }
    ConversionStarted();
    for (uint32_t n = 0; n < kPolls; ++n) {
        PollPause();
        uint8_t done = 0;
        if (SeqRead(kWnDone, &done, 1) != 0) {
            MonitorError(this, "%s: Wendar ADC_DONE read failed (%d).\n", Name(), -1);
            return 1;
        }
        if (!(done & 1)) continue;
        if (SeqRead(static_cast<uint16_t>(kWnResults + at), mAdc + at, 2) == 0) return 0;
        MonitorError(this, "%s: Wendar ADC read failed (%d).\n", Name(), -1);
        return 1;
    }
    MonitorError(this, "WN ADC read timeout. %02x (started @%llu - %d)\n", kick,
                 static_cast<unsigned long long>(mConversionStart), static_cast<int>(kPolls));
    return 1;
}

bool CWendar::Refresh(bool cached, uint8_t kick) {
    if (!cached) return GetADCValue(kick) == 0;
    if (NowUs() - mConversionStart <= kCacheUs) return true;
    return GetADCValue(eKickReadAll) == 0;
}

uint32_t CWendar::Code(unsigned pair) const { return (mAdc[2 * pair] & 0x0Fu) << 8 | mAdc[2 * pair + 1]; }

int64_t CWendar::GetResistance(bool cached, uint32_t*) {
    if (!Refresh(cached, eKickResistance)) return 0;
    const double x = (Code(0) * kWnFullScaleMv + 750) / 4096;
    if (x >= kWnFullScaleMv) return 0;
    return static_cast<int64_t>(x * kWnReferenceOhm / (kWnFullScaleMv - x));
}

float CWendar::GetTemperature(bool cached) {
    if (!Refresh(cached, eKickTemperature)) return kMonitorTempFailed;
    return static_cast<float>(((Code(2) * kWnFullScaleMv + 750) / 4.096 - 718000) / 2653);
}

uint32_t CWendar::Reset() {
    if (WriteByte(kWnReset, kWnResetValue) != 0) return 1;
    ZIV_scheduler_pause(2000);
    WriteByte(kWnSleep, kWnSleepValue);
    mActive = 0;
    SpecialFn(1, 6, 0, 0);
    return 0;
}

uint32_t CWendar::Standby(bool on) {
    uint8_t state = 0;
    if (!on && !mActive) {
        WriteByte(kWnWake, kWnWakeValue);
        SeqRead(kWnFsm, &state, 1);
        mActive = 1;
    } else if (on && mActive) {
        WriteByte(kWnSleep, kWnSleepValue);
        SeqRead(kWnFsm, &state, 1);
        mActive = 0;
    }
    return 0;
}

bool CWendar::isSafe(bool* first, bool* second) {
    uint8_t r[2] = {};
    if (SeqRead(kWnArm, r, 2) != 0) return false;
    if (first) *first = r[1] != 0;
    if (second) *second = r[0] != 0;
    return r[0] != 0 && r[1] != 0;
}

int64_t CWendar::Status(uint32_t* state) {
    uint8_t fsm = 0, s[3] = {};
    if (SeqRead(kWnFsm, &fsm, 1) != 0 || SeqRead(kWnStatus, s, 3) != 0) return -1;
    if (state) *state = fsm & 0x0F;
    return static_cast<int64_t>(s[0]) << 16 | s[1] << 8 | s[2];
}

int CWendar::SetTempLimit(unsigned celsius) {
    if (celsius > kMaxTempLimit) {
        MonitorError(this, "Requested overheat limit bigger than allowed limit: %d > %d, ignored.\n",
                     static_cast<int>(celsius), static_cast<int>(kMaxTempLimit));
        return -1;
    }
    mOverheatLimit = static_cast<uint8_t>(celsius);
    CLogger::Print("Flood overheat temperature set to %dC\n", static_cast<int>(celsius));
    return 0;
}

void CWendar::SetCalCurrent(unsigned microamps, bool flag) {
    if (mBus && flag) mCalCurrent = microamps;
}

// The DS/VDDIO register and the limit copy: upper limit above lower one.
uint64_t CWendar::ProbeCheck() {
    uint8_t ds = 0;
    if (SeqRead(kWnDsVddio, &ds, 1) == 0) CLogger::Print("Wendar DS/VDDIO reg:  0x%x\n", ds);
    else CLogger::Print("Not able to access Wendar DS/VDDIO register.\n");
    const uint8_t* l = mLimits;
    const uint32_t lower = static_cast<uint32_t>(l[34 - kWnLimitFirst]) << 4 | l[35 - kWnLimitFirst] >> 4;
    const uint32_t upper = (l[35 - kWnLimitFirst] & 0x0Fu) << 8 | l[36 - kWnLimitFirst];
    if (upper > lower) return 0;
    MonitorError(this, "OTP NVM empty or corrupted, or Wendar not populated.\n");
    CLogger::Print("0x%02x: %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x\n", kWnLimitFirst,
                   l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], l[8], l[9], l[10], l[11], l[12], l[13]);
    return 0;
}

void CWendar::RegisterDump(uint8_t reg) {
    uint8_t bytes[64];
    memset(bytes, 0xFF, sizeof bytes);
    SeqRead(reg, bytes, sizeof bytes);
    CLogger::Print("Wendar REG Map:\n");
    for (unsigned row = 0; row < sizeof bytes; row += 8) {
        const uint8_t* b = bytes + row;
        CLogger::Print("     %02x: %02x %02x %02x %02x %02x %02x %02x %02x\n", reg + row, b[0], b[1], b[2], b[3], b[4],
                       b[5], b[6], b[7]);
    }
}

int64_t CWendar::TemperatureSpecial(uint64_t how) {
    float t = 0;
    if (how == 1 || how == 2) {
        t = GetTemperature(how == 2);
    } else {
        uint8_t r[2] = {};
        SeqRead(56, r, 2);
        const uint32_t code = (r[0] & 0x0Fu) << 8 | r[1];
        t = static_cast<float>((code * 1500.0 / 1023 - 711) / 2.817);
    }
    const int centi = static_cast<int>(t * 100);
    CLogger::Print("Wendar temp: %d C.\n", centi);
    return centi;
}

unsigned long long CWendar::SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                      unsigned long long c) {
    if (op == 3) return static_cast<unsigned long long>(WriteByte(static_cast<uint16_t>(a), static_cast<uint8_t>(b)));
    if (op == 2) {
        RegisterDump(static_cast<uint8_t>(a));
        return 0;
    }
    if (op != 1) return CFloodEFuse::SpecialFn(op, a, b, c);
    switch (a) {
        case 1: {
            const uint32_t rc = GetADCValue(static_cast<uint8_t>(b));
            CLogger::Print("Wendar ADC read: %02x %02x %02x %02x %02x %02x\n", mAdc[0], mAdc[1], mAdc[2], mAdc[3],
                           mAdc[4], mAdc[5]);
            return rc;
        }
        case 2: {
            const int64_t r = GetResistance(b != 0, nullptr);
            CLogger::Print("Wendar Resistance: %lld\n", static_cast<long long>(r));
            return static_cast<unsigned long long>(r);
        }
        case 3: return Standby(b != 0);
        case 4: {
            uint32_t state = 0;
            const int64_t status = Status(&state);
            CLogger::Print("Wendar FSM state: %x @%llu\n", state, static_cast<unsigned long long>(NowUs()));
            if (status == 9) CLogger::Print("Wendar status: %06x\n", static_cast<unsigned>(status));
            return static_cast<unsigned long long>(status);
        }
        case 5: return static_cast<unsigned long long>(TemperatureSpecial(b));
        case 6: return ProbeCheck();
        default: return CFloodEFuse::SpecialFn(op, a, b, c);
    }
}

// ---- CMurvane ----

namespace {
constexpr uint8_t kMvPreCheck = 29, kMvSafe = 80, kMvControl = 96, kMvAdc = 97, kMvContext = 98;
constexpr uint8_t kMvStatus = 113, kMvFault = 114, kMvFaultBytes = 115, kMvResistance = 120, kMvTemperature = 122;
constexpr uint8_t kMvAdcResult = 142, kMvTestAccess = 176, kMvTestGo = 178, kMvState = 180, kMvMode = 181;
constexpr uint8_t kMvEepGo = 182, kMvEepIdle = 184, kMvEepWord = 185, kMvEepData = 194;
constexpr uint8_t kMvRegLast = 218;
// Control register bits.
constexpr uint8_t kMvContextBit = 0x01, kMvToActive = 0x02, kMvToIdle = 0x04, kMvToSleep = 0x80;
// Status register bits.
constexpr uint8_t kMvSafeBit = 0x01, kMvAdcDone = 0x02, kMvBistBusy = 0x40, kMvContextDone = 0x80;
constexpr uint8_t kMvEepRead = 0x20, kMvEepFirstWord = 22;
constexpr uint32_t kMvAdcPolls = 4, kMvBistPolls = 4, kMvEepIdlePolls = 10;
constexpr double kMvFullScaleV = 1.5, kMvSeriesOhm = 402000.0;
constexpr float kMvTempMin = -271.0f, kMvTempMax = 145.0f;
constexpr uint8_t kMvBuildFallback = 0x62;
constexpr float kMvDefaultA = 0.0006727f, kMvDefaultB = 0.0002911f;
constexpr uint32_t kMvDefaultCount = 4;
// The part's fixed test-access sequence.
constexpr uint8_t kMvTestOpen[3] = {0x5A, 0xA5, 0x3C}, kMvTestClose = 0x00;

// The part's factory configuration, checked after every reset.
struct sRegValue {
    uint8_t reg, value;
};
constexpr sRegValue kMvFactory[37] = {
    {0xDB, 0x00}, {0xDC, 0x12}, {0xDD, 0x24}, {0xDE, 0x36}, {0xDF, 0x48}, {0xE0, 0x5A}, {0xE1, 0x6C}, {0xE2, 0x7E},
    {0xE3, 0x90}, {0xE4, 0xA2}, {0xE5, 0xB4}, {0xE6, 0xC6}, {0xE7, 0xD8}, {0xE8, 0xEA}, {0xE9, 0xFC}, {0xEA, 0x0F},
    {0xEB, 0x21}, {0xEC, 0x33}, {0xED, 0x45}, {0xEE, 0x57}, {0xEF, 0x69}, {0xF0, 0x7B}, {0xF1, 0x8D}, {0xF2, 0x9F},
    {0xF3, 0xB1}, {0xF4, 0xC3}, {0xF5, 0xD5}, {0xF6, 0xE7}, {0xF7, 0xF9}, {0xF8, 0x0B}, {0xF9, 0x1E}, {0xFA, 0x30},
    {0xFB, 0x42}, {0xFC, 0x54}, {0xFD, 0x66}, {0xFE, 0x78}, {0xFF, 0x8A}};
// Coefficients of build 0x62 parts, whose maps carry none.
constexpr uint8_t kMvBuild62Ntc[7] = {0xB4, 0x8E, 0x96, 0xBE, 0x00, 0x00, 0x00};
constexpr uint32_t kMvNtcAt = 118, kMvNtcCountAt = 124, kMvSerialAt = 6, kMvNvmOhmAt = 126;

const char* projectName(uint8_t project) {
    if (project == 0x50) return "K";
    if (project == 0x51) return "T";
    if (project == 0x52) return "D";
    return "Unknown";
}
}  // namespace

CMurvane::CMurvane(const char* name, CObject* parent, CSMBusController* bus)
    : CFloodEFuse(name, parent, nullptr, 0),
      mContextMode(0),
      mPowered(0),
      mSerial{},
      mCoefA(0),
      mCoefB(0),
      mCoefC(0),
      mMap{} {
    mBus = mDefaultBus = bus;
    mOverheatLimit = 70;
    mOverheatCount = 1;
    Reset();
    mCoefA = mCoefB = mCoefC = 0;
    GetOTPMap(true);
}

int CMurvane::WriteByte(uint16_t reg, uint8_t value) {
    return busWrite(mBus, kAddress, static_cast<uint8_t>(reg), value);
}

int CMurvane::SeqRead(uint16_t reg, uint8_t* buffer, uint8_t length) {
    return busRead(mBus, kAddress, static_cast<uint8_t>(reg), buffer, length);
}

// The main state machine's state, -1 when unreadable.
int CMurvane::State() {
    uint8_t v = 0;
    return SeqRead(kMvState, &v, 1) == 0 ? (v & 7) : -1;
}

int CMurvane::ModifyControl(uint8_t clear, uint8_t set) {
    uint8_t v = 0;
    if (SeqRead(kMvControl, &v, 1) != 0) return -1;
    return WriteByte(kMvControl, static_cast<uint8_t>((v & ~clear) | set));
}

void CMurvane::TransitionState(eMurvMainFsm target) {
    const int from = State();
    if (from == static_cast<int>(target)) return;
    if (target == eMurvSleep) {
        ModifyControl(0, kMvToSleep);
    } else if (target == eMurvIdle) {
        ModifyControl(0, kMvToIdle);
    } else if (target == eMurvStandby && from == eMurvIdle) {
        ModifyControl(kMvToIdle, 0);
    } else if (target == eMurvStandby && from == eMurvActive) {
        ModifyControl(kMvToActive, 0);
    } else if (target == eMurvActive && from == eMurvStandby) {
        ModifyControl(0, kMvToActive);
    } else {
        MonitorError(this, "%s - Murv state transition not supported: %x->%x\n", Name(), static_cast<unsigned>(from),
                     static_cast<unsigned>(target));
    }
}

bool CMurvane::PollState(eMurvMainFsm target) {
    for (uint32_t n = 0; n < kStatePolls; ++n)
        if (State() == static_cast<int>(target)) return true;
    return false;
}

// Reads the status register until `bit` is set; `pause` waits 1 ms after
// each miss.
bool CMurvane::PollStatusBit(uint8_t bit, uint32_t tries, bool pause) {
    for (uint32_t n = 0; n < tries; ++n) {
        uint8_t v = 0;
        if (SeqRead(kMvStatus, &v, 1) == 0 && (v & bit)) return true;
        if (pause) PollPause();
    }
    return false;
}

uint32_t CMurvane::Standby(bool on) {
    if (on) {
        TransitionState(eMurvStandby);
        return 0;
    }
    const int state = State();
    if (state == eMurvStandby) {
        ModifyControl(0, kMvToActive);
    } else if (state != eMurvActive) {
        MonitorError(this, "%s - Murv state transition not supported: %x->%x\n", Name(), static_cast<unsigned>(state),
                     static_cast<unsigned>(eMurvActive));
    }
    return 0;
}

void CMurvane::VerifyFactoryConfig() {
    for (const sRegValue& r : kMvFactory) {
        uint8_t v = 0;
        if (SeqRead(r.reg, &v, 1) == 0 && v == r.value) continue;
        MonitorError(this, "%s - Murv NVM verify %x failed readback-%x expected-%x\n", Name(), r.reg, v, r.value);
    }
}

uint32_t CMurvane::Reset() {
    if (State() != eMurvIdle) ModifyControl(0, kMvToIdle);
    SpecialFn(5, 0, 0, 0);
    VerifyFactoryConfig();
    mContextMode = 1;
    ModifyControl(0, kMvContextBit);
    TransitionState(eMurvStandby);
    return 0;
}

void CMurvane::SetContext(eMurvOPModes mode) {
    if (mode == mContextMode) return;
    if (State() != eMurvActive) {
        mContextMode = mode;
        ModifyControl(kMvContextBit, (mode & 1) ? kMvContextBit : 0);
        return;
    }
    TransitionState(eMurvStandby);
    PollState(eMurvStandby);
    mContextMode = mode;
    ModifyControl(0, kMvContextBit);
    uint8_t v = 0;
    if (SeqRead(kMvContext, &v, 1) == 0) {
        WriteByte(kMvContext, static_cast<uint8_t>((v & 0xE0) | 2));
        WriteByte(kMvContext, static_cast<uint8_t>((v & 0xE0) | 3));
    }
    ModifyControl(0, kMvToActive);
    PollState(eMurvActive);
    PollStatusBit(kMvContextDone, kStatePolls, false);
    SeqRead(kMvMode, &v, 1);
}

uint32_t CMurvane::GetADCValue(uint8_t channel, uint32_t* out) {
    uint8_t v = 0;
    if (SeqRead(kMvAdc, &v, 1) != 0) return 1;
    v = static_cast<uint8_t>((v & 0xF9) | (channel & 3) << 1);
    if (WriteByte(kMvAdc, v) != 0 || WriteByte(kMvAdc, v & 0xFE) != 0 || WriteByte(kMvAdc, v | 1) != 0) return 1;
    PollStatusBit(kMvAdcDone, kMvAdcPolls, true);
    uint8_t r[2] = {};
    if (SeqRead(kMvAdcResult, r, 2) != 0) return 1;
    if (out) *out = static_cast<uint32_t>(r[0]) << 4 | (r[1] & 0x0F);
    if ((r[1] >> 4) == channel) return 0;
    MonitorError(this, "%s - ADC channel not requested channel: %d\n", Name(), channel);
    return 1;
}

uint32_t CMurvane::Code12(uint8_t reg) {
    uint8_t r[2] = {};
    if (SeqRead(reg, r, 2) != 0) return 0;
    return static_cast<uint32_t>(r[0]) << 4 | (r[1] & 0x0F);
}

float CMurvane::GetTemperature(bool) {
    const int state = State();
    float t = kMonitorTempFailed;
    uint32_t code = 0;
    if (state == eMurvActive) {
        code = Code12(kMvTemperature);
    } else if (state == 2 || state == 4 || state == 5) {
        if (GetADCValue(1, &code) != 0) return kMonitorTempFailed;
    }
    if (state >= 2 && state <= 5) t = static_cast<float>((code * 1500.0 / 4095 - 978.5) / 3.612);
    if (t < kMvTempMin || t > kMvTempMax) MonitorError(this, "%s - out of range value %f\n", Name(), t);
    return t;
}

int64_t CMurvane::GetResistance(bool, uint32_t* nvm) {
    if (nvm) *nvm = static_cast<uint32_t>(mMap[kMvNvmOhmAt]) << 12 | static_cast<uint32_t>(mMap[kMvNvmOhmAt + 1]) << 4;
    const int state = State();
    double x = kMvFullScaleV;
    if (state == eMurvActive) {
        x = Code12(kMvResistance) * kMvFullScaleV / 4095;
    } else if (state == 2 || state == 4 || state == 5) {
        uint32_t n = 0;
        uint8_t v = kMvBistBusy;
        for (; n < kMvBistPolls && SeqRead(kMvStatus, &v, 1) == 0 && (v & kMvBistBusy); ++n) PollPause();
        if (v & kMvBistBusy) MonitorError(this, "%s - BIST_BUSY 0x%x for %xms\n", Name(), v, n);
        uint32_t code = 0;
        if (GetADCValue(0, &code) != 0) return 0;
        x = code * kMvFullScaleV / 4095;
    }
    // A zero code is an open reading: no resistance can be derived.
    if (x <= 0) return 0;
    return static_cast<int64_t>((kMvFullScaleV - x) * kMvSeriesOhm / x);
}

int64_t CMurvane::Status(uint32_t* state) {
    uint8_t s = 0, fault = 0, bytes[5] = {};
    if (SeqRead(kMvState, &s, 1) != 0 || SeqRead(kMvFault, &fault, 1) != 0 || SeqRead(kMvFaultBytes, bytes, 5) != 0)
        return -1;
    if (state) *state = (s & 7u) | static_cast<uint32_t>(fault) << 8;
    int64_t v = 0;
    for (uint8_t b : bytes) v = v << 8 | b;
    return v;
}

bool CMurvane::isSafe(bool* first, bool* second) {
    const int state = State();
    if (first) *first = state == 5;
    uint8_t safe = 0, status = 0;
    const bool ok = SeqRead(kMvSafe, &safe, 1) == 0 && SeqRead(kMvStatus, &status, 1) == 0;
    const bool answer = ok && safe != 0 && (status & kMvSafeBit);
    if (second) *second = answer;
    return answer;
}

bool CMurvane::WaitEepIdle() {
    for (uint32_t n = 0; n < kMvEepIdlePolls; ++n) {
        if (n) PollPause();
        uint8_t v = 0;
        if (SeqRead(kMvEepIdle, &v, 1) == 0 && (v & 1)) return true;
    }
    MonitorError(this, "EEP Idle failed\n");
    return false;
}

int CMurvane::EEPRead(uint32_t address, uint8_t* buffer, uint32_t length) {
    if (address >= kMapBytes || length > kMapBytes || address + length > kMapBytes) {
        MonitorError(this, "addr 0x%x or len %d exceeded NVM size %d\n", address, static_cast<int>(length),
                     static_cast<int>(kMapBytes));
        return -1;
    }
    if (length % 4 || address % 4) {
        MonitorError(this, "Length of %d and addr 0x%x should be 4-byte aligned.\n", static_cast<int>(length), address);
        return -1;
    }
    if (!buffer) {
        MonitorError(this, "NULL val\n");
        return -1;
    }
    for (uint32_t at = 0; at < length; at += 4) {
        if (!WaitEepIdle()) return -1;
        WriteByte(kMvEepWord, static_cast<uint8_t>((((address + at) >> 2) & 0x3F) + kMvEepFirstWord));
        WriteByte(kMvEepGo, kMvEepRead);
        if (!WaitEepIdle()) return -1;
        if (SeqRead(kMvEepData, buffer + at, 4) != 0) return -1;
        WriteByte(kMvEepGo, 0);
    }
    WriteByte(kMvEepGo, 0);
    return static_cast<int>(length);
}

void CMurvane::CheckMap() const {
    if ((mMap[1] >> 4) != 5) MonitorError(this, "Murv OTP Project 0x%x not 0x5!\n", mMap[1] >> 4);
    if (mMap[2] != 0x33) MonitorError(this, "Murv OTP integrator 0x%x not 0x33!\n", mMap[2]);
    if (mMap[3] < 0x20 || mMap[3] > 0x62) MonitorError(this, "Murv OTP build 0x%x unknown!\n", mMap[3]);
    const bool aZero = mMap[118] == 0 && mMap[119] == 0, bZero = mMap[120] == 0 && mMap[121] == 0;
    if (aZero || bZero || mMap[124] == 0) MonitorError(this, "Murv OTP NTC coefficients zero!\n");
}

void CMurvane::DecodeCoefficients() {
    const uint8_t* c = mMap + kMvNtcAt;
    uint32_t countA = mMap[kMvNtcCountAt] >> 4, countB = mMap[kMvNtcCountAt] & 0x0F;
    if (!countA) {
        MonitorWarning(this, "Murv NTC Coef zero cnt a zero, set to 4\n");
        countA = kMvDefaultCount;
    }
    if (!countB) {
        MonitorWarning(this, "Murv NTC Coef zero cnt b zero, set to 4\n");
        countB = kMvDefaultCount;
    }
    mCoefA = DecimalCoefficient(c[0], c[1], countA);
    mCoefB = DecimalCoefficient(c[2], c[3], countB);
    if ((c[0] & 0x7F) == 0 && (c[1] >> 1) == 0) {
        MonitorWarning(this, "Murv 0 NTC Coefficient a, set to 0.0006727\n");
        mCoefA = kMvDefaultA;
    }
    if ((c[2] & 0x7F) == 0 && (c[3] >> 1) == 0) {
        MonitorWarning(this, "Murv 0 NTC Coefficient b, set to 0.0002911\n");
        mCoefB = kMvDefaultB;
    }
    mCoefC = 0;
}

void CMurvane::GetOTPMap(bool reload) {
    if (reload && EEPRead(0, mMap, kMapBytes) != static_cast<int>(kMapBytes)) {
        MonitorError(this, "EEPROM read failed.\n");
        return;
    }
    CheckMap();
    if (mMap[3] == kMvBuildFallback) memcpy(mMap + kMvNtcAt, kMvBuild62Ntc, sizeof kMvBuild62Ntc);
    DecodeCoefficients();
    CLogger::Print("NTC Coef0 %10f, Coef1 %10f\n", mCoefA, mCoefB);
    CImageSensor::getSensorSerialNumString(mSerial, sizeof mSerial, mMap + kMvSerialAt);
    CLogger::Print("Murv Serial Number: %s, Build: C%x\n", mSerial, mMap[3]);
}

void CMurvane::CalNTC(float* out, uint64_t count) {
    if (!out || count < 3) return;
    out[0] = mCoefA;
    out[1] = mCoefB;
    out[2] = mCoefC;
}

uint8_t CMurvane::GetProjectorBuild() {
    if (mMap[3]) return mMap[3];
    MonitorWarning(this, "Murv OTP build 0, assuming C6.2\n");
    return kMvBuildFallback;
}

unsigned CMurvane::GetProjectorSN(char* buffer, unsigned length) {
    if (!buffer) return 0;
    memcpy(buffer, mSerial, length < kSerialBytes ? length : kSerialBytes);
    return kSerialBytes;
}

void CMurvane::SetIROTPParams(uint8_t* bytes, unsigned length) {
    if (!bytes) return;
    memcpy(mMap, bytes, length < kMapBytes ? length : kMapBytes);
    GetOTPMap(false);
}

uint8_t* CMurvane::OTPDataGet(uint64_t* length) {
    const uint8_t* m = mMap;
    CLogger::Print("Murv version 0x%x, Integrator 0x%x, Plant 0x%x\n", m[0], m[2] >> 3, m[2] & 7);
    CLogger::Print("Murv Project 0x%x, Ostry-%s\n", m[1], projectName(m[1]));
    CLogger::Print("Murv Vellan vendor %02x, version %02x, variant %02x, %s\n", m[17] >> 5, (m[17] >> 2) & 7, m[17] & 3,
                   (m[17] & 3) == 0 ? "46%" : "60%");
    CLogger::Print("Murv Lurano vendor %02x, version %02x, variant %02x\n", m[18] >> 5, (m[18] >> 2) & 7, m[18] & 3);
    CLogger::Print("Murv Pedestal vendor %02x, version %02x, variant %02x\n", m[19] >> 5, (m[19] >> 2) & 7, m[19] & 3);
    CLogger::Print("Murv - Serial Number: %s\n", mSerial);
    CLogger::Print("Murv - Config Name: C%02x %02x\n", m[3], m[4]);
    if (length) *length = kMapBytes;
    return mMap;
}

void CMurvane::SetCalCurrent(unsigned microamps, bool flag) {
    if (flag) mCalCurrent = microamps;
}

void CMurvane::OpenTestAccess() {
    for (uint8_t b : kMvTestOpen) WriteByte(kMvTestAccess, b);
    WriteByte(kMvTestGo, 0x80);
    WriteByte(kMvTestAccess, kMvTestClose);
}

void CMurvane::PreCheck() {
    uint8_t v = 0;
    if (SeqRead(kMvPreCheck, &v, 1) != 0 || (v & 0x3F) != 1) return;
    OpenTestAccess();
    const sRegValue writes[3] = {{32, 75}, {70, 0}, {71, 96}};
    uint8_t back[3] = {};
    for (unsigned i = 0; i < 3; ++i) {
        WriteByte(writes[i].reg, writes[i].value);
        SeqRead(writes[i].reg, &back[i], 1);
    }
    CLogger::Print("Murvane pre-check %x-%x %x-%x %x-%x\n", writes[0].value, back[0], writes[1].value, back[1],
                   writes[2].value, back[2]);
}

int64_t CMurvane::StatusDump() {
    uint8_t fsm = 0, control = 0, mode = 0, status = 0;
    SeqRead(kMvState, &fsm, 1);
    SeqRead(kMvControl, &control, 1);
    SeqRead(kMvMode, &mode, 1);
    SeqRead(kMvStatus, &status, 1);
    const int64_t fault = Status(nullptr);
    CLogger::Print("Murvane fsm(%x) sta(%x) sw(%x) mode(%x) flt(%llx)\n", fsm & 7, (mode >> 5) & 1, status >> 7,
                   control & 1, static_cast<unsigned long long>(fault));
    return fsm & 7;
}

void CMurvane::MapDump(uint64_t a, uint64_t b, uint64_t c) {
    if (a < 2) {
        GetOTPMap(a != 0);
        for (uint32_t w = 0; w < kMapBytes / 4; ++w) {
            const uint8_t* m = mMap + 4 * w;
            CLogger::Print("0x%x    %02x %02x %02x %02x\n", w + kMvEepFirstWord, m[0], m[1], m[2], m[3]);
        }
        return;
    }
    if (a != 2) return;
    uint8_t bytes[kMapBytes] = {};
    const int n = EEPRead(static_cast<uint32_t>(b), bytes, c > kMapBytes ? kMapBytes + 1 : static_cast<uint32_t>(c));
    for (int i = 0; i < n; ++i) CLogger::Print("0x%x: 0x%x\n", static_cast<unsigned>(b) + i, bytes[i]);
}

unsigned long long CMurvane::SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                       unsigned long long c) {
    switch (op) {
        case 0: return static_cast<unsigned long long>(GetResistance(false, nullptr));
        case 1: return static_cast<unsigned long long>(static_cast<int64_t>(GetTemperature(false) * 100));
        case 2: return static_cast<unsigned long long>(StatusDump());
        case 3: {
            const uint64_t lo = (a < b ? a : b) > kMvRegLast ? kMvRegLast : (a < b ? a : b);
            const uint64_t hi = (a < b ? b : a) > kMvRegLast ? kMvRegLast : (a < b ? b : a);
            CLogger::Print("Murvane Register dump\n -------------------------\n");
            for (uint64_t r = lo; r <= hi; ++r) {
                uint8_t v = 0;
                SeqRead(static_cast<uint16_t>(r), &v, 1);
                CLogger::Print("0x%x: 0x%x\n", static_cast<unsigned>(r), v);
            }
            return 0;
        }
        case 4: OpenTestAccess(); return 0;
        case 5: PreCheck(); return 0;
        case 6: MapDump(a, b, c); return 0;
        case 8: {
            if (a != 0) return 0;
            uint32_t nvm = 0;
            const int64_t r = GetResistance(false, &nvm);
            CLogger::Print("Murvane Resistance: %d, NVM val: %d, Delta from NVM: %d ohm\n", static_cast<int>(r),
                           static_cast<int>(nvm), static_cast<int>(r - nvm));
            return 0;
        }
        default: return 0;
    }
}

namespace {
int moduleKind(unsigned long channel) {
    const CSystemConfigurator* configurator = CSystemConfigurator::instance;
    if (!configurator || channel >= CSystemConfigurator::kDeviceSlots) return -1;
    const uint32_t slot = static_cast<uint32_t>(channel);
    const uint64_t at = configurator->SensorModuleDeviceData(slot);
    if (!at || configurator->SensorModuleDeviceDataSize(slot) <= kModuleKindByte) return -1;
    return *reinterpret_cast<const volatile uint8_t*>(static_cast<uintptr_t>(at + kModuleKindByte));
}
}  // namespace
