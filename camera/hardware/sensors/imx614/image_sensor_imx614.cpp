// The IMX614's values on the family driver: identity, lists, fine
// integration, frame-length limit, readout windows, link lists, its test
// pattern's window and the tuning rules' pointer to the driver.
#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"

#include "camera/hardware/sensors/imx514/imx514_family_link.h"
#include "camera/hardware/sensors/imx614/imx614_regs.h"
#include "camera/hardware/sensors/imx614/imx614_settings.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_registers.h"

namespace {

constexpr sSensorRegister kAuxLess[8] = {{sensorlink::kAuxLess, 1},
                                         {sensorlink::kAuxLessSetting, 0x64},
                                         {sensorlink::kTrainingStart, 0x20},
                                         {sensorlink::kTrainingPhase, 7},
                                         {sensorlink::kTrainingArm, 1},
                                         {sensorlink::kRateApply, 1},
                                         {sensorlink::kReset, 1},
                                         {sensorlink::kEnable, 1}};
constexpr sSerialLinkModel kLink = {"IMX614", "CImageSensorIMX614.cpp", kAuxLess, imx514link::kEnable, kAuxLess, 3012,
                                    1};

// The binned slow-motion configuration 2 integrates 3200 clocks past the lines.
constexpr uint16_t kFine[CImageSensorIMX614::kConfigs] = {3052, 3052, 3200, 3052};

constexpr sIMX514FamilyWindow kWindows[2] = {{144, 3887, 0, 3023, 0, 0}, {160, 3871, 0, 3023, 0, 0}};
constexpr uint8_t kWindowOf[CImageSensorIMX614::kConfigs] = {0, 0, 1, 0};

}  // namespace

const sIMX514FamilyPart CImageSensorIMX614::kPart = {
    "IMX614",
    "drivers/SENSOR/IMX614/CImageSensorIMX614",
    kSensorId,
    imx614reg::kAddress,
    0x06,
    kConfigs,
    0x030100,
    3744,
    "PA",
    3,
    {0x00, 0x09, 0x0B, 0x13},
    4,
    "%sES1: ERROR unrecognized frev %02x%02x\n",
    true,
    3744,
    imx614cfg::ConfigList,
    imx614cfg::ConfigName,
    imx614cfg::kListWrites,
    imx614cfg::ClockList,
    imx614cfg::kClockWrites,
    imx614cfg::MasterSync,
    imx614cfg::kMasterSyncWrites,
    imx614cfg::Certificate,
    imx614cfg::kCertificateWrites,
    imx614cfg::DefaultKey,
    &kLink,
    kFine,
    kMaxFrameLines,
    false,
    kWindows,
    kWindowOf,
    kWindows[0].x0,
    kLscColumns,
    kLscRows,
    kLscBytes,
    "%s Sensor Query! SMB: %s %p\n",
};

CImageSensorIMX614* CImageSensorIMX614::instance = nullptr;

CImageSensorIMX614::CImageSensorIMX614(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       unsigned long channel)
    : CImageSensorIMX514Family(kPart, name, parent, bus, module, channel) {
    instance = this;
}

CImageSensorIMX614::~CImageSensorIMX614() {
    if (instance == this) instance = nullptr;
}

CImageSensorIMX614* CImageSensorIMX614::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    return Attach<CImageSensorIMX614>(bus, name, parent, module, channel);
}

CImageSensor* CImageSensorIMX614::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorIMX614>(bus, name, parent, channel);
}

// The pattern's window centred on the 4032 x 3024 array; a SIFR mode's
// frames are half its record's height.
void CImageSensorIMX614::PatternWindowSet() {
    const sCImageSensorConfig& m = Row(mCurrentConfig);
    const uint16_t width = m.width, height = static_cast<uint16_t>(m.height >> (IsSifrOnGet() ? 1 : 0));
    WriteWord(0x0620, static_cast<uint16_t>(width < 4032 ? (4032 - width) / 2 : 0));
    WriteWord(0x0622, static_cast<uint16_t>(height < 3024 ? (3024 - height) / 2 : 0));
    WriteWord(0x0624, width);
    WriteWord(0x0626, height);
}
