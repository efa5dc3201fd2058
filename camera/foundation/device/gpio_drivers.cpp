#include "camera/foundation/device/gpio_drivers.h"

#include "camera/foundation/device/smbus_controller.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {
constexpr uint32_t kProbeTries = 10;
constexpr int64_t kProbePauseUs = 1000;

// A failed probe read is an expected answer, not a bus error.
void forgiveProbeError(CSMBusController* bus) {
    if (bus && bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
}

}  // namespace

// ---- ISP lines

CGPIODriverISP* CGPIODriverISP::instance = nullptr;

CGPIODriverISP::CGPIODriverISP(const char* name, CObject* parent) : CGPIODriver(name, parent, 0, kLineCount) {
    mRegisterBase = reinterpret_cast<void*>(kBase);
    instance = this;
}

CGPIODriverISP::~CGPIODriverISP() {
    if (instance == this) instance = nullptr;
}

uint64_t CGPIODriverISP::LineOffset(uint32_t line) {
    return line < 4 ? kClockLines + 4ull * line : kLines + 4ull * (line - 4);
}

uint32_t CGPIODriverISP::GpioSet(uint32_t line, bool on) {
    if (line >= kLineCount) return 0;
    if (line < 4) RegModify32(LineOffset(line), on ? 1u : 0u, on ? 0u : 1u);  // active low
    else RegWrite32(LineOffset(line), on ? kDriveHigh : kDriveLow);
    return 1;
}

uint32_t CGPIODriverISP::GpioSetHiZ(uint32_t line) {
    if (line >= kLineCount) return 0;
    RegWrite32(LineOffset(line), kRelease);
    return 1;
}

uint32_t CGPIODriverISP::GpioRead(uint32_t line) {
    if (line >= kLineCount) return 0;
    if (line < 4) return (RegRead32(LineOffset(line)) & 1u) ? 0 : 1;
    return (RegRead32(kInputs) >> (line - 4)) & 1u;
}

// ---- LDO expanders

CGPIODriverLdoExpander::CGPIODriverLdoExpander(const char* name, CObject* parent, CSMBusController* bus, uint16_t lines,
                                               uint8_t address, uint32_t imageBytes)
    : CGPIODriver(name, parent, 0, lines), mAddress(address), mImageBytes(imageBytes), mImage{} {
    mBus = mDefaultBus = bus;
}

uint32_t CGPIODriverLdoExpander::ImageRead() {
    if (!mBus) return CSMBusController::eFailed;
    const uint8_t reg = 0;
    uint8_t image[kImageMax] = {};
    const uint32_t st = mBus->Read(mAddress, &reg, 1, image, mImageBytes, kSMBDefaultTimeout);
    if (st != 0) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: %s SMB read failed %#02x", Name(), "Initialize", st);
        return st;
    }
    for (uint32_t i = 0; i < mImageBytes; ++i) mImage[i] = image[i];
    return 0;
}

bool CGPIODriverLdoExpander::ReadReg(uint8_t reg, uint8_t* value) {
    return mBus && mBus->Read(mAddress, &reg, 1, value, 1, kSMBDefaultTimeout) == 0;
}

bool CGPIODriverLdoExpander::WriteImage(uint8_t reg, uint8_t value, const char* op) {
    if (mBus && mBus->Write(mAddress, &reg, 1, &value, 1, kSMBDefaultTimeout) == 0) {
        if (reg < mImageBytes) mImage[reg] = value;
        return true;
    }
    if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: %s SMB write failed %02x - %02x", Name(), op, reg, value);
    return false;
}

bool CGPIODriverLdoExpander::WritePwm(uint8_t lowReg, uint16_t word) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
    if (mBus && mBus->Write(mAddress, &lowReg, 1, bytes, 2, kSMBDefaultTimeout) == 0) {
        mImage[lowReg] = bytes[0];
        mImage[lowReg + 1] = bytes[1];
        return true;
    }
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s: %s SMB write failed %02x - %02x%02x", Name(), "GpioSet", lowReg, bytes[0], bytes[1]);
    return false;
}

namespace {

struct sLineBit {
    uint8_t reg;
    uint8_t mask;
};

// SN657098 lines 1-5 (line 0 is the PWM word).
constexpr sLineBit kSnLines[6] = {{0x0B, 0}, {0x05, 0x01}, {0x05, 0x02}, {0x02, 0x08}, {0x02, 0x01}, {0x03, 0x04}};
// NCP6904 lines 1-6.
constexpr sLineBit kNcpLines[7] = {{0x08, 0},    {0x01, 0x01}, {0x01, 0x02}, {0x01, 0x04},
                                   {0x01, 0x08}, {0x0A, 0x01}, {0x06, 0x04}};
constexpr uint8_t kNcpLdoEnables = 0x01, kNcpLdo4 = 0x08;

int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

float pwmFraction(uint8_t low, uint8_t high) { return static_cast<float>(((high & 3u) << 8) | low) / 1024.0f; }

}  // namespace

CGPIODriverSN657098* CGPIODriverSN657098::instance = nullptr;

CGPIODriverSN657098::CGPIODriverSN657098(const char* name, CObject* parent, CSMBusController* bus)
    : CGPIODriverLdoExpander(name, parent, bus, 6, kAddress, 16), mLevel{1800, 1100} {
    instance = this;
    ImageRead();
    CLogger::Log("SN657098GPIO: DID %02x%02x num %lu\n", mImage[0], mImage[1], 6ul);
}

CGPIODriverSN657098::~CGPIODriverSN657098() {
    if (instance == this) instance = nullptr;
}

uint32_t CGPIODriverSN657098::GpioSet(uint32_t line, bool on) {
    if (line >= 6) return 0;
    if (line == 0) return WritePwm(0x0B, on ? static_cast<uint16_t>(mLevel[0]) : 0) ? 1 : 0;
    const sLineBit b = kSnLines[line];
    const uint8_t v = on ? (mImage[b.reg] | b.mask) : (mImage[b.reg] & ~b.mask);
    return WriteImage(b.reg, v, "GpioSet") ? 1 : 0;
}

uint32_t CGPIODriverSN657098::GpioRead(uint32_t line) {
    if (line >= 6) return 0;
    if (line == 0) return (mImage[0x0B] || (mImage[0x0C] & 3u)) ? 1 : 0;
    const sLineBit b = kSnLines[line];
    if (line <= 2) {
        uint8_t v = 0;
        if (!ReadReg(b.reg, &v)) return 0;
        return (v & b.mask) && (v & (b.mask << 4)) ? 1 : 0;  // enabled and in regulation
    }
    return (mImage[b.reg] & b.mask) ? 1 : 0;
}

uint32_t CGPIODriverSN657098::SetVoltage(uint32_t line, int mV) {
    if (line >= 3) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s SN657098 cannot set voltage on %d\n", Name(), line);
        return 0;
    }
    if (line == 2) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("%s unable to set voltage of %d\n", Name(), line);
        return 0;
    }
    if (mV == mLevel[line]) return 1;
    if (line == 0) {
        mLevel[0] = static_cast<int16_t>(clampInt(mV, 0, 1023));
        return 1;
    }
    const int code = mV > 1600 ? (mV - 1600) / 50 + 32 : mV > 800 ? (mV - 800) / 25 : 0;
    if (!WriteImage(0x06, static_cast<uint8_t>(code), "SetVoltage")) return 0;
    mLevel[1] = static_cast<int16_t>(mV);
    return 1;
}

uint32_t CGPIODriverSN657098::Configure(uint32_t line, uint32_t attrib, uint8_t) {
    if (line != 3) return 0;
    uint8_t v = mImage[0x02] & ~0x30u;
    if (attrib == 1) v = static_cast<uint8_t>((v & ~0x01u) | 0x11u);
    else if (attrib == 2) v |= 0x10u;
    else if (attrib != 0 && mDbgLevel >= kDbgLevelWarning)
        CLogger::Print("%s Config: attribute %x not supported.\n", Name(), attrib);
    return WriteImage(0x02, v, "Configure") ? 0 : 1;
}

uint32_t CGPIODriverSN657098::ClockConfigure(uint32_t line, bool on, uint32_t) {
    uint8_t v = mImage[0x03];
    if (line == 0) v = static_cast<uint8_t>((v & ~0x18u) | (on ? 0x08u : 0u));
    else if (line == 5) v = static_cast<uint8_t>((v & ~0x03u) | (on ? 0x01u : 0u));
    else {
        CLogger::Print("%s: %s gpio %d not supported!\n", Name(), "ClockConfigure", line);
        return 1;
    }
    return WriteImage(0x03, v, "ClockConfigure") ? 0u : static_cast<uint32_t>(CSMBusController::eFailed);
}

// Both halves of the register image, as kept and as read back.
void CGPIODriverSN657098::DumpRegisters() {
    const char* rows[4] = {"%s buf 0x00: %02x %02x %02x %02x %02x %02x %02x %02x\n",
                           "%s buf 0x08: %02x %02x %02x %02x %02x %02x %02x %02x\n",
                           "%s reg 0x00: %02x %02x %02x %02x %02x %02x %02x %02x\n",
                           "%s reg 0x08: %02x %02x %02x %02x %02x %02x %02x %02x\n"};
    for (int row = 0; row < 4; ++row) {
        if (row == 2) Initialize();
        const uint8_t* m = mImage + 8 * (row & 1);
        CLogger::Print(rows[row], Name(), m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]);
    }
}

float CGPIODriverSN657098::GetOutputs(uint32_t line, bool print) {
    if (line >= kDumpLine) {
        DumpRegisters();
        return 0;
    }
    if (line >= 6) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("%s GetOutputs: unsupported channel %d\n", Name(), line);
        return 0;
    }
    if (!GpioRead(line)) return 0;
    float value = 1.0f;
    if (line == 0) {
        value = pwmFraction(mImage[0x0B], mImage[0x0C]);
        if (print)
            CLogger::Print(" %s[%d]: PMU Freq %d Hz, Duty Cycle [%x%02x] = %f percent\n", Name(), line,
                           100 * (235 >> ((mImage[0x03] >> 3) & 3)), mImage[0x0C] & 3, mImage[0x0B], value);
    } else if (line <= 2) {
        const uint32_t code = mImage[0x05 + line] & 0x3Fu;
        value = code <= 32 ? 800.0f + 25.0f * code : 1600.0f + 50.0f * (code - 32);
        if (print) CLogger::Print(" %s: VLDO read[%d, %x] = %f mV\n", Name(), line, code, value);
    } else if (line == 5) {
        const uint32_t div = mImage[0x03] & 3u;
        value = 24000000.0f / static_cast<float>(1u << div);
        if (print) CLogger::Print(" %s: CLK Freq[%d, %x] = %f Hz\n", Name(), line, div, value);
    } else if (print) {
        CLogger::Print(" %s: GPIO read[%d, %x] = %f\n", Name(), line, mImage[0x02], value);
    }
    return value;
}

CGPIODriverNCP6904* CGPIODriverNCP6904::instance = nullptr;

CGPIODriverNCP6904::CGPIODriverNCP6904(const char* name, CObject* parent, CSMBusController* bus)
    : CGPIODriverLdoExpander(name, parent, bus, 7, kAddress, 13), mLevel{0, 800, 800, 800, 800} {
    instance = this;
    mDbgLevel = 255;
    ImageRead();
    CLogger::Log("NCP6904GPIO: DID %02x%02x num %lu\n", mImage[0], mImage[1], 7ul);
}

CGPIODriverNCP6904::~CGPIODriverNCP6904() {
    if (instance == this) instance = nullptr;
}

uint32_t CGPIODriverNCP6904::GpioSet(uint32_t line, bool on) {
    if (line >= 7) return 0;
    if (line == 0) {
        const uint16_t word = on ? static_cast<uint16_t>(mLevel[0]) : 0;
        if (!WritePwm(0x08, word)) return 0;
        CLogger::Print("%s: i2c write %02x - %02x%02x\n", Name(), 0x08, word & 0xFFu, word >> 8);
        return 1;
    }
    const sLineBit b = kNcpLines[line];
    uint8_t v = on ? (mImage[b.reg] | b.mask) : (mImage[b.reg] & ~b.mask);
    if (b.reg == kNcpLdoEnables) v |= kNcpLdo4;  // LDO4 stays on whatever is asked
    if (!WriteImage(b.reg, v, "GpioSet")) return 0;
    CLogger::Print("%s: i2c write %02x - %02x\n", Name(), b.reg, v);
    return 1;
}

uint32_t CGPIODriverNCP6904::GpioRead(uint32_t line) {
    if (line >= 7) return 0;
    if (line == 0) return (mImage[0x08] || (mImage[0x09] & 3u)) ? 1 : 0;
    const sLineBit b = kNcpLines[line];
    if (line <= 2) {
        uint8_t v = 0;
        if (!ReadReg(b.reg, &v)) return 0;
        return (v & b.mask) && (v & (b.mask << 4)) ? 1 : 0;
    }
    return (mImage[b.reg] & b.mask) ? 1 : 0;
}

uint32_t CGPIODriverNCP6904::SetVoltage(uint32_t line, int mV) {
    if (line >= 5) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s NCP6904 cannot set voltage on %d\n", Name(), line);
        return 0;
    }
    if (mV == mLevel[line]) return 1;
    if (line == 0) {
        mLevel[0] = static_cast<int16_t>(clampInt(mV, 0, 1023));
        return 1;
    }
    const int clamped = clampInt(mV, 800, 3300);
    const int code = (clamped - 800) / 25;
    CLogger::Print("%s %d, %dmV - %x\n", "SetVoltage", line, clamped, code);
    const uint8_t reg = static_cast<uint8_t>(0x02 + (line - 1));
    if (!WriteImage(reg, static_cast<uint8_t>(code), "SetVoltage")) return 0;
    CLogger::Print("%s: i2c write %02x - %02x\n", Name(), reg, code);
    mLevel[line] = static_cast<int16_t>(clamped);
    return 1;
}

uint32_t CGPIODriverNCP6904::ClockConfigure(uint32_t line, bool on, uint32_t) {
    uint8_t reg, v;
    if (line == 0) {
        reg = 0x09;
        v = static_cast<uint8_t>((mImage[reg] & ~0x0Cu) | (on ? 0x08u : 0u));
    } else if (line == 6) {
        reg = 0x06;
        v = static_cast<uint8_t>((mImage[reg] & ~0x03u) | (on ? 0x01u : 0u));
    } else {
        CLogger::Print("%s: %s gpio %d not supported!\n", Name(), "ClockConfigure", line);
        return 1;
    }
    return WriteImage(reg, v, "ClockConfigure") ? 0u : static_cast<uint32_t>(CSMBusController::eFailed);
}

float CGPIODriverNCP6904::GetOutputs(uint32_t line, bool print) {
    if (line >= 7) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("%s GetOutputs: unsupported channel %d\n", Name(), line);
        return 0;
    }
    if (!GpioRead(line)) return 0;
    float value;
    if (line == 0) {
        value = static_cast<float>(((mImage[0x09] & 3u) << 8) | mImage[0x08]) * 5000.0f / 1024.0f;
        if (print)
            CLogger::Print(" %s[%d]: PMU Freq %d Hz, Duty Cycle [%02x%02x] = %f mv\n", Name(), line,
                           2930 << ((mImage[0x09] >> 2) & 3), mImage[0x09] & 3, mImage[0x08], value);
    } else if (line <= 4) {
        const uint32_t code = mImage[0x01 + line] & 0x7Fu;
        value = 800.0f + 25.0f * code;
        if (print) CLogger::Print(" %s: VLDO read[%d, %x] = %f mV\n", Name(), line, code, value);
    } else if (line == 5) {
        value = (mImage[0x0A] & 1u) ? 1.0f : 0.0f;
        if (print) CLogger::Print(" %s: GPIO read[%d, %x] = %f\n", Name(), line, mImage[0x0A], value);
    } else {
        const uint32_t div = mImage[0x06] & 3u;
        value = 24000000.0f / static_cast<float>(1u << div);
        if (print) CLogger::Print(" %s: CLK Freq[%d, %x] = %f Hz\n", Name(), line, div, value);
    }
    return value;
}

uint32_t CGPIODriverNCP6904::GetAdcChannel(uint32_t line, int& first, int& second) {
    second = -1;
    const bool has = line <= 4 || line == 6;
    first = has ? static_cast<int>(line) : -1;
    return has ? 1 : 0;
}

unsigned long long CGPIODriverNCP6904::SpecialFn(unsigned long long code, unsigned long long, unsigned long long,
                                                 unsigned long long) {
    if (code != 0xADC) return 0;
    const uint8_t* m = mImage;
    const char* rows[2] = {"%s buf 0x00: %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x\n",
                           "%s reg 0x00: %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x\n"};
    for (int pass = 0; pass < 2; ++pass) {
        if (pass) ImageRead();
        CLogger::Print(rows[pass], Name(), m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11],
                       m[12]);
    }
    return 0;
}

// ---- one-line expanders

CGPIODriverBusExpander::CGPIODriverBusExpander(const char* name, CObject* parent, CSMBusController* bus,
                                               uint8_t address, uint16_t identity, const char* chip)
    : CGPIODriver(name, parent, 0, 1), mAddress(address), mIdentity(identity), mChip(chip) {
    mBus = mDefaultBus = bus;
}

bool CGPIODriverBusExpander::ReadReg(uint16_t reg, uint8_t* value) {
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return mBus && mBus->Read(mAddress, sub, 2, value, 1, kSMBDefaultTimeout) == 0;
}

bool CGPIODriverBusExpander::WriteReg(uint16_t reg, uint8_t value) {
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return mBus && mBus->Write(mAddress, sub, 2, &value, 1, kSMBDefaultTimeout) == 0;
}

bool CGPIODriverBusExpander::Probe(CSMBusController* bus, uint8_t address, uint16_t identity, const char* chip) {
    const uint8_t sub[2] = {static_cast<uint8_t>(identity >> 8), static_cast<uint8_t>(identity)};
    uint8_t id = 0;
    if (bus && bus->Read(address, sub, 2, &id, 1, kSMBDefaultTimeout) == 0) return true;
    forgiveProbeError(bus);
    CLogger::Print("%s detection failed\n", chip);
    return false;
}

uint32_t CGPIODriverBusExpander::Reset(bool on) {
    const uint8_t sub[2] = {static_cast<uint8_t>(mIdentity >> 8), static_cast<uint8_t>(mIdentity)};
    for (uint32_t attempt = 0; attempt < kProbeTries; ++attempt) {
        uint8_t id = 0;
        if (mBus && mBus->Read(mAddress, sub, 2, &id, 1, kSMBDefaultTimeout) == 0) return Initialize(on);
        forgiveProbeError(mBus);
        ZIV_scheduler_pause(kProbePauseUs);
    }
    CLogger::Print("%s detection failed\n", mChip);
    return 1;
}

bool CGPIODriverBusExpander::QueueVoltageCode(uint8_t code) {
    const uint8_t sub[2] = {0x20, 0x00};
    if (!mBus || mBus->EnqueueWrite(mAddress, sub, 2, &code, 1, kSMBDefaultTimeout) != 0) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: %s SMB enqueue failed %#02x", Name(), "SetVoltage", code);
        return false;
    }
    if (mBus->Trigger(false, eDeviceI2CUpdateOther, nullptr, nullptr, kSMBDefaultTimeout) != 0) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: %s SMB trigger failed %#02x", Name(), "SetVoltage", code);
        return false;
    }
    return true;
}

CGPIODriverQuav* CGPIODriverQuav::instance = nullptr;

CGPIODriverQuav::CGPIODriverQuav(const char* name, CObject* parent, CSMBusController* bus)
    : CGPIODriverBusExpander(name, parent, bus, kAddress, 0x110B, "Quav"), mMillivolts(kNotSet) {
    instance = this;
}

CGPIODriverQuav::~CGPIODriverQuav() {
    if (instance == this) instance = nullptr;
}

CGPIODriverQuav* CGPIODriverQuav::IsAttached(const char* name, CObject* parent, CSMBusController* bus) {
    if (!Probe(bus, kAddress, 0x110B, "Quav")) return nullptr;
    CGPIODriverQuav* d = new CGPIODriverQuav(name, parent, bus);
    if (d) CLogger::Log("QuavGPIO: %lu\n", 1ul);
    return d;
}

uint32_t CGPIODriverQuav::Initialize(bool) {
    uint8_t v = 0;
    if (!ReadReg(0x1111, &v)) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: %s Quav fail to respons I2C command", Name(), "Initialize");
        return 2;
    }
    if ((v & 0x02u) && !WriteReg(0x1111, v & ~0x02u)) return CSMBusController::eFailed;
    if (!ReadReg(0x1800, &v)) return CSMBusController::eFailed;
    if (!(v & 0x01u) && !WriteReg(0x1800, v | 0x01u)) return CSMBusController::eFailed;
    GpioSet(0, false);
    mMillivolts = kNotSet;
    return 0;
}

uint32_t CGPIODriverQuav::GpioSet(uint32_t line, bool on) {
    if (line != 0) return 0;
    if (WriteReg(0x1113, on ? 1 : 0)) return 1;
    if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: %s SMB write failed %#02x", Name(), "GpioSet", on ? 1 : 0);
    return 0;
}

uint32_t CGPIODriverQuav::GpioRead(uint32_t line) {
    uint8_t v = 0;
    return line == 0 && ReadReg(0x1113, &v) ? (v & 1u) : 0;
}

uint32_t CGPIODriverQuav::SetVoltage(uint32_t line, int mV) {
    if (mMillivolts != kNotSet && mV == mMillivolts) return 1;
    if (line != 0) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("%s unable to set voltage of %d\n", Name(), line);
        return 0;
    }
    // A refused level writes nothing: code 0 would drop the rail to 1440 mV.
    if (mV < 1440) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: %s %umV lower than BUCK0 min 1440mV", Name(), "SetVoltage", static_cast<unsigned>(mV));
        return 0;
    }
    const int64_t above = int64_t{mV} * 1000 - 1440000;
    const uint8_t code = above > 1919999 ? 255 : static_cast<uint8_t>(above / 7500);
    if (!QueueVoltageCode(code)) return 0;
    mMillivolts = mV;
    return 1;
}

float CGPIODriverQuav::GetOutputs(uint32_t, bool) {
    uint8_t code = 0;
    if (!ReadReg(0x2002, &code)) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: %s SMB read failed %#02x", Name(), "GetOutputs", 0x2002);
        return 0;
    }
    return 1440.0f + static_cast<float>(static_cast<int>(7.5f * code));
}

CGPIODriverBrannik* CGPIODriverBrannik::instance = nullptr;

CGPIODriverBrannik::CGPIODriverBrannik(const char* name, CObject* parent, CSMBusController* bus)
    : CGPIODriverBusExpander(name, parent, bus, kAddress, 0x2001, "Brannik"), mMin(0), mMax(0), mPresent(0) {
    instance = this;
}

CGPIODriverBrannik::~CGPIODriverBrannik() {
    if (instance == this) instance = nullptr;
}

CGPIODriverBrannik* CGPIODriverBrannik::IsAttached(const char* name, CObject* parent, CSMBusController* bus) {
    if (!Probe(bus, kAddress, 0x2001, "Brannik")) return nullptr;
    CGPIODriverBrannik* d = new CGPIODriverBrannik(name, parent, bus);
    if (d) CLogger::Log("BrannikGPIO: %lu\n", 1ul);
    return d;
}

uint32_t CGPIODriverBrannik::Initialize(bool) {
    const uint16_t regs[3] = {0x2001, 0x2002, 0x2000};
    int* levels[3] = {&mMin, &mMax, &mPresent};
    uint32_t st = 0;
    for (int i = 0; i < 3; ++i) {
        uint8_t code = 0;
        if (ReadReg(regs[i], &code)) {
            *levels[i] = 1240 + 10 * code;
            st = 0;
            continue;
        }
        st = CSMBusController::eFailed;
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: %s SMB read failed addr %#02x", Name(), "Initialize", regs[i]);
    }
    GpioSet(0, false);
    return st;
}

uint32_t CGPIODriverBrannik::GpioSet(uint32_t line, bool on) {
    if (line != 0) return 0;
    uint8_t v = 0;
    if (!ReadReg(0x2004, &v)) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: %s SMB read failed addr %#02x", Name(), "GpioSet", 0x2004);
        return 0;
    }
    v = static_cast<uint8_t>((v & 0x7Fu) | (on ? 0x80u : 0u));
    if (WriteReg(0x2004, v)) return 1;
    if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: %s SMB write failed %#02x", Name(), "GpioSet", v);
    return 0;
}

uint32_t CGPIODriverBrannik::GpioRead(uint32_t line) {
    uint8_t v = 0;
    return line == 0 && ReadReg(0x2004, &v) ? (v >> 7) : 0;
}

uint32_t CGPIODriverBrannik::SetVoltage(uint32_t line, int mV) {
    if (mV == mPresent) return 1;
    if (line != 0) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("%s unable to set voltage of %d\n", Name(), line);
        return 0;
    }
    // Out of range, or no limits read yet: nothing written (code 0 is 1240 mV).
    if (mMax == 0 || mV < mMin || mV > mMax) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Print("%s: %s %umV out of range of BUCKBOOST min %d mV : max %dmV", Name(), "SetVoltage",
                           static_cast<unsigned>(mV), mMin, mMax);
        return 0;
    }
    const uint8_t code = mV >= 3800 ? 255 : static_cast<uint8_t>((mV - 1240) / 10);
    if (!QueueVoltageCode(code)) return 0;
    mPresent = mV;
    return 1;
}

float CGPIODriverBrannik::GetOutputs(uint32_t, bool) {
    uint8_t code = 0;
    if (!ReadReg(0x2000, &code)) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: %s SMB read failed %#02x", Name(), "GetOutputs", 0x2000);
        return 0;
    }
    return 1240.0f + 10.0f * code;
}

uint32_t CGPIODriverBrannik::ConfigureCurrentSense(bool enable, uint8_t value) {
    const uint8_t v = static_cast<uint8_t>(enable ? (value | 0x02u) : value);
    return WriteReg(0x2008, v) ? 0u : static_cast<uint32_t>(CSMBusController::eFailed);
}

uint8_t CGPIODriverBrannik::ReadRevCode() {
    uint8_t v = 0;
    return ReadReg(0x0000, &v) ? v : 0;
}
