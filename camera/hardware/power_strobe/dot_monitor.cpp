#include "camera/hardware/power_strobe/dot_monitor.h"

#include <math.h>
#include <string.h>

#include "camera/hardware/power_strobe/flood_monitors.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/hardware/power_strobe/monitor_common.h"
#include "camera/foundation/device/smbus_controller.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kBusTimeout = 0x7FFFFFFF;
constexpr uint16_t kTuIdentity = 0x3FE0, kTuStatus = 0x8860, kTuEnable = 0x8880, kTuControlA = 0x88A0,
                   kTuControlB = 0x88C0, kTuDone = 0x88E0, kTuTriggerA = 0x8820, kTuTriggerB = 0x8840,
                   kTuCount = 0x1800, kTuCalibration = 0x0880;
constexpr uint16_t kTuProbeReads[] = {0x3FE0, 0x0000, 0x0060, 0x00E0};
constexpr uint16_t kTuThresholds[] = {0x0080, 0x00A0, 0x00C0};
constexpr uint32_t kTuStatusBits = 0x3FF;
// The part's fixed command words.
constexpr uint32_t kTuEnableWord = 0x454E4142, kTuTriggerWordA = 0x54524731, kTuTriggerWordB = 0x54524732;
constexpr uint32_t kTuPowerIdle = 2, kTuPowerOff = 0, kTuMeasure = 3;
constexpr uint32_t kTuDonePolls = 20;
constexpr uint32_t kTuMapRow = 64, kTuNewMapBytes = 3 * kTuMapRow;
constexpr uint8_t kTuNewMapVersion = 5;
// Conversion constants of the NTC and of the capacitance result.
constexpr double kNtcSeriesOhm = 8500.0, kNtcAdcSpan = 1024.0;
constexpr int64_t kNtcDirectNumerator = 3825, kNtcDirectDenominator = 256;
constexpr double kNtcNominalOhm = 10000.0, kNtcBeta = 3435.0, kNtcNominalInverse = 0.0033540165;
constexpr double kKelvin = 273.15;
constexpr double kCapScale = 1.957842912754752;

// Arming values a CTollUp supports.
bool supportedArming(uint32_t status) {
    const uint32_t arming = (status >> 1) & 7;
    return arming == 0 || arming == 1 || arming == 2 || arming == 6;
}

// An absent chip is an expected answer: it takes back the bus's error, and
// never below 0.
void forgiveError(CSMBusController* bus) {
    if (bus && bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
}

int tuRead(CSMBusController* bus, uint16_t reg, uint8_t* buffer, size_t length) {
    if (!bus) return -1;
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return bus->Read(CTollUp::kAddress, sub, 2, buffer, length, kBusTimeout) == 0 ? 0 : -1;
}

uint32_t be32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           b[3];
}

bool usableCoefficients(float a, float b, float c) {
    if (!isfinite(a) || !isfinite(b) || !isfinite(c)) return false;
    return a != 0 || b != 0 || c != 0;
}

// T = 1 / (a + b ln R + c ln^3 R) - 273.15, or the failure value.
float steinhartHart(double r, float a, float b, float c) {
    if (!(r > 0) || !usableCoefficients(a, b, c)) return kNtcUnusable;
    const double l = log(r);
    const double d = a + b * l + c * l * l * l;
    if (!(d > 0) || !isfinite(d)) return kNtcUnusable;
    return static_cast<float>(1.0 / d - kKelvin);
}

}  // namespace

// ---- the forwarding monitor ----

CDotEFuse::CDotEFuse(const char* name, CObject* parent, void* registerBase, CFloodEFuse* flood)
    : CDeviceDriverPeripheral(name, parent, registerBase), mFlood(flood), mCoefA(0), mCoefB(0), mCoefC(0) {}

CDotEFuse* CDotEFuse::IsAttached(CSMBusController* bus, const char* name, CObject* parent, CFloodEFuse* flood) {
    uint8_t id[4] = {};
    if (tuRead(bus, kTuIdentity, id, sizeof id) != 0) {
        forgiveError(bus);
    } else if (be32(id) != CTollUp::kIdentity) {
        MonitorError(nullptr, "TU invalid: %x\n", be32(id));
        return nullptr;
    }
    uint32_t status = 0;
    if (bus && CTollUp::GetTollUpStatus(bus, &status) == 0 && supportedArming(status))
        return new CTollUp(name, parent, nullptr, bus, status);
    if (!flood) return nullptr;
    auto* dot = new CDotEFuse(name, parent, nullptr, flood);
    CLogger::Print("TU dummy\n");
    return dot;
}

void CDotEFuse::CoefficientsGet(float* a, float* b, float* c) const {
    if (a) *a = mCoefA;
    if (b) *b = mCoefB;
    if (c) *c = mCoefC;
}

int CDotEFuse::Status() {
    if (!mFlood) return -1;
    bool first = false;
    if (mFlood->isSafe(&first, nullptr)) return kFloodSafe;
    return first ? kFloodArmedUnsafe : kFloodUnsafe;
}

unsigned CDotEFuse::GetProjectorSN(char* buffer, unsigned length) {
    return mFlood ? mFlood->GetProjectorSN(buffer, length) : 0;
}

uint8_t CDotEFuse::GetProjectorBuild() { return mFlood ? mFlood->GetProjectorBuild() : 0; }

void CDotEFuse::SetRivaraParams(uint8_t* bytes, unsigned length) {
    if (!mFlood) {
        MonitorWarning(this, "Can't update NVM\n");
        return;
    }
    mFlood->SetIROTPParams(bytes, length);
}

uint8_t* CDotEFuse::OTPDataGet(uint64_t* length) {
    if (!length) return nullptr;
    *length = 0;
    return mFlood ? mFlood->OTPDataGet(length) : nullptr;
}

int64_t CDotEFuse::Capacitance(eMeasureTUCap) {
    const int64_t r = mFlood ? mFlood->GetResistance(true, nullptr) : 0;
    MonitorWarning(this, "%s - Capacitance depracated for Ostry ... Res:%u\n", Name(), static_cast<unsigned>(r));
    return 0;
}

float CDotEFuse::TemperatureCal(int reading) {
    double r = 0;
    if (mFlood) {
        // Readings at either end of the span have no finite resistance.
        if (reading <= 0 || reading >= kNtcAdcSpan) return kNtcUnusable;
        r = static_cast<int>(kNtcSeriesOhm / (kNtcAdcSpan / reading - 1));
        float coefficients[3] = {};
        mFlood->CalNTC(coefficients, 3);
        mCoefA = coefficients[0];
        mCoefB = coefficients[1];
        mCoefC = coefficients[2];
    } else {
        r = static_cast<int>(static_cast<int64_t>(reading) * kNtcDirectNumerator / kNtcDirectDenominator);
        if (!HasSerial()) GetOTPMap(false);
    }
    return steinhartHart(r, mCoefA, mCoefB, mCoefC);
}

float CDotEFuse::TemperatureCal(float celsius) {
    const double r = kNtcNominalOhm * exp(kNtcBeta * (1.0 / (celsius + kKelvin) - kNtcNominalInverse));
    if (!(r < 2147483647.0)) return kNtcUnusable;
    return TemperatureCal(static_cast<int>(r));
}

// ---- CTollUp ----

namespace {

constexpr const char* kZoneNamesOld[12] = {"LHD", "LHS", "LCD", "LCS", "MHD", "MHS",
                                           "MCD", "MCS", "HHD", "HHS", "HCD", "HCS"};
constexpr const char* kZoneNamesNew[4] = {"LHD", "LCD", "HHD", "HCD"};
constexpr const char* kComponents[7] = {"Parvel", "Talvo", "Quindor", "Substrate", "Morvic", "Flex", "Gressil"};
constexpr uint8_t kComponentsOld[7] = {3, 16, 8, 24, 25, 26, 27};
constexpr uint8_t kComponentsNew[7] = {3, 5, 4, 6, 7, 8, 9};
constexpr const char kBase34[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";

struct sMapLayout {
    uint32_t serialAt, coefAt, countAt, buildAt, deadAt, zoneAt, zones;
    const char* const* zoneNames;
};
constexpr sMapLayout kLayoutOld = {39, 52, 58, 28, 160, 60, 12, kZoneNamesOld};
constexpr sMapLayout kLayoutNew = {46, 64, 70, 11, 72, 80, 4, kZoneNamesNew};

const sMapLayout& layoutOf(const uint8_t* map) { return map[0] >= kTuNewMapVersion ? kLayoutNew : kLayoutOld; }

uint32_t bcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0F); }

// `digits` base-34 characters of v, most significant first.
void base34(char* out, uint64_t v, unsigned digits) {
    for (unsigned i = digits; i-- > 0; v /= 34) out[i] = kBase34[v % 34];
    out[digits] = 0;
}

}  // namespace

CTollUp::CTollUp(const char* name, CObject* parent, void* registerBase, CSMBusController* bus, uint32_t status)
    : CDotEFuse(name, parent, registerBase, nullptr), mSerial{}, mPowered(0), mStatus(status), mThresholds{}, mMap{} {
    mBus = mDefaultBus = bus;
    Reset();
    memset(mMap, 0, sizeof mMap);
    memset(mSerial, 0, sizeof mSerial);
    if (!IsArmed()) GetOTPMap(false);
    if (!IsArmed() || (mStatus & kStatusFailed))
        CLogger::Print("TU Cap: %d\n", static_cast<int>(Capacitance(eTUCapMeasure)));
}

uint32_t CTollUp::GetTollUpStatus(CSMBusController* bus, uint32_t* status) {
    uint8_t word[4] = {};
    for (int attempt = 0; tuRead(bus, kTuStatus, word, sizeof word) != 0; ++attempt) {
        if (attempt == 0) ISP_delay(nullptr, 1);
        CLogger::Print("WRN: Read TU status FAIL %d\n", attempt);
        forgiveError(bus);
        if (attempt == 1) return 1;
    }
    if (status) *status = be32(word) & kTuStatusBits;
    return 0;
}

int CTollUp::ReadBytes(uint16_t reg, uint8_t* buffer, size_t length) { return tuRead(mBus, reg, buffer, length); }

int CTollUp::ReadWord(uint16_t reg, uint32_t* value) {
    uint8_t b[4] = {};
    if (ReadBytes(reg, b, sizeof b) != 0) return -1;
    *value = be32(b);
    return 0;
}

int CTollUp::WriteWord(uint16_t reg, uint32_t value) {
    if (!mBus) return -1;
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    const uint8_t data[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                             static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    const uint32_t rc = mBus->Write(kAddress, sub, 2, data, 4, kBusTimeout);
    mBus->Trigger(true, eDeviceI2CUpdateOther, nullptr, nullptr, 0);
    return rc == 0 ? 0 : -1;
}

void CTollUp::ReadThresholds() {
    uint32_t v[3] = {};
    for (unsigned i = 0; i < 3; ++i) ReadWord(kTuThresholds[i], &v[i]);
    mThresholds[0] = v[0] & 0xFFFFF;
    mThresholds[1] = (v[0] >> 20) | (v[1] & 0xFF) << 12;
    mThresholds[2] = (v[1] >> 8) & 0xFFFFF;
    mThresholds[3] = (v[1] >> 28) | (v[2] & 0xFFFF) << 4;
}

uint32_t CTollUp::Reset() {
    CLogger::Print("TU %s: %x\n", IsArmed() ? "armed" : "unarmed", mStatus);
    if (mStatus & kStatusValidated) return 0;
    if (!IsArmed()) WriteWord(kTuEnable, kTuEnableWord);
    uint32_t unused = 0;
    for (uint16_t reg : kTuProbeReads) ReadWord(reg, &unused);
    ReadThresholds();
    CLogger::Print("TU CAP thresholds: %05x %05x %05x %05x\n", mThresholds[0], mThresholds[1], mThresholds[2],
                   mThresholds[3]);
    return 0;
}

void CTollUp::PowerOn() {
    mPowered = 1;
    if (IsArmed()) return;
    WriteWord(kTuEnable, kTuEnableWord);
    WriteWord(kTuControlA, kTuPowerIdle);
    WriteWord(kTuControlB, kTuPowerIdle);
}

void CTollUp::PowerOff() {
    mPowered = 0;
    if (IsArmed()) return;
    WriteWord(kTuControlA, kTuPowerIdle);
    WriteWord(kTuControlB, kTuPowerOff);
}

int64_t CTollUp::CapacitanceResult() {
    uint32_t z = 0, w = 0;
    if (ReadWord(kTuCount, &z) != 0 || ReadWord(kTuCalibration, &w) != 0) return 0;
    z &= 0xFFFFF;
    const double x = w & 0x3FF, y = (w >> 10) & 0x3FF;
    return static_cast<int64_t>((x * 0.04 + ((y * 0.989 - x) * 0.04 / 600) * 200) * kCapScale * z);
}

int64_t CTollUp::Capacitance(eMeasureTUCap mode) {
    if (IsArmed() && !(mStatus & kStatusFailed)) return 0;
    uint32_t done = 0;
    if (mode == eTUCapResult) {
        if (ReadWord(kTuDone, &done) == 0 && (done & 1)) return CapacitanceResult();
    } else if (mStatus & kStatusFailed) {
        WriteWord(kTuTriggerA, kTuTriggerWordA);
        WriteWord(kTuTriggerB, kTuTriggerWordB);
        ZIV_scheduler_pause(10000);
        return CapacitanceResult();
    } else {
        WriteWord(kTuControlA, kTuMeasure);
        WriteWord(kTuControlB, kTuMeasure);
        if (mode == eTUCapStart) return 0;
        ZIV_scheduler_pause(3000);
        for (uint32_t n = 0; n < kTuDonePolls; ++n) {
            if (ReadWord(kTuDone, &done) == 0 && (done & 1)) return CapacitanceResult();
            ZIV_scheduler_pause(1000);
        }
    }
    MonitorError(this, "capacitance measurement timeout. Bricked? %x\n", done);
    return 0;
}

int CTollUp::ValidateGenuine() {
    uint32_t s[3] = {};
    int code = 0;
    for (uint32_t& one : s)
        if (GetTollUpStatus(mBus, &one) != 0) code = -1;
    if (code == 0 && s[0] != s[2]) code = -1;
    if (code == 0) {
        if (!(s[0] & kStatusValidated)) code = 2;
        else if (s[0] & kStatusFailed) code = 1;
        else if (s[0] & kStatusError) code = 2;
    }
    if (code != 0) CLogger::Print("%s TU errorCode : %d\n", "ValidateGenuine", code);
    return code;
}

void CTollUp::GetOTPMap(bool reload) {
    if (!IsArmed()) PowerOn();
    static const uint8_t zero[8] = {};
    if (memcmp(mMap, zero, sizeof zero) == 0 || reload) {
        CLogger::Print("read from EEPROM\n");
        uint32_t got = 0;
        for (uint32_t want = kMapBytes; got < want;) {
            const uint32_t n = want - got < kTuMapRow ? want - got : kTuMapRow;
            if (ReadBytes(static_cast<uint16_t>(((0x800 + got) >> 5) << 8), mMap + got, n) != 0) {
                MonitorError(this, "TU map read failed at %u\n", got);
                return;
            }
            got += n;
            if (got == kTuMapRow && mMap[0] >= kTuNewMapVersion) want = kTuNewMapBytes;
        }
    } else {
        CLogger::Print("read from FDR Build: C%x, Version:%d\n", GetProjectorBuild(), mMap[0]);
    }
    if (mSerial[0] == 0 || reload) DecodeMap();
}

void CTollUp::DecodeMap() {
    const sMapLayout& l = layoutOf(mMap);
    CImageSensor::getSensorSerialNumString(mSerial, sizeof mSerial, mMap + l.serialAt);
    CLogger::Print("[RIVARA] - Serial Number: %s , Build: C%x\n", mSerial, mMap[l.buildAt]);
    const uint8_t* c = mMap + l.coefAt;
    const uint8_t counts = mMap[l.countAt], countC = mMap[l.countAt + 1];
    mCoefA = DecimalCoefficient(c[0], c[1], counts >> 4);
    mCoefB = DecimalCoefficient(c[2], c[3], counts & 0x0F);
    mCoefC = DecimalCoefficient(c[4], c[5], countC >> 4);
}

unsigned CTollUp::GetProjectorSN(char* buffer, unsigned length) {
    GetOTPMap(false);
    if (!buffer) return 0;
    memcpy(buffer, mSerial, length < kSerialBytes ? length : kSerialBytes);
    return kSerialBytes;
}

uint8_t CTollUp::GetProjectorBuild() { return mMap[layoutOf(mMap).buildAt]; }

void CTollUp::SetRivaraParams(uint8_t* bytes, unsigned length) {
    if (!bytes) return;
    memcpy(mMap, bytes, length < kMapBytes ? length : kMapBytes);
    GetOTPMap(false);
}

uint8_t* CTollUp::OTPDataGet(uint64_t* length) {
    GetOTPMap(false);
    Report();
    if (length) *length = kMapBytes;
    return mMap;
}

void CTollUp::ReportFactoryLot() const {
    const uint8_t* m = mMap;
    char lot[8] = {};
    if (m[0] < kTuNewMapVersion) {
        base34(lot, static_cast<uint64_t>(m[170]) << 16 | m[171] << 8 | m[172], 4);
        CLogger::Print("[RIVARA] - FOL Number: %02x%02x%02x%sABCDEF\n", m[7], m[168], m[169], lot);
        return;
    }
    if (m[0] == kTuNewMapVersion) {
        base34(lot, be32(m + 22), 6);
        CLogger::Print("[RIVARA] - FOL Number: %02x%02x%02x%sABCDE\n", m[61], m[20], m[21], lot);
        return;
    }
    char text[kSerialBytes] = {};
    if (CImageSensor::getSensorSerialNumString(text, sizeof text, m + 20) != 0) {
        const uint8_t* f = m + 20;
        MonitorError(this, "[RIVARA] folVal incorrect! %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n", f[0], f[1],
                     f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]);
    }
    CLogger::Print("[RIVARA] - FOL Number: %s Station ID: %03x\n", text, m[61]);
}

void CTollUp::ReportZones() const {
    const sMapLayout& l = layoutOf(mMap);
    for (uint32_t z = 0; z < l.zones; ++z) {
        const uint8_t* r = mMap + l.zoneAt + 8 * z;
        CLogger::Print("[RIVARA] - %s:  PTOT %04d mW, CWL 9%02d.%02d nm, TEMP %02d.%02d C, SPW %01d.%03d nm\n",
                       l.zoneNames[z], static_cast<int>(bcd(r[6]) * 100 + bcd(r[7])), static_cast<int>(bcd(r[0])),
                       static_cast<int>(bcd(r[1])), static_cast<int>(bcd(r[4])), static_cast<int>(bcd(r[5])), r[2] >> 4,
                       static_cast<int>((r[2] & 0x0F) * 100 + bcd(r[3])));
    }
}

void CTollUp::Report() const {
    const uint8_t* m = mMap;
    const bool newer = m[0] >= kTuNewMapVersion;
    const sMapLayout& l = layoutOf(m);
    CLogger::Print("[RIVARA] - version %x, Integrator %02x, Plat %02x\n", m[0], m[2] >> 3, m[2] & 7);
    const uint8_t* at = newer ? kComponentsNew : kComponentsOld;
    for (unsigned i = 0; i < 7; ++i) {
        const uint8_t b = m[at[i]];
        CLogger::Print("[RIVARA] - %s vendor %02x, %s version %02x, %s variant %02x\n", kComponents[i], b >> 5,
                       kComponents[i], (b >> 2) & 7, kComponents[i], b & 3);
    }
    ReportFactoryLot();
    CLogger::Print("[RIVARA] - Serial Number: %s\n", mSerial);
    if (newer) {
        CLogger::Print("[RIVARA] - Config Name: C%02x%02x\n", m[11], m[12]);
    } else {
        const char letter = m[37] >= 'A' && m[37] <= 'Z' ? static_cast<char>(m[37]) : '?';
        CLogger::Print("[RIVARA] - Config Name: C%02x%02x%c\n", m[28], m[29], letter);
    }
    const uint8_t* d = m + l.deadAt;
    CLogger::Print("[RIVARA] - Dead Emitter Sparse: %02x%02x%02x\n", d[0], d[1], d[2]);
    CLogger::Print("[RIVARA] - Dead Emitter Dense: %02x%02x%02x\n", d[3], d[4], d[5]);
    CLogger::Print("[RIVARA] - NTC Calibration:  a %.12f, b %.12f, c %.12f\n", mCoefA, mCoefB, mCoefC);
    ReportZones();
}

unsigned long long CTollUp::Diagnostics(unsigned long long a, unsigned long long b, unsigned long long) {
    if (a == 0) {
        static const float kExamples[] = {51.0f, 15.0f, 40.0f, 50.0f};
        for (float t : kExamples) CLogger::Print("Example ntc temp cal: %f\n", TemperatureCal(t));
    } else if (a == 1) {
        CLogger::Print("Example ntc R temp cal: %f\n", TemperatureCal(static_cast<int>(b)));
    } else {
        CLogger::Print("Example ntc temp cal: %f\n", TemperatureCal((static_cast<float>(b) - 10000) / 100));
    }
    return 0;
}

unsigned long long CTollUp::SpecialFn(unsigned long long op, unsigned long long a, unsigned long long b,
                                      unsigned long long c) {
    switch (op) {
        case 0:
            Reset();
            CLogger::Print("Tollup Capacitance: %d\n", static_cast<int>(Capacitance(eTUCapMeasure)));
            break;
        case 1: GetOTPMap(false); break;
        case 2: Diagnostics(a, b, c); break;
        case 3:
            mCoefA = static_cast<float>(a / 1e8);
            mCoefB = static_cast<float>(b / 1e8);
            mCoefC = static_cast<float>(c / 1e8);
            CLogger::Print("[RIVARA] - NTC Calibration:  a %f, b %f, c %f\n", mCoefA, mCoefB, mCoefC);
            break;
        case 4: {
            uint8_t bytes[16];
            for (unsigned i = 0; i < 8; ++i) {
                bytes[i] = static_cast<uint8_t>(a >> (56 - 8 * i));
                bytes[8 + i] = static_cast<uint8_t>(b >> (56 - 8 * i));
            }
            char text[kSerialBytes] = {};
            if (CImageSensor::getSensorSerialNumString(text, sizeof text, bytes) != 0)
                MonitorError(this, "base34 input incorrect! %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n", bytes[0],
                             bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                             bytes[10]);
            CLogger::Print("base34 SN: %s\n", text);
            break;
        }
        default: break;
    }
    return 0;
}
