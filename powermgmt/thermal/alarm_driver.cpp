// The thermal-alarm kind: per-sensor registers, alarm enables per level,
// and the block's interrupt on a secondary-controller line.
#include "kernel/dev/intc.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/config/thermal_chip.h"
#include "powermgmt/thermal/thermal_drivers.h"
#include "ziv/interrupts.h"
#include "ziv/status.h"

namespace tc = thermal_chip;

namespace {

// Returned beside the ZIV_ST codes when a sensor has no usable reading, and for a derived read
// before initialisation or without an output pointer.
constexpr uint32_t kNotValidYet = 3;

uint64_t sensor_register(pm_alarm_driver* a, uint32_t sensor, uint32_t selector) {
    return a->base.dev.rdi.base + tc::kAlarmSensorStride * sensor + 4 * selector;
}

// A selector packs the sensor in bits 16 to 31 and the register in bits 0 to 15: 0x20001 is
// register 1 of sensor 2. Both parts are checked because sensor_register() turns them into an
// address unchecked.
bool valid_selector(pm_alarm_driver* a, uint64_t selector) {
    uint32_t sensor = uint32_t(selector >> 16) & 0xFFFF, reg = uint32_t(selector & 0xFFFF);
    return sensor < a->sensor_count && reg < tc::kAlarmSelectors;
}

// The selector must have passed valid_selector(). Registers other than the reading are returned
// raw.
uint32_t read_register(pm_alarm_driver* a, uint64_t selector, uint64_t* out) {
    uint32_t sensor = uint32_t(selector >> 16) & 0xFFFF, reg = uint32_t(selector & 0xFFFF);
    uint32_t raw = ZIV_reg_read32(sensor_register(a, sensor, reg));
    if (reg != tc::kSelReading) {
        *out = raw;
        return ZIV_ST_OK;
    }
    uint32_t reading = raw & tc::kReadingMask;
    // A reading counts only with its valid bit set and a value other than kNoReading; otherwise
    // *out is left untouched. A good value goes through int64_t, so a negative one is
    // sign-extended into the 64-bit result.
    if (!(raw & tc::kReadingValid) || reading == tc::kNoReading) return kNotValidYet;
    *out = uint64_t(int64_t(pm_reading_value(reading)));
    return ZIV_ST_OK;
}

// Does nothing until attach_line() has succeeded, so the enables can be changed on a part without
// a controller.
void set_line(pm_alarm_driver* a, bool on) {
    _ziv_device* intc = pm_config.intc;
    if (!a->attached || !intc) return;
    ZIV_DEVICE_METHOD(intc, ZIV_INTC_ENABLE, ziv_intc_enable_t)
    (intc, ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, a->line), on ? 1 : 0);
}

void alarm_interrupt(void* context) { pm_alarm_dispatch(static_cast<pm_alarm_driver*>(context)); }

uint32_t attach_line(pm_alarm_driver* a) {
    _ziv_device* intc = pm_config.intc;
    // No controller, or a line already attached, counts as success. The flag keeps a repeated init
    // from registering the handler twice.
    if (a->attached || !intc) return ZIV_ST_OK;
    ziv_status_t st = ZIV_DEVICE_METHOD(intc, ZIV_INTC_ATTACH, ziv_intc_attach_t)(
        intc, ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, a->line), alarm_interrupt, a);
    if (st == ZIV_ST_OK) a->attached = 1;
    return st;
}

uint32_t alarm_op(pm_perf_driver* d, uint32_t op, uint64_t argument, uint64_t* out) {
    // The cast relies on base being the first member of pm_alarm_driver.
    auto* a = reinterpret_cast<pm_alarm_driver*>(d);
    switch (op) {
        case PM_OP_INIT: {
            // One 32-bit status word holds two bits per sensor.
            if (a->sensor_count > tc::kAlarmSensors) a->sensor_count = tc::kAlarmSensors;
            uint32_t st = pm_perf_common(d, op, argument, out);
            // The line is attached only after the common init succeeds, so a failed init leaves no
            // handler registered.
            return st == ZIV_ST_OK ? attach_line(a) : st;
        }
        case PM_OP_PROGRAM:
            if (!d->initialised) return ZIV_ST_NOT_ACTIVE;
            if (!valid_selector(a, argument & 0xFFFFFFFF)) return ZIV_ST_INVALID_PARAMETER;
            // The high half of the argument is the value: 0x0000000500020001 writes 5 to register
            // 1 of sensor 2.
            ZIV_reg_write32(sensor_register(a, uint32_t(argument >> 16) & 0xFFFF, uint32_t(argument & 0xFFFF)),
                            uint32_t(argument >> 32));
            return ZIV_ST_OK;
        case PM_OP_DERIVED:
            if (!d->initialised || !out) return kNotValidYet;
            if (!valid_selector(a, argument)) return ZIV_ST_INVALID_PARAMETER;
            return read_register(a, argument, out);
        default: return pm_perf_common(d, op, argument, out);
    }
}

}  // namespace

uint32_t pm_alarm_status(pm_alarm_driver* a) {
    if (!a->base.initialised) return 0;
    uint32_t bits = 2 * a->sensor_count;
    // Three sensors give 6 bits and mask 0x3F. Sixteen need all 32, and shifting a 32-bit value by
    // 32 is undefined, hence the separate case.
    uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
    return ZIV_reg_read32(a->base.dev.rdi.base + tc::kAlarmPending) & mask;
}

// Threads and the alarm interrupt both change the enables.
void pm_alarm_enable(pm_alarm_driver* a, uint32_t mask, bool on) {
    if (!a->base.initialised) return;
    uint32_t irq = ZIV_disable_interrupts();
    for (uint32_t bit = 0; bit < 2 * a->sensor_count && bit < 32; ++bit) {
        if (!(mask & (1u << bit))) continue;
        uint32_t reg = on ? tc::kSelEnable : tc::kSelDisable;
        // Bit 5 means sensor 2, level 1. Enabling and disabling use separate registers, so one set
        // bit is written without reading back the others.
        ZIV_reg_write32(sensor_register(a, bit / 2, reg), 1u << (tc::kAlarmEnableShift + (bit & 1)));
        if (on) a->enabled |= 1u << bit;
        else a->enabled &= ~(1u << bit);
    }
    // Still under disabled interrupts, so the line state and a->enabled change together.
    set_line(a, a->enabled != 0);
    ZIV_restore_interrupts(irq);
}

void pm_alarm_set_callback(pm_alarm_driver* a, uint32_t level, pm_alarm_callback_t callback, void* context) {
    // Only levels 0 and 1 exist; others are ignored. A null callback makes pm_alarm_dispatch()
    // acknowledge that level itself.
    if (level > 1) return;
    a->contexts[level] = context;
    a->callbacks[level] = callback;
}

void pm_alarm_dispatch(pm_alarm_driver* a) {
    uint32_t pending = pm_alarm_status(a) & a->enabled;
    for (uint32_t level = 0; level < 2; ++level) {
        // Even bits are level 0 and odd bits level 1: pending 0b0110 gives level 0 the bit of
        // sensor 1 and level 1 the bit of sensor 0.
        uint32_t bits = pending & (level ? 0xAAAAAAAAu : 0x55555555u);
        if (!bits) continue;
        // A callback has to acknowledge its bits itself. It may also change the enables, which is
        // why a->enabled is read again after the loop.
        if (a->callbacks[level]) a->callbacks[level](a, bits, a->contexts[level]);
        else pm_alarm_ack(a, bits);  // nobody listens: keep the line from firing again
    }
    // The controller masks a line before its handler runs.
    set_line(a, a->enabled != 0);
}

void pm_alarm_ack(pm_alarm_driver* a, uint32_t mask) {
    if (!a->base.initialised || !mask) return;
    ZIV_reg_write32(a->base.dev.rdi.base + tc::kAlarmAck, mask);
}

const ziv_method_t pm_alarm_methods[] = {ZIV_METHOD(alarm_op),          ZIV_METHOD(pm_alarm_status),
                                         ZIV_METHOD(pm_alarm_enable),   ZIV_METHOD(pm_alarm_set_callback),
                                         ZIV_METHOD(pm_alarm_dispatch), ZIV_METHOD(pm_alarm_ack)};
