#include "camera/hardware/sensors/imx248/image_sensor_imx248.h"

#include <string.h>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace imx248 {
// The initial register list (InitSettingsSet(0)), in its order.
extern const sSensorRegister kInitList[];
extern const uint32_t kInitListCount;
}  // namespace imx248

namespace {

constexpr uint16_t kNoLine = 0xFFFF;
constexpr uint16_t kIdentity = 0x0000, kModeSelect = 0x0100, kSoftwareReset = 0x0103, kTempControl = 0x0140,
                   kTempResult = 0x0141, kContext = 0x0150, kAnalogGain = 0x0157, kDigitalGain = 0x0158,
                   kIntegration = 0x015A, kFrameLengthReg = 0x0160, kAnalogGain2 = 0x0189, kTestPattern = 0x0600;
constexpr uint32_t kMaxGainCode = 224;
enum : uint32_t {
    eCommitOther = 0,
    eCommitExposure = 1,
    eCommitFrameLength = 2,
    eCommitGain = 3,
    eCommitExposureAndLength = 4,
    eCommitDigitalGain = 5
};
// The host's module record: its sensor-id word first.
constexpr uint32_t kModuleSensorId = 0x248;

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

uint32_t moduleWord(const void* module) {
    uint32_t v = 0;
    memcpy(&v, module, sizeof v);
    return v;
}

constexpr const char* kSource = "drivers/SENSOR/IMX248/CImageSensorIMX248";

// A node times its factor, truncated; factors above 1 would carry a node
// near 255 past a byte, so the product stops at 255.
uint8_t ScaledNode(uint8_t node, float factor) {
    const float v = static_cast<float>(node) * factor;
    return v >= 255.0f ? 255 : v <= 0.0f ? 0 : static_cast<uint8_t>(v);
}

bool ConfigAccepted(uint8_t c) { return c == 1 || c == 16 || c == 39 || c == 42 || c == 69; }

constexpr sCImageSensorConfig Row() {
    sCImageSensorConfig c{};
    c.sensorId = CImageSensorIMX248::kId;
    c.width = 1296;
    c.height = 736;
    c.scale = 0x100;
    c.maxFrameRate = CImageSensorIMX248::kMaxRate;
    c.minFrameRate = CImageSensorIMX248::kMinRate;
    c.minIntegration = CImageSensorIMX248::kLineLength;  // the line length, in pixel clocks
    c.frameLength = CImageSensorIMX248::kFrameLength;
    c.pixelClock = CImageSensorIMX248::kPixelClock;
    c.index = 0;
    c.blackLevel = 64;
    c.settleCount = 33;
    c.laneCode = 0;
    c.link[0] = 0x528;
    c.pixelFormat = 1;
    return c;
}

const sSensorConfigEntry kConfigs[CImageSensorIMX248::kModes] = {{Row(), nullptr, 0, "IMX248_Configs"}};

}  // namespace

// ---- power: rail entries 4, 2 and 0, then the clock and shutdown lines

void CImageSensorIMX248::PowerOnSequence(const sPowerRailInfo& r) {
    CLogger::Print("IMX248 %s", "PowerOnSequence");
    for (uint16_t l : {r.line7, r.line5, r.line3}) line(l, true);
    ISP_delay(nullptr, 2);
    line(r.line1, true);
    line(r.line2, true);
    ISP_delay(nullptr, 8);
}

void CImageSensorIMX248::PowerOffSequence(const sPowerRailInfo& r) {
    CLogger::Print("IMX248 %s", "PowerOffSequence");
    if (r.line2 != kNoLine) {
        line(r.line2, false);
        ISP_delay(nullptr, 1);
    }
    for (uint16_t l : {r.line3, r.line5, r.line7}) line(l, false);
    ISP_delay(nullptr, 1);
    line(r.line1, false);
    ISP_delay(nullptr, 1);
}

void CImageSensorIMX248::PowerRailUpdate(const sPowerRailInfo* rail) {
    CImageSensor::PowerRailUpdate(rail);
    if (rail) mRails = *rail;
}

// ---- probe and construction

CImageSensorIMX248* CImageSensorIMX248::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t moduleConfig, unsigned long channel) {
    sPowerRailInfo rail;
    memset(&rail, 0xFF, sizeof rail);
    CPowerSupply* ps = CPowerSupply::instance;
    void* script = nullptr;
    if (ps && ps->GetPowerRail(channel, ePowerRailSensor, &script) && script) ps->PowerRailMapping(script, &rail);
    if (module) {
        const uint32_t id = moduleWord(module);
        if (id != 0 && id != kModuleSensorId) return nullptr;
    }
    if (moduleConfig != 0) {
        CLogger::Print("IMX248 IDs: %02x%02x, prjID %02x\n", 0, 0, moduleConfig);
        if (!ConfigAccepted(moduleConfig)) return nullptr;
    } else {
        if (!bus) return nullptr;
        PowerOnSequence(rail);
        const uint8_t sub[2] = {kIdentity >> 8, kIdentity & 0xFF};
        uint8_t id[2] = {};
        const uint32_t before = bus->ErrorCountGet();
        if (bus->Read(kAddress, sub, 2, id, 2, kSMBDefaultTimeout) != 0 && bus->ErrorCountGet() > before)
            bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        PowerOffSequence(rail);
        CLogger::Print("IMX248 IDs: %02x%02x, prjID %02x\n", id[0], id[1], 0);
        if ((id[0] & 0x0F) != 2 || id[1] != 0x48) return nullptr;
    }
    CImageSensorIMX248* s = new CImageSensorIMX248(name, parent, bus, module, channel);
    if (s) s->PowerRailUpdate(&rail);
    return s;
}

CImageSensor* CImageSensorIMX248::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    const uint32_t slot = channel < 0 ? 0 : static_cast<uint32_t>(channel);
    return IsAttached(bus, name, parent, SensorModuleRecord(slot), SensorModuleConfig(slot), slot);
}

CImageSensorIMX248::CImageSensorIMX248(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       unsigned long channel)
    : CImageSensor(name, parent, nullptr, bus, kAddress, module, false),
      mStreaming(false),
      mContextActive(0),
      mIntegrationLines(0) {
    memset(&mRails, 0xFF, sizeof mRails);
    ConfigTableSet(kConfigs, kModes, 0);
    mVirtualChannel = channel;
    mCurrentConfig = 0;
    mMipiCurrent = 0;
    mPixFreqCurrent = 0;
    LineLengthSet(kLineLength);
    FrameLengthSet(kFrameLength);
    MipiFreqConfigCountSet(1);
    mPixFreqCount = 1;
    mTestPatterns = kPatterns;
    mPixelClock = kPixelClock;
}

// ---- reset, standby, streaming

uint32_t CImageSensorIMX248::Reset() {
    WriteByte(kSoftwareReset, 1);
    mStreaming = false;
    return 0;
}

uint32_t CImageSensorIMX248::Standby(bool) {
    WriteByte(kModeSelect, 0);
    mStreaming = false;
    return 0;
}

uint32_t CImageSensorIMX248::StreamingStart() {
    mStreaming = true;
    WriteByte(kModeSelect, 1);
    WriteByte(kTempControl, 1);  // the temperature sensor runs while streaming
    return 0;
}

uint32_t CImageSensorIMX248::StreamingStop() {
    const uint8_t sub[2] = {kModeSelect >> 8, kModeSelect & 0xFF};
    const uint8_t off = 0;
    const uint32_t status = mBus ? mBus->Write(mAddress, sub, 2, &off, 1, kSMBDefaultTimeout) : 1;
    mStreaming = false;
    return status;
}

// ---- modes

uint32_t CImageSensorIMX248::InitSettingsSet(uint32_t index) {
    mStreaming = false;
    WriteByte(kModeSelect, 0);
    WriteByte(kSoftwareReset, 1);
    ISP_delay(nullptr, 10);
    // The maker's access sequence opens the manufacturer registers.
    WriteByte(0x30EB, 0x05);
    ISP_delay(nullptr, 32);
    WriteByte(0x30EB, 0x0C);
    WriteByte(0x300A, 0xFF);
    WriteByte(0x300B, 0xFF);
    if (index == 0) sendSensorConfig(imx248::kInitListCount, imx248::kInitList);
    mContextActive = 0;
    mHdrWB = 0;
    ISP_delay(nullptr, 10);
    return 0;
}

uint32_t CImageSensorIMX248::ConfigUpdate(int16_t index) {
    if (index != 0) return 1;
    mCurrentConfig = 0;
    mPixelClock = kPixelClock;
    LineLengthSet(kLineLength);
    FrameLengthSet(kFrameLength);
    InputClockSet(kInputClock);
    return 0;
}

uint32_t CImageSensorIMX248::ConfigSet(int16_t index) {
    if (index != 0) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(kSource, "%s: no mode %d\n", Name(), static_cast<int>(index));
        return 1;
    }
    ConfigUpdate(index);
    InitSettingsSet(0);
    OutputSizeSet(1296, 736);
    return 0;
}

uint32_t CImageSensorIMX248::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    if (index != 0 || !config) return 1;
    *config = kConfigs[0].config;
    return 0;
}

void CImageSensorIMX248::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    const uint32_t black = kConfigs[0].config.blackLevel;
    for (uint32_t i = 0; i < 5; ++i) {
        if (first) first[i] = black;
        if (second) second[i] = black;
    }
}

// ---- exposure and frame timing (frame lengths are 16-bit)

namespace {

uint32_t LinesOf(uint32_t clocks, uint32_t lineLength, uint32_t frameLength) {
    const int32_t cap = static_cast<int32_t>(frameLength & 0xFFFF) - static_cast<int32_t>(CImageSensorIMX248::kMargin);
    int32_t lines = static_cast<int32_t>(lineLength ? clocks / lineLength : 0);
    if (lines > cap) lines = cap;
    if (lines < 1) lines = 1;
    return static_cast<uint32_t>(lines);
}

}  // namespace

uint32_t CImageSensorIMX248::ExposureUpdate(uint32_t clocks) {
    mIntegrationLines = LinesOf(clocks, mLineLength, mFrameLength);
    Queue(kIntegration, mIntegrationLines, 2);
    return Commit(eCommitExposure, true);
}

uint32_t CImageSensorIMX248::ExposureWithTotalVUpdate(uint32_t clocks, uint32_t frameLength) {
    mIntegrationLines = LinesOf(clocks, mLineLength, frameLength);
    if (!mStreaming) return 0;
    Queue(kIntegration, mIntegrationLines, 2);
    Queue(kFrameLengthReg, frameLength & 0xFFFE, 2);
    const uint32_t err = Commit(eCommitExposureAndLength, true);
    if (err == 0) FrameLengthSet(frameLength);
    return err;
}

uint32_t CImageSensorIMX248::TotalVSizeSet(uint32_t frameLength) {
    Queue(kFrameLengthReg, frameLength & 0xFFFE, 2);
    const uint32_t err = Commit(eCommitFrameLength, true);
    if (err == 0) FrameLengthSet(frameLength);
    return err;
}

uint32_t CImageSensorIMX248::FrameRateSet(uint32_t fps256) {
    if (mCurrentConfig != 0) return 1;
    if (fps256 < kMinRate) fps256 = kMinRate;
    if (fps256 > kMaxRate) fps256 = kMaxRate;
    FrameLengthSet(static_cast<uint32_t>(uint64_t{mPixelClock} * 256 / (uint64_t{fps256} * mLineLength)));
    WriteWord(kFrameLengthReg, static_cast<uint16_t>(mFrameLength & 0xFFFE));
    return fps256;
}

// ---- gains

uint32_t CImageSensorIMX248::GainCode(uint32_t gain, uint32_t* applied) {
    if (gain < kUnity) gain = kUnity;
    uint32_t code = 256u - 65536u / gain;
    if (code > kMaxGainCode) code = kMaxGainCode;
    uint32_t realised = 65536u / (256 - code);
    if (realised > gain && code > 0) {
        --code;
        realised = 65536u / (256 - code);
    }
    if (applied) *applied = realised;
    return code;
}

uint32_t CImageSensorIMX248::SensorAnalogGainQuery(uint32_t gain) {
    uint32_t realised = 0;
    GainCode(gain, &realised);
    return realised;
}

uint32_t CImageSensorIMX248::AnalogGainUpdate(uint32_t gain) {
    const uint32_t code = GainCode(gain, nullptr);
    Queue(kAnalogGain, code, 1);
    if (IsHDRConfiguration(mCurrentConfig)) Queue(kAnalogGain2, code, 1);
    return Commit(eCommitGain, true);
}

uint32_t CImageSensorIMX248::DigitalGainUpdate(uint32_t gain) {
    Queue(kDigitalGain, gain & 0xFFFF, 2);
    return Commit(eCommitDigitalGain, true);
}

// ---- test patterns and temperature

void CImageSensorIMX248::TestPatternSet(uint32_t pattern, bool on) {
    static constexpr uint16_t kCodes[kPatterns] = {2, 4, 1, 3, 5, 6, 7};
    WriteWord(kTestPattern, on && pattern < kPatterns ? kCodes[pattern] : 0);
    Commit(eCommitOther, false);
}

float CImageSensorIMX248::SensorTemperatureReadTrigger() {
    uint8_t result[2] = {};  // 0x0140, 0x0141
    bool valid = false;
    if (mStreaming) {
        ReadBytes(kTempResult, &result[1], 1);
        WriteByte(kTempControl, 1);
        valid = (result[1] & 0x80) != 0;
    } else {
        WriteByte(kTempControl, 1);
        for (int i = 0; i < 100; ++i) {
            ISP_delay(nullptr, 2);
            if (ReadBytes(kTempControl, result, 2) != 0) continue;
            if ((result[0] & 1) == 0) {
                valid = i < 99;
                break;
            }
        }
    }
    const uint32_t value = result[1] & 0x7F;
    if (valid && value <= 80) {
        mTemperature = static_cast<float>(value);
        return mTemperature;
    }
    if (mDbgLevel >= kDbgLevelError)
        RUZ_ERR(kSource, "%s IMX248 no valid temperature value. %02x %02x\n", Name(), valid ? 0x80u : 0u,
                static_cast<unsigned>(value));
    return kNoTemperature;
}

// ---- information record

uint32_t CImageSensorIMX248::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    memset(p, 0, 196);
    const uint32_t head[4] = {kAddress, 400000, mTestPatterns, FW_platformID == 37 ? 2u : 1u};
    memcpy(p, head, sizeof head);
    const uint16_t limit = 2048;
    memcpy(p + 16, &limit, 2);
    const uint32_t frame = 1000000;
    memcpy(p + 20, &frame, 4);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t tail = 364;
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), &tail, sizeof tail);
    return 0;
}

// ---- per-module lens shading from the module's storage chip

void CImageSensorIMX248::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    if (columns) *columns = kLscColumns;
    if (rows) *rows = kLscRows;
    if (bytes) *bytes = 4 * kLscPlane;
}

void CImageSensorIMX248::PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const {
    if (!valid) return;
    if (!mLscSection) {
        *valid = 0;
        return;
    }
    const uint8_t* planes[4] = {mLscSection->GetGreenRed(), mLscSection->GetRed(), mLscSection->GetBlue(),
                                mLscSection->GetGreenBlue()};
    if (xs && ys) {
        static constexpr float kXs[kLscColumns] = {0.01f,  0.092f, 0.173f, 0.255f, 0.337f, 0.418f, 0.5f,
                                                   0.582f, 0.663f, 0.745f, 0.827f, 0.908f, 0.99f};
        static constexpr float kYs[kLscRows] = {0.01f, 0.133f, 0.255f, 0.378f, 0.5f, 0.623f, 0.745f, 0.868f, 0.99f};
        memcpy(xs, kXs, sizeof kXs);
        memcpy(ys, kYs, sizeof kYs);
    }
    const bool scaled = mModuleInfo.config0 == kScaledLscConfig;
    for (uint32_t p = 0; p < 4 && table; ++p) {
        for (uint32_t k = 0; k < kLscPlane; ++k) {
            const uint8_t node = planes[p] ? planes[p][k] : 0;
            table[p * kLscPlane + k] = scaled ? ScaledNode(node, LscFactor(p, k)) : node;
        }
    }
    *valid = mLscSection->Present() ? 1 : 0;
}

// ---- register contexts

void CImageSensorIMX248::ContextSwitch(int16_t) {
    ConfigUpdate(0);
    mContextActive = mContextActive == 0 ? 1 : 0;
    WriteByte(kContext, static_cast<uint8_t>(mContextActive));
    mStreaming = true;
}
