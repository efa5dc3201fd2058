#include "camera/foundation/device/board_gpio.h"

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/spmi_controller.h"
#include "camera/foundation/device/strobe_driver.h"
#if ZIV_CAMERA_CONFIGURATOR
#include "camera/foundation/device/system_configurator.h"
#endif

namespace {

CGPIODriver* Driver(uint32_t index, uint16_t* line) {
    CConnectivityTable* t = CConnectivityTable::instance;
    const sGpioMapEntry* e = t && index < t->gpioCount ? t->GpioEntryGet(index) : nullptr;
    if (!e || !e->driver) return nullptr;
    *line = e->line;
    return e->driver();
}

#if ZIV_CAMERA_CONFIGURATOR
CSystemConfigurator* configurator() { return CSystemConfigurator::instance; }
#else
// Without the configurator in the build: the table's own map.
struct CNoConfigurator {
    uint32_t GpioSet(uint32_t, bool) { return 0; }
    uint32_t GpioRead(uint32_t) { return 0; }
    uint32_t GpioForceSet(uint32_t, bool) { return 0; }
    CSMBusController* SMBInstanceGet(uint32_t) { return nullptr; }
    CSpmiController* SpmiInstanceGet(uint32_t) { return nullptr; }
};
CNoConfigurator* configurator() { return nullptr; }
#endif

}  // namespace

bool BoardGpioAvailable() { return configurator() || CConnectivityTable::instance; }

uint32_t BoardGpioSet(uint32_t index, bool on) {
    if (auto* s = configurator()) return s->GpioSet(index, on);
    uint16_t line = 0;
    CGPIODriver* d = Driver(index, &line);
    return d ? d->GpioSet(line, on) : 0;
}

uint32_t BoardGpioRead(uint32_t index) {
    if (auto* s = configurator()) return s->GpioRead(index);
    uint16_t line = 0;
    CGPIODriver* d = Driver(index, &line);
    return d ? d->GpioRead(line) : 0;
}

void BoardGpioForceSet(uint32_t index, bool on) {
    if (auto* s = configurator()) {
        s->GpioForceSet(index, on);
        return;
    }
    BoardGpioSet(index, on);
}

CSMBusController* BoardSmbController(uint32_t bus) {
    if (auto* s = configurator()) return s->SMBInstanceGet(bus);
    return SMBusInstanceGet(bus);
}

CSpmiController* BoardSpmiController(uint32_t bus) {
    auto* s = configurator();
    return s ? s->SpmiInstanceGet(bus) : nullptr;
}
