#include "camera/hardware/sensors/ov7739/image_sensor_ov7739.h"

#include <string.h>

#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"

namespace ov7739 {
// The init streams (ov7739_settings.cpp): index 0 in its two variants, 1, 2.
extern const sSensorRegister *const kInit0, *const kInit0Platform8, *const kInit1, *const kInit2;
extern const uint32_t kInit0Count, kInit1Count, kInit2Count;
}  // namespace ov7739

namespace {
constexpr uint16_t kIdentity = 0x300A, kControl = 0x3008, kStreamReg = 0x3000, kExposureHigh = 0x3500,
                   kExposure = 0x3501, kGain = 0x350B, kFrameLength2 = 0x350C, kStartX = 0x3800, kStartY = 0x3802,
                   kWidthA = 0x3804, kHeightA = 0x3806, kWidthB = 0x3808, kHeightB = 0x380A, kLineLengthReg = 0x380C,
                   kFrameLengthReg = 0x380E, kOtpData = 0x3D00, kOtpLoad = 0x3D10, kPattern = 0x503D;
enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureAndLength = 4
};
// The kernel timer scale of the pauses (25,000,000 / S ms with S of
// 1,000,000: 25 ms).
constexpr uint32_t kSettleMs = 25;

struct sGain {
    uint8_t code;
    uint16_t gain;
};
constexpr sGain kGains[64] = {
    {0, 256},    {1, 269},    {2, 292},    {3, 306},    {4, 324},    {5, 342},    {6, 361},    {7, 374},
    {8, 393},    {9, 406},    {10, 425},   {11, 438},   {12, 457},   {13, 475},   {14, 493},   {15, 507},
    {16, 502},   {17, 538},   {18, 574},   {19, 610},   {20, 646},   {21, 682},   {22, 718},   {23, 745},
    {24, 781},   {25, 808},   {26, 844},   {27, 871},   {28, 906},   {29, 942},   {30, 978},   {31, 1005},
    {48, 1041},  {49, 1097},  {50, 1190},  {51, 1246},  {52, 1339},  {53, 1395},  {54, 1469},  {55, 1525},
    {56, 1599},  {57, 1674},  {58, 1748},  {59, 1804},  {60, 1878},  {61, 1953},  {62, 2027},  {63, 2064},
    {112, 2064}, {113, 2175}, {114, 2359}, {115, 2470}, {116, 2617}, {117, 2728}, {118, 2875}, {119, 3023},
    {120, 3170}, {121, 3281}, {122, 3428}, {123, 3539}, {124, 3686}, {125, 3834}, {126, 3981}, {127, 4092},
};

constexpr sCImageSensorConfig Row(uint16_t w, uint16_t h, uint32_t lineLength, uint32_t frameLength,
                                  uint32_t pixelClock, uint32_t maxRate, uint32_t minRate, uint32_t init) {
    sCImageSensorConfig c{};
    c.sensorId = CImageSensorOV7739::kId;
    c.width = w;
    c.height = h;
    c.scale = 0x100;
    c.maxFrameRate = maxRate;
    c.minFrameRate = minRate;
    c.minIntegration = lineLength;
    c.frameLength = frameLength;
    c.pixelClock = pixelClock;
    c.index = init;
    c.blackLevel = 16;
    c.settleCount = 4;
    c.pixelFormat = 1;
    return c;
}
const sSensorConfigEntry kConfigs[CImageSensorOV7739::kModes] = {
    {Row(640, 480, 2046, 2969, 12149148, 512, 256, 1), nullptr, 0, "OV7739_Configs"},
    {Row(656, 488, 788, 543, 12825000, 7669, 512, 0), nullptr, 0, "OV7739_Configs"},
};

uint32_t moduleWord(const void* module) {
    uint32_t v = 0;
    memcpy(&v, module, sizeof v);
    return v;
}

}  // namespace

CImageSensorOV7739* CImageSensorOV7739::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    if (module) {
        const uint32_t id = moduleWord(module);
        if (id != 0 && id != kId) return nullptr;
    }
    if (!bus) return nullptr;
    uint8_t id[2] = {};
    const uint8_t sub[2] = {kIdentity >> 8, kIdentity & 0xFF};
    if (bus->Read(kAddress, sub, 2, id, 2, kSMBDefaultTimeout) != 0) {
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        return nullptr;
    }
    if (id[0] != 0x77 || id[1] != 0x39) return nullptr;
    auto* s = new CImageSensorOV7739(name, parent, bus, module);
    s->SetVirtualChannel(channel);
    s->ModuleInfoGet(nullptr);
    return s;
}

CImageSensor* CImageSensorOV7739::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorOV7739>(bus, name, parent, channel);
}

CImageSensorOV7739::CImageSensorOV7739(const char* name, CObject* parent, CSMBusController* bus, const void* module)
    : CImageSensor(name, parent, nullptr, bus, kAddress, module, false), mStandby(false), mOtp{}, mLineTime(0) {
    ConfigTableSet(kConfigs, kModes, 0);
    mCurrentConfig = 0;
    LineLengthSet(840);
    FrameLengthSet(3936);
    mPixelClock = kConfigs[0].config.pixelClock;
    MipiFreqConfigCountSet(1);
    mPixFreqCount = 1;
    mTestPatterns = 1;
}

uint32_t CImageSensorOV7739::Reset() {
    WriteByte(kControl, 0x82);
    return 0;
}

uint32_t CImageSensorOV7739::Standby(bool on) {
    if (!on) {
        StreamingStart();
        return 0;
    }
    WriteByte(kOtpLoad, 0);
    WriteByte(kOtpLoad, 1);
    mStandby = true;
    const sSensorRegister s[] = {{0x3017, 0x9F}, {0x3018, 0xF0}, {0x300E, 0x14},
                                 {0x302E, 0x08}, {0x4805, 0xD0}, {kControl, 0x42}};
    for (const auto& r : s) WriteByte(r.reg, static_cast<uint8_t>(r.value));
    return 0;
}

uint32_t CImageSensorOV7739::StreamingStart() {
    const sSensorRegister s[] = {{kStreamReg, 0x23}, {kControl, 0x02}, {0x3017, 0x00},
                                 {0x3018, 0x00},     {0x300E, 0x04},   {0x302E, 0x00},
                                 {0x4805, 0x10},     {kControl, 0x02}, {kStreamReg, 0x20}};
    for (const auto& r : s) WriteByte(r.reg, static_cast<uint8_t>(r.value));
    return 0;
}

uint32_t CImageSensorOV7739::InitSettingsSet(uint32_t index) {
    using namespace ov7739;
    WriteByte(kControl, 0x82);
    ISP_delay(nullptr, kSettleMs);
    if (index == 0) sendSensorConfig(kInit0Count, FW_platformID == 8 ? kInit0Platform8 : kInit0);
    if (index == 1) sendSensorConfig(kInit1Count, kInit1);
    if (index == 2) sendSensorConfig(kInit2Count, kInit2);
    return 0;
}

uint32_t CImageSensorOV7739::ConfigSet(int16_t index) {
    if (index < 0 || index >= static_cast<int16_t>(kModes)) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("drivers/SENSOR/OV7739/CImageSensorOV7739", "%s: no mode %d\n", Name(), static_cast<int>(index));
        return 1;
    }
    const sCImageSensorConfig& c = kConfigs[index].config;
    mCurrentConfig = index;
    LineLengthSet(c.minIntegration);
    mPixelClock = c.pixelClock;
    FrameLengthSet(c.frameLength);
    mLineTime = static_cast<float>(mLineLength) * 1e6f / static_cast<float>(mPixelClock);
    InitSettingsSet(c.index);
    OutputSizeSet(static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height));
    return 0;
}

uint32_t CImageSensorOV7739::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    if (index < 0 || index >= static_cast<int16_t>(kModes) || !config) return 1;
    *config = kConfigs[index].config;
    return 0;
}

uint32_t CImageSensorOV7739::FrameRateSet(uint32_t fps256) {
    const sCImageSensorConfig* c = ConfigAt(mCurrentConfig);
    if (!c) return 0;
    if (fps256 < c->minFrameRate) fps256 = c->minFrameRate;
    if (fps256 > c->maxFrameRate) fps256 = c->maxFrameRate;
    FrameLengthSet(static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / (uint64_t{fps256} * mLineLength)));
    WriteWord(kLineLengthReg, static_cast<uint16_t>(mLineLength));
    WriteWord(kFrameLengthReg, static_cast<uint16_t>(mFrameLength));
    WriteWord(kFrameLength2, static_cast<uint16_t>(mFrameLength));
    return fps256;
}

uint32_t CImageSensorOV7739::GainCode(uint32_t gain, uint32_t* applied) {
    for (uint32_t k = 0; k + 1 < 64; ++k) {
        if (kGains[k + 1].gain > gain) {
            if (applied) *applied = kGains[k].gain;
            return kGains[k].code;
        }
    }
    if (applied) *applied = kMaxGain;
    return 127;
}

uint32_t CImageSensorOV7739::SensorAnalogGainQuery(uint32_t gain) {
    uint32_t applied = 0;
    GainCode(gain, &applied);
    return applied;
}

uint32_t CImageSensorOV7739::AnalogGainUpdate(uint32_t gain) {
    Queue(kGain, GainCode(gain, nullptr), 1);
    return Commit(eCommitGain, true);
}

uint32_t CImageSensorOV7739::ExposureValue(uint32_t clocks, uint32_t lineLength, uint32_t frameLength) {
    uint32_t n = lineLength ? clocks / lineLength : 0;
    const uint32_t cap = frameLength > 4 ? frameLength - 4 : 0;
    if (n > cap) n = cap;
    uint32_t v = n ? n * 16 : 16;
    return v > 0xFFFFF ? 0xFFFFF : v;
}

uint32_t CImageSensorOV7739::ExposureUpdate(uint32_t clocks) {
    const uint32_t v = ExposureValue(clocks, mLineLength, mFrameLength);
    Queue(kExposureHigh, v >> 16, 1);
    Queue(kExposure, v & 0xFFFF, 2);
    return Commit(eCommitExposure, true);
}

uint32_t CImageSensorOV7739::ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) {
    const uint32_t v = ExposureValue(clocks, mLineLength, frameLength);
    Queue(kExposureHigh, v >> 16, 1);
    Queue(kExposure, v & 0xFFFF, 2);
    Queue(kFrameLengthReg, frameLength & 0xFFFF, 2);
    const uint32_t err = Commit(eCommitExposureAndLength, true);
    if (err == 0) FrameLengthSet(frameLength);
    return err;
}

uint32_t CImageSensorOV7739::TotalVSizeSet(uint32_t frameLength) {
    Queue(kFrameLengthReg, frameLength & 0xFFFF, 2);
    const uint32_t err = Commit(eCommitFrameLength, true);
    if (err == 0) FrameLengthSet(frameLength);
    return err;
}

uint32_t CImageSensorOV7739::OutputSizeSet(uint16_t width, uint16_t height) {
    WriteWord(kWidthA, width);
    WriteWord(kWidthB, width);
    WriteWord(kHeightA, height);
    WriteWord(kHeightB, height);
    return 0;
}

uint32_t CImageSensorOV7739::StartPositionSet(uint16_t x, uint16_t y) {
    WriteWord(kStartX, x);
    WriteWord(kStartY, y);
    return 0;
}

void CImageSensorOV7739::TestPatternSet(uint32_t, bool on) {
    Queue(kPattern, on ? 0x80 : 0, 1);
    Commit(eCommitOther, false);
}

// Reads beyond the 16 bytes are refused.
uint32_t CImageSensorOV7739::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
    if (length == 0 || offset > kOtpBytes || length > kOtpBytes - offset) return 1;
    if (!mStandby) {
        for (uint16_t i = 0; i < kOtpBytes; ++i) WriteByte(static_cast<uint16_t>(kOtpData + i), 0);
        WriteByte(kOtpLoad, 0);
        WriteByte(kOtpLoad, 1);
    }
    ISP_delay(nullptr, kSettleMs);
    for (uint32_t p = offset; p < offset + length; ++p)
        ReadBytes(static_cast<uint16_t>(kOtpData + (p & 0xFF)), mOtp + p, 1);
    return 0;
}

uint32_t CImageSensorOV7739::ModuleInfoGet(sCImageSensorModuleInfo* info) {
    NVMDataLoadFromSensor(0, kOtpBytes);
    const uint8_t* o = mOtp;
    sCImageSensorModuleInfo& m = mModuleInfo;
    m.year = static_cast<uint16_t>((o[5] >> 1) & 0x0F);
    m.month = static_cast<uint16_t>((o[6] >> 3) | ((o[5] & 1) << 5));
    m.day = static_cast<uint16_t>(o[6] & 7);
    m.config1 = o[10] & 3;
    m.actuatorPresent = 1;
    m.actuatorId = 0;
    m.lensId = static_cast<uint16_t>((o[10] >> 2) & 3);
    m.lensPresent = 1;
    m.irFilterId = o[13] & 0x0F;
    m.irFilterPresent = 0;
    const bool alt = FW_platformID == 8 && (o[13] & 0x80);
    const uint16_t a = static_cast<uint16_t>(o[alt ? 14 : 11] * 128), b = static_cast<uint16_t>(o[alt ? 15 : 12] * 128);
    m.colorCal[0][0] = m.colorCal[0][2] = a;
    m.colorCal[0][1] = m.colorCal[0][3] = b;
    memcpy(m.serial, o, 5);
    if (info) *info = m;
    return 0;
}

uint32_t CImageSensorOV7739::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    memset(p, 0, 196);
    const uint32_t head[4] = {kAddress, 400000, 1, 2};
    memcpy(p, head, sizeof head);
    const uint16_t nvm = 4096;
    memcpy(p + 16, &nvm, 2);
    const uint32_t clock = 200000;
    memcpy(p + 20, &clock, 4);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t tail = 0x3804;
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), &tail, 2);
    return 0;
}
