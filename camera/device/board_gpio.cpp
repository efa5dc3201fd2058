#include "camera/device/board_gpio.h"

#include "camera/device/connectivity_table.h"
#include "camera/device/smbus_controller.h"
#include "camera/device/strobe_driver.h"

namespace {

CGPIODriver* Driver(uint32_t index, uint16_t* line) {
    CConnectivityTable* t = CConnectivityTable::instance;
    const sGpioMapEntry* e = t && index < t->gpioCount ? t->GpioEntryGet(index) : nullptr;
    if (!e || !e->driver) return nullptr;
    *line = e->line;
    return e->driver();
}

}  // namespace

bool BoardGpioAvailable() { return CConnectivityTable::instance != nullptr; }

uint32_t BoardGpioSet(uint32_t index, bool on) {
    uint16_t line = 0;
    CGPIODriver* d = Driver(index, &line);
    return d ? d->GpioSet(line, on) : 0;
}

uint32_t BoardGpioRead(uint32_t index) {
    uint16_t line = 0;
    CGPIODriver* d = Driver(index, &line);
    return d ? d->GpioRead(line) : 0;
}

void BoardGpioForceSet(uint32_t index, bool on) { BoardGpioSet(index, on); }

CSMBusController* BoardSmbController(uint32_t bus) { return SMBusInstanceGet(bus); }

CSpmiController* BoardSpmiController(uint32_t) { return nullptr; }
