/*
 * Watches a connector's GPIO line and tells the host of an unplug with a record that wakes it.
 * start() prepares the line source and two timers, and ready() then arms the line and starts the
 * repeat timer. The line, both timers and a property write all end in report(), which sends the
 * time held in eventUs_. The state seen on the line and the state set by property or forced timer
 * are kept apart.
 */
#include "alwayson/hub/buses/rivara.h"

#include <string.h>

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"

namespace {

constexpr uint32_t kLineMode = 0x802;
constexpr uint32_t kLineOff = 0x80B;
constexpr uint32_t kWakeFlag = 2;
constexpr uint32_t kUsPerSecond = 1000000;

}  // namespace

uint32_t RivaraService::start(RunLoop* runLoop) {
    GpioRunLoopEventSource::init(&line_, kLinePin);
    RunLoopEventSource::setHandler(&line_.base, onLine, this);
    GpioRunLoopEventSource::setMode(&line_, 1, kLineMode);
    line_.oneShot = 1;
    runLoop->addEventSource(&line_.base.source);
    TimerRunLoopEventSource::init(&reReport_, onReReport, this);
    reReport_.intervalUs = kReReportUs;
    TimerRunLoopEventSource::init(&forced_, onForcedUnplug, this);
    // Both timers are added here, but the forced one stays idle until property 210 starts it.
    runLoop->addEventSource(&reReport_.source);
    runLoop->addEventSource(&forced_.source);
    return 0;
}

uint32_t RivaraService::ready(RunLoop* runLoop) {
    QelService::ready(runLoop);
    GpioRunLoopEventSource::arm(&line_);
    TimerRunLoopEventSource::start(&reReport_);
    return 0;
}

uint32_t RivaraService::onLine(void* argument, RunLoopEventSource*) {
    auto* self = static_cast<RivaraService*>(argument);
    uint8_t level = 0;
    Qel_gpio_read(kLinePin, &level);
    // The pin is read again in the handler, and a low level is not taken as an unplug.
    if (level == 0) return 0;
    // The record carries the time of the interrupt, not the later time at which this handler runs.
    self->eventUs_ = self->line_.lastInterruptUs;
    self->unplugged_ = 1;
    Qel_gpio_configure(kLinePin, kLineOff);
    self->report(1);
    return 0;
}

uint32_t RivaraService::onReReport(void* context) {
    auto* self = static_cast<RivaraService*>(context);
    // Repeats only an unplug seen on the line, not one set by property. The stored event time is
    // sent again rather than the current one.
    if (self->unplugged_) self->report(1);
    return 0;
}

uint32_t RivaraService::onForcedUnplug(void* context) {
    auto* self = static_cast<RivaraService*>(context);
    // Leaves unplugged_ alone, so property 208 does not show a forced unplug.
    self->reported_ = 1;
    self->eventUs_ = Qel_get_current_timestamp();
    self->report(1);
    return 0;
}

void RivaraService::report(uint8_t state) {
    Qel_log(7, "rivara", __LINE__, "warning : %s B2B %s detected", row() ? row()->name : "rivara",
            state ? "unplug" : "plug");
    // The identifier sits above the flag bits: 25 << 16 | 2 is 0x190002. A derived class can
    // supply its own identifier.
    Qel_service_send_data(row(), kRecordType, (eventIdentifier() << 16) | kWakeFlag, eventUs_, &state, 1);
}

uint32_t RivaraService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    if (id != 208) return QelService::getProperty(id, out, length, client);
    if (length->capacity < 4) return kQelNoMemory;
    uint32_t value = unplugged_;
    memcpy(out, &value, 4);
    length->produced = 4;
    return 0;
}

uint32_t RivaraService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    uint32_t value;
    if ((id != 209 && id != 210)) return QelService::setProperty(id, data, length, client);
    if (data == nullptr || length < 4) return kQelBadArgument;
    memcpy(&value, data, 4);
    if (id == 210) {
        // Keeps the product within 32 bits: 4294 seconds is the longest delay taken, as 4295 would
        // wrap.
        if (value > 0xFFFFFFFFu / kUsPerSecond) return kQelBadArgument;
        forced_.intervalUs = value * kUsPerSecond;
        TimerRunLoopEventSource::start(&forced_);
        return 0;
    }
    uint8_t state = value != 0;
    // Setting the state already held sends no record; any non-zero value counts as 1.
    if (state == reported_) return 0;
    reported_ = state;
    eventUs_ = Qel_get_current_timestamp();
    report(state);
    return 0;
}
