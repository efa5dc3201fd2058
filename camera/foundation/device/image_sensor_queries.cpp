// The image-sensor base's answers for what a driver leaves to it: the
// configuration-table queries, timing, HDR, frequency selections, the
// cleared outputs of unsupported queries, the frame counter and the
// table and information prints.
#include <string.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/smbus_controller.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {

constexpr uint16_t kFrameLengthHigh = 0x0160, kFrameLengthLow = 0x0161;
constexpr uint16_t kLineLengthHigh = 0x0162, kLineLengthLow = 0x0163;
constexpr uint32_t kPlainFormat = 1;  // the format HDR ratios are counted against

// Bits per pixel of a front-end raw format: 0-3 are 8 to 14 bits, 15 is 16;
// 0 for any other.
uint32_t bitsOf(uint32_t format) {
    if (format <= 3) return 8 + 2 * format;
    return format == 15 ? 16 : 0;
}

template <typename T>
void clear(T* p, size_t n = 1) {
    if (p) memset(p, 0, sizeof(T) * n);
}

}  // namespace

const sSensorConfigEntry* CImageSensor::ConfigEntry(int32_t index) const {
    if (index == -1) index = mCurrentConfig;
    if (!mConfigs || index < 0 || static_cast<uint32_t>(index) >= mConfigCount) return nullptr;
    return &mConfigs[index];
}

unsigned long long CImageSensor::SpecialFn(unsigned long long a, unsigned long long, unsigned long long,
                                           unsigned long long) {
    if (a == 12) SensorConfigsPrint();
    return 0;
}

void CImageSensor::Info() const {
    CDeviceDriver::Info();
    RuzOutputter out = Out();
    if (!out) return;
    const float line = LineTimeGet(), frame = FrameTimeGet(), readout = ReadOutTimeGet(-1);
    const uint64_t clocks = static_cast<uint64_t>(mLineLength) * mFrameLength;
    const float rate = clocks ? static_cast<float>(mPixelClock) / static_cast<float>(clocks) : 0.0f;
    out("  I2C: %p\n", static_cast<void*>(mBus));
    out("  Main Clock: %d\n", static_cast<int>(mInputClock));
    out("  TotalH: %d, microsecondPerHLine (us) %f\n", static_cast<int>(mLineLength), static_cast<double>(line));
    out("  TotalV: %d, OneFrameTime (us) %f\n", static_cast<int>(mFrameLength), static_cast<double>(frame));
    out("  ReadOutTime (us): %f, VBlank (us) %f\n", static_cast<double>(readout), static_cast<double>(frame - readout));
    out("  Frame rate %f, Sensor Temperature %f\n", static_cast<double>(rate), static_cast<double>(mTemperature));
    out("  numTestPatterns %d\n", static_cast<int>(mTestPatterns));
    const sCImageSensorModuleInfo& m = mModuleInfo;
    if (m.actuatorPresent) out("  Actuator Id: %d\n", m.actuatorId);
    if (m.lensPresent) out("  Lens Id: %d\n", m.lensId);
    if (m.irFilterPresent) out("  IRFilter Id: %d\n", m.irFilterId);
    if (m.ledPresent) out("  LED Id: %d\n", m.ledId);
    if (m.focusPresent) out("  Focus Id: %d\n", m.focusId);
}

uint32_t CImageSensor::FullLinkTraining() {
    if (mDbgLevel >= kDbgLevelError) CLogger::Print("Full Link Training not supported.\n");
    return 1;
}

uint32_t CImageSensor::FastLinkTraining() {
    if (mDbgLevel >= kDbgLevelError) CLogger::Print("Fast Link Training not supported.\n");
    return 1;
}

void CImageSensor::RegisterListSearch(const sSensorRegisterQuery* queries, uint32_t count, const sSensorRegister* list,
                                      uint32_t length, uint8_t* output, bool keepFallback) const {
    if (!queries || !output) return;
    if (!list) length = 0;
    for (uint32_t q = 0; q < count; ++q) {
        uint32_t i = 0;
        while (i < length && list[i].reg != queries[q].reg) ++i;
        if (i < length) output[q] = static_cast<uint8_t>(list[i].value);
        else if (keepFallback) output[q] = queries[q].fallback;
    }
}

uint32_t CImageSensor::ImageDataRegionGet(int32_t index, sSensorRect* region) const {
    const sCImageSensorConfig* c = ConfigAt(index);
    if (!region || !c) return 1;
    *region = {0, 0, c->width, c->height};
    return 0;
}

uint32_t CImageSensor::MipiFreqConfigSet(uint32_t index) {
    if (index >= mMipiCount) return 1;
    mMipiCurrent = index;
    return 0;
}

uint32_t CImageSensor::CurrAgileFreqArraySet(uint32_t index) {
    if (index >= mAgileCount) return 1;
    if (index != mAgileCurrent) mAgilePrevious = mAgileCurrent;
    mAgileCurrent = index;
    return 0;
}

uint32_t CImageSensor::AESettingsUpdate(uint32_t analogGain, uint32_t lines, uint32_t digitalGain) {
    if (uint32_t st = AnalogGainUpdate(analogGain)) return st;
    if (uint32_t st = ExposureUpdate(lines)) return st;
    return DigitalGainUpdate(digitalGain);
}

float CImageSensor::LineTimeGet() const {
    if (!mPixelClock) return 0.0f;
    return static_cast<float>(mLineLength) * 1000000.0f / static_cast<float>(mPixelClock);
}

float CImageSensor::FrameTimeGet() const { return LineTimeGet() * static_cast<float>(mFrameLength); }

float CImageSensor::MinFrameTimeGet(int32_t index) const {
    const sCImageSensorConfig* c = ConfigAt(index);
    return c ? LineTimeGet() * static_cast<float>(c->frameLength) : 0.0f;
}

float CImageSensor::ReadOutTimeGet(int32_t index) const {
    const sCImageSensorConfig* c = ConfigAt(index);
    return c ? LineTimeGet() * static_cast<float>(c->height) : 0.0f;
}

uint32_t CImageSensor::GetMinVSizeForBracketing(int32_t index) const {
    const sCImageSensorConfig* c = ConfigAt(index);
    return c ? c->frameLength : 0;
}

void CImageSensor::StaticDefectTableGet(sSensorDefectTable* table) const { clear(table); }

void CImageSensor::PerModuleLSCInfoGet(uint32_t* a, uint32_t* b, uint32_t* c) const {
    clear(a);
    clear(b);
    clear(c);
}

uint16_t CImageSensor::IsContextSwitchRequired(const sCImageSensorConfig* requested, sCImageSensorConfig* out) {
    if (requested && out) *out = *requested;
    if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: context switch not implemented|", Name());
    return kNoContextSwitch;
}

// The ratio is bounded by the headroom the mode's bits give over the plain
// format's.
uint32_t CImageSensor::UpdateHdrRatio(uint32_t ratio) {
    if (!IsHDRConfiguration(mCurrentConfig)) return 0;
    const sCImageSensorConfig* c = ConfigAt(-1);
    const int exponent = c ? static_cast<int>(bitsOf(c->pixelFormat)) - static_cast<int>(bitsOf(kPlainFormat)) + 8 : 8;
    const uint32_t limit = exponent <= 0 ? 1 : exponent >= 16 ? 0xFFFF : 1u << exponent;
    mHdrRatioLimit = static_cast<uint16_t>(limit);
    mHdrRatio = static_cast<uint16_t>(ratio < limit ? ratio : limit);
    return 0;
}

uint16_t CImageSensor::HdrRatioGet() const { return IsHDRConfiguration(mCurrentConfig) ? mHdrRatio : kUnity; }

uint32_t CImageSensor::PixelMaxValueGet(int32_t index) const {
    const sCImageSensorConfig* c = ConfigAt(index);
    const uint32_t bits = c ? bitsOf(c->pixelFormat) : 0;
    return bits >= 32 ? 0xFFFFFFFF : (1u << bits) - 1;
}

uint32_t CImageSensor::HDRConfigGet(int32_t index, sSensorHDRInfo* info) const {
    const sCImageSensorConfig* c = ConfigAt(index);
    if (!info || !c) return 1;
    const uint32_t max = PixelMaxValueGet(index);
    *info = {0, kUnity, c->blackLevel, max, max};
    return 0;
}

uint32_t CImageSensor::MinEITGet(int32_t index) const {
    const sCImageSensorConfig* c = ConfigAt(index);
    return c ? c->minIntegration : 0;
}

uint32_t CImageSensor::MaxIntegrationTimeGet(int32_t index) const {
    const sCImageSensorConfig* c = ConfigAt(index);
    return c ? MaxIntegrationTime(*c) : 0;
}

uint32_t CImageSensor::ConfigBinningModeGet(int32_t index) const {
    const sCImageSensorConfig* c = ConfigAt(index);
    return c && (c->binH || c->binV) ? 1 : 0;
}

uint32_t CImageSensor::CreateNewConfig(const sCImageSensorConfig*) {
    CLogger::Print("%s: Custom sensor configuration not supported!\n", Name());
    return 0xFFFFFFFF;
}

void CImageSensor::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    clear(first, 5);
    clear(second, 5);
}

void CImageSensor::ReadEVMBlackLevel(uint32_t* levels) const { clear(levels, 5); }

void CImageSensor::ReadOutOffsetGet(int32_t index, uint16_t* first, uint16_t* second) const {
    const sCImageSensorConfig* c = ConfigAt(index);
    if (first) *first = c ? c->readout[0] : 0;
    if (second) *second = c ? c->readout[1] : 0;
}

void CImageSensor::LinkConfigGet(uint32_t* a, uint32_t* b, uint32_t* c) const {
    if (a) *a = mLinkConfig[0];
    if (b) *b = mLinkConfig[1];
    if (c) *c = mLinkConfig[2];
}

void CImageSensor::Reserved198(uint16_t* a, uint16_t* b) const {
    clear(a);
    clear(b);
}

// Bits 1 and 2 of the mode word mark SIFR binning.
uint32_t CImageSensor::SifrBinningFactorGet(int32_t index) const {
    const sCImageSensorConfig* c = ConfigAt(index);
    return c && (c->mode & 0x6) ? 2 : 1;
}

void CImageSensor::GetBasicModuleInfo(uint32_t* a, uint32_t* b, uint32_t* type, uint32_t* d) const {
    clear(a);
    clear(b);
    clear(type);
    clear(d);
}

void CImageSensor::SensorDigitalCropGet(uint16_t* x, uint16_t* y) const {
    clear(x);
    clear(y);
}

uint32_t CImageSensor::FPDCGet(sSensorFPDC* record) const {
    if (!record) return 1;
    *record = {};
    return 0;
}

float CImageSensor::GetFixedPinHoleFocalLength(uint8_t* valid) const {
    clear(valid);
    return 0.0f;
}

float CImageSensor::SensorTemperatureReadTrigger(volatile unsigned long* done) {
    ruzPooledSemaphoreSignal(done);
    return mTemperature;
}

uint32_t CImageSensor::SensorTypeGet() const {
    uint32_t a, b, type = 0, d;
    GetBasicModuleInfo(&a, &b, &type, &d);
    return type;
}

void CImageSensor::ScanWindowGet(int32_t index, uint32_t* frameLength, uint32_t* lineLength) const {
    uint32_t frame = 0, line = 0;
    const sSensorConfigEntry* e = ConfigEntry(index);
    for (uint32_t i = 0; e && e->registers && i < e->registerCount; ++i) {
        const uint32_t v = e->registers[i].value & 0xFF;
        switch (e->registers[i].reg) {
            case kFrameLengthHigh: frame = (frame & 0xFF) | v << 8; break;
            case kFrameLengthLow: frame = (frame & 0xFF00) | v; break;
            case kLineLengthHigh: line = (line & 0xFF) | v << 8; break;
            case kLineLengthLow: line = (line & 0xFF00) | v; break;
            default: break;
        }
    }
    if (frameLength) *frameLength = frame;
    if (lineLength) *lineLength = line;
}

void CImageSensor::SensorConfigsPrint() const {
    if (!mConfigs || !mConfigCount) {
        CLogger::Print("%s: pCfgRegSettings must point to active sensor config table.\n", Name());
        return;
    }
    CLogger::Print("**** Sensor ID: %x, Config Version: v%x.%x.%x ****\n", mConfigs[0].config.sensorId,
                   (mConfigVersion >> 16) & 0xFF, (mConfigVersion >> 8) & 0xFF, mConfigVersion & 0xFF);
    for (size_t i = 0; i < mConfigCount; ++i)
        CLogger::Print("Cfg%zu:\t%s\n", i, mConfigs[i].name ? mConfigs[i].name : "");
}

uint32_t CImageSensor::GetFrameCount() {
    const uint16_t reg = GetFrameCntRegAddr();
    if (reg == kNoFrameCountRegister) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("%s not implemented for %s\n", "GetFrameCount", Name());
        return 0xFFFFFFFF;
    }
    if (!mBus) return 0xFFFFFFFF;
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    uint8_t value = 0;
    if (mBus->Read(mAddress, sub, 2, &value, 1, kSMBDefaultTimeout) != 0) return 0xFFFFFFFF;
    return value;
}
