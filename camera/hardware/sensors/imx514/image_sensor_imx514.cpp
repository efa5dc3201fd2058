// The IMX514's values on the family driver: identity, lists, fine
// integration, readout windows, link lists, and its test pattern's window.
#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"

#include "camera/hardware/sensors/imx514/imx514_family_link.h"
#include "camera/hardware/sensors/imx514/imx514_regs.h"
#include "camera/hardware/sensors/imx514/imx514_settings.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "camera/hardware/sensors/sensor_link_lists.h"
#include "camera/hardware/sensors/sensor_link_registers.h"

namespace {

// The full training always enables AUX; the last fast-training pauses are a second each.
constexpr sSerialLinkModel kLink = {
    "IMX514", "CImageSensorIMX514.cpp", {}, sensorlink::kFastTrainingAux, sensorlink::kFastTrainingAuxLess, 2976, 1000};

// The binned configurations 3, 7, 8 and 9 integrate 3176 clocks past the lines.
constexpr uint16_t kFine[CImageSensorIMX514::kConfigs] = {3052, 3052, 3052, 3176, 3052, 3052, 3052, 3176, 3176, 3176};

constexpr sIMX514FamilyWindow kWindows[3] = {
    {0, 4031, 0, 3023, 0, 0}, {448, 3583, 336, 2687, 0, 0}, {0, 4031, 376, 2647, 0, 0}};
constexpr uint8_t kWindowOf[CImageSensorIMX514::kConfigs] = {0, 1, 2, 2, 0, 1, 2, 0, 0, 2};

}  // namespace

const sIMX514FamilyPart CImageSensorIMX514::kPart = {
    "IMX514",
    "drivers/SENSOR/IMX514/CImageSensorIMX514",
    kSensorId,
    imx514reg::kAddress,
    0x05,
    kConfigs,
    0x050100,
    4032,
    "MD",
    5,
    {0x00, 0x09},
    2,
    "%sES1: ERROR fref %02x%02x TN\n",
    false,
    0,
    imx514cfg::ConfigList,
    imx514cfg::ConfigName,
    imx514cfg::kListWrites,
    imx514cfg::ClockList,
    imx514cfg::kClockWrites,
    imx514cfg::MasterSync,
    imx514cfg::kMasterSyncWrites,
    imx514cfg::Certificate,
    imx514cfg::kCertificateWrites,
    imx514cfg::DefaultKey,
    &kLink,
    kFine,
    0,
    true,
    kWindows,
    kWindowOf,
    0,
    kLscColumns,
    kLscRows,
    kLscBytes,
    "%s Sensor Query!SMB: %s %p\n",
};

CImageSensorIMX514::CImageSensorIMX514(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       unsigned long channel)
    : CImageSensorIMX514Family(kPart, name, parent, bus, module, channel) {}

CImageSensorIMX514* CImageSensorIMX514::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    return Attach<CImageSensorIMX514>(bus, name, parent, module, channel);
}

CImageSensor* CImageSensorIMX514::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorIMX514>(bus, name, parent, channel);
}

// The window from the array's corner: the first configuration's width and
// the current configuration's height.
void CImageSensorIMX514::PatternWindowSet() {
    WriteWord(0x0620, 0);
    WriteWord(0x0622, 0);
    WriteWord(0x0624, Row(0).width);
    WriteWord(0x0626, Row(mCurrentConfig).height);
}
