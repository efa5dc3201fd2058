#include "camera/hardware/sensors/image_sensor_sim.h"
#include "camera/foundation/device/sensor_core.h"

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/image_sensor_sim_regs.h"

namespace {

constexpr uint32_t kBusTimeoutMs = 10;

constexpr sCImageSensorConfig Mode(uint32_t width, uint32_t height) {
    sCImageSensorConfig c{};
    c.sensorId = simsensorreg::kChipIdValue;
    c.width = width;
    c.height = height;
    c.scale = CImageSensor::kUnity;
    c.maxFrameRate = CImageSensorSim::kMaxRateQ8;
    c.minFrameRate = CImageSensorSim::kMinRateQ8;
    c.minIntegration = simsensorreg::kLineClocks;  // the line length, in pixel clocks
    c.frameLength = simsensorreg::kFrameLines;
    c.pixelClock = simsensorreg::kClockHz;
    c.blackLevel = CImageSensorSim::kBlackLevel;
    c.laneCode = simsensorreg::kLanes - 1;
    c.pixelFormat = CImageSensorSim::kPixelFormatRaw10;
    return c;
}
const sSensorConfigEntry kModes[] = {
    {Mode(simsensorreg::kWidth, simsensorreg::kHeight), nullptr, 0, "640x480 RAW10"},
    {Mode(simsensorreg::kWideWidth, simsensorreg::kWideHeight), nullptr, 0, "1920x1080 RAW10"},
};
constexpr uint32_t kModeCount = sizeof kModes / sizeof kModes[0];

}  // namespace

CImageSensorSim::CImageSensorSim(const char* name, CObject* parent, CSMBusController* bus, bool simulated)
    : CImageSensor(name, parent, nullptr, bus, simsensorreg::kAddress, nullptr, simulated) {
    ConfigTableSet(kModes, kModeCount, 1);
    mPixelClock = simsensorreg::kClockHz;
    mLineLength = simsensorreg::kLineClocks;
    mFrameLength = simsensorreg::kFrameLines;
    // The core's 30-frame mode stands in for the part's own rate.
    if (Core()) Core()->ConfigSet(2);
}

CImageSensor* CImageSensorSim::IsAttached(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    if (!bus) return nullptr;
    const uint8_t sub[2] = {simsensorreg::kChipId >> 8, simsensorreg::kChipId & 0xFF};
    uint8_t id[2] = {};
    if (bus->Read(simsensorreg::kAddress, sub, 2, id, 2, kBusTimeoutMs) != 0) return nullptr;
    if ((id[0] << 8 | id[1]) != simsensorreg::kChipIdValue) return nullptr;
    // The part has no serial link: on a serial-link channel it streams in
    // the simulated mode, its frames from the sensor core.
    const sConnectivity* c = CSystemConfigurator::instance
                                 ? CSystemConfigurator::instance->ConnectivitiesGet(static_cast<uint32_t>(channel))
                                 : nullptr;
    return new CImageSensorSim(name, parent, bus, c && c->lpdpRx != -1);
}

uint64_t CImageSensorSim::IDGet() const { return simsensorreg::kChipIdValue; }

void CImageSensorSim::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    for (uint32_t i = 0; i < 5; ++i) {
        if (first) first[i] = kBlackLevel;
        if (second) second[i] = kBlackLevel;
    }
}
uint32_t CImageSensorSim::MipiFreqGet() const {
    return static_cast<uint32_t>(mCurrentConfig == 1 ? simsensorreg::kWideLaneBps : simsensorreg::kLaneBps);
}
uint16_t CImageSensorSim::GetFrameCntRegAddr() const { return simsensorreg::kFrameCount; }

uint32_t CImageSensorSim::Write8(uint16_t reg, uint8_t value) {
    if (!mBus) return 1;
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return mBus->Write(mAddress, sub, 2, &value, 1, kBusTimeoutMs);
}

uint32_t CImageSensorSim::ConfigSet(int16_t index) {
    if (!ConfigAt(index)) return 1;
    mCurrentConfig = index;
    return Write8(simsensorreg::kConfigIndex, static_cast<uint8_t>(index));
}

uint32_t CImageSensorSim::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    const sCImageSensorConfig* c = ConfigAt(index < 0 ? 0 : index);
    if (!c || !config) return 1;
    *config = *c;
    return 0;
}

// The rate, within the mode's, as whole lines of a frame: written at once
// (the part latches it before its next frame); the rate the frame length
// the part holds gives (the old one when the write fails).
uint32_t CImageSensorSim::FrameRateSet(uint32_t rateQ8) {
    if (rateQ8 > kMaxRateQ8) rateQ8 = kMaxRateQ8;
    if (rateQ8 < kMinRateQ8) rateQ8 = kMinRateQ8;
    const uint64_t clocks = uint64_t{simsensorreg::kClockHz} * 256;
    const uint64_t lines = clocks / (uint64_t{rateQ8} * simsensorreg::kLineClocks);
    const uint8_t value[2] = {static_cast<uint8_t>(lines >> 8), static_cast<uint8_t>(lines)};
    const uint8_t sub[2] = {simsensorreg::kFrameLength >> 8, simsensorreg::kFrameLength & 0xFF};
    if (mBus && mBus->Write(mAddress, sub, 2, value, 2, kBusTimeoutMs) == 0)
        mFrameLength = static_cast<uint32_t>(lines);
    const uint64_t held = mFrameLength ? mFrameLength : simsensorreg::kFrameLines;
    return static_cast<uint32_t>(clocks / (held * simsensorreg::kLineClocks));
}

uint32_t CImageSensorSim::Update16(eDeviceI2CUpdateType type, uint16_t reg, uint16_t value, uint16_t reg2,
                                   uint16_t value2) {
    if (!mBus) return 1;
    constexpr uint32_t kLow = 0;
    uint32_t r = mBus->EnqueueQuickWrite(mAddress, reg, 2, value, 2, kLow);
    if (r == 0 && reg2) r = mBus->EnqueueQuickWrite(mAddress, reg2, 2, value2, 2, kLow);
    return r ? r : mBus->Trigger(true, type, nullptr, nullptr, kLow);
}

uint16_t CImageSensorSim::LinesOf(uint32_t ticks) const {
    const uint32_t lines = mLineLength ? ticks / mLineLength : ticks;
    return static_cast<uint16_t>(lines > 0xFFFF ? 0xFFFF : lines);
}

uint32_t CImageSensorSim::AnalogGainUpdate(uint32_t gain) {
    return Update16(eDeviceI2CUpdateAnalogGain, simsensorreg::kAnalogGain,
                    static_cast<uint16_t>(gain > 0xFFFF ? 0xFFFF : gain));
}

uint32_t CImageSensorSim::DigitalGainUpdate(uint32_t gain) {
    return Update16(eDeviceI2CUpdateDigitalGain, simsensorreg::kDigitalGain,
                    static_cast<uint16_t>(gain > 0xFFFF ? 0xFFFF : gain));
}

uint32_t CImageSensorSim::ExposureUpdate(uint32_t ticks) {
    return Update16(eDeviceI2CUpdateExposure, simsensorreg::kExposure, LinesOf(ticks));
}

uint32_t CImageSensorSim::ExposureWithTotalVUpdate(uint32_t ticks, uint32_t totalV) {
    return Update16(eDeviceI2CUpdateExposureFrameLength, simsensorreg::kFrameLength,
                    static_cast<uint16_t>(totalV > 0xFFFF ? 0xFFFF : totalV), simsensorreg::kExposure, LinesOf(ticks));
}

uint32_t CImageSensorSim::TotalVSizeSet(uint32_t lines) {
    return Update16(eDeviceI2CUpdateFrameLength, simsensorreg::kFrameLength,
                    static_cast<uint16_t>(lines > 0xFFFF ? 0xFFFF : lines));
}

uint32_t CImageSensorSim::StreamingStart() {
    const uint32_t r = Write8(simsensorreg::kModeSelect, 1);
    if (r == 0) mStreaming = true;
    return r;
}

uint32_t CImageSensorSim::StreamingStop() {
    mStreaming = false;
    return Write8(simsensorreg::kModeSelect, 0);
}
