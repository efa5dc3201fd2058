// The voltage-temperature heat map: every 5000 microseconds on
// "vt_telemetry_work", each item's (voltage, temperature) pair is counted
// in its "Volt-Temp HM" histogram, bucket voltage bin x temperature bins +
// temperature bin.
#include <stdio.h>

#include "powermgmt/config/pm_config.h"
#include "powermgmt/thermal/fast_die.h"
#include "powermgmt/thermal/heat_map.h"
#include "powermgmt/thermal/outputs.h"
#include "ziv/workloop.h"

namespace {

constexpr uint64_t kPeriodUs = 5000;
constexpr uint32_t kKtrStart = 0x86500000, kKtrStop = 0x86510000, kKtrSample = 0x86400000;
// Kind 4 in the upper half of the selector; the voltage source goes in the lower 16 bits.
constexpr uint32_t kVoltageKind = 0x40000;
constexpr uint32_t kMaxBuckets = 630;  // what a descriptor can count

_ziv_eventsource_timer s_timer;
// Makes repeated starts and stops harmless, and keeps a late tick from arming the timer again.
bool s_running;

// Worked in 64 bits so that base and step can't overflow. Base 500 and step 100 put edge(3) at
// 800.
int64_t edge(const pm_vt_bins& b, uint32_t n) { return int64_t(b.base) + int64_t(b.step) * n; }

// Each tick arms the timer for the next one, so returning early when stopped ends the sampling.
uint32_t tick(void*) {
    pm_vt_config* vt = pm_config.vt;
    if (!vt || !s_running) return 0;
    for (uint32_t i = 0; i < vt->item_count; ++i) pm_vt_sample(vt->items[i], i);
    ZIV_eventsource_timer_arm(&s_timer, kPeriodUs);
    return 0;
}

// Names each bucket by the upper edges of its two bins, using the same index formula as
// pm_vt_sample. The 24 bytes just hold two full-length negative ints, the underscore and the
// terminator.
void name_buckets(pm_vt_item& item) {
    char text[24];
    for (uint32_t v = 0; v < item.volts.count; ++v)
        for (uint32_t t = 0; t < item.temps.count; ++t) {
            snprintf(text, sizeof text, "%d_%d", int(edge(item.volts, v + 1)), int(edge(item.temps, t + 1)));
            pm_hist_name(item.hist.desc, v * item.temps.count + t, text);
        }
}

}  // namespace

// Searching downwards gives a shared edge to the higher bin: with base 500, step 100 and 6 bins,
// 600 falls in bin 1, while 1100 has no higher bin and stays in 5. A count of 0 matches nothing.
uint32_t pm_vt_bin(const pm_vt_bins& bins, int64_t value) {
    // The highest n with edge(n - 1) <= value <= edge(n).
    for (uint32_t n = bins.count; n >= 1; --n)
        if (edge(bins, n - 1) <= value && value <= edge(bins, n)) return n - 1;
    return kNoBin;
}

bool pm_vt_sample(pm_vt_item& item, uint32_t index) {
    int32_t t16 = pm_sensor_max(item.sensors, item.sensor_count, -1);
    if (t16 == kNoTemperature || !item.voltage_device) return false;
    uint64_t raw = 0;
    if (pm_perf_op(&item.voltage_device->dev, PM_OP_DERIVED, kVoltageKind | item.voltage_selector, &raw) != 0)
        return false;
    // The shift rounds towards minus infinity, so -0.5 degrees counts as -1.
    int64_t t = t16 >> 16;
    // With scale 500 and base 0, a raw 1500 gives 750. The product is formed in 64 bits before the
    // division.
    int64_t v = int64_t(raw & 0xFFFFFFFF) * item.voltage_scale / 1000 + item.voltage_base;
    uint32_t vb = pm_vt_bin(item.volts, v), tb = pm_vt_bin(item.temps, t);
    // Both bins must be real before they are combined, since kNoBin would give a meaningless
    // bucket number.
    if (vb == kNoBin || tb == kNoBin) return false;
    pm_out.ktr(kKtrSample + (index << 19), uint64_t(v), uint64_t(t), vb, tb);
    // With 5 temperature bins, voltage bin 2 and temperature bin 2 land in bucket 2 x 5 + 2 = 12.
    pm_hist_sample(&item.hist, uint64_t(vb) * item.temps.count + tb);
    return true;
}

void pm_vt_start() {
    pm_vt_config* vt = pm_config.vt;
    if (!vt || s_running) return;
    s_running = true;
    for (uint32_t i = 0; i < vt->item_count; ++i) vt->items[i].running = 1;
    pm_out.ktr(kKtrStart, 0, 0, 0, 0);
    ZIV_eventsource_timer_arm(&s_timer, kPeriodUs);
}

void pm_vt_stop() {
    pm_vt_config* vt = pm_config.vt;
    if (!vt || !s_running) return;
    // Cleared before the cancel, so that a tick which checks the flag after this point neither
    // samples nor arms the timer.
    s_running = false;
    ZIV_timer_cancel(&s_timer.timer);
    for (uint32_t i = 0; i < vt->item_count; ++i) vt->items[i].running = 0;
    pm_out.ktr(kKtrStop, 0, 0, 0, 0);
}

// Needs a heat-map configuration. Sampling starts last, once the timer is on its workloop, the
// devices are initialised and the histograms are registered and named.
void pm_vt_setup(_ziv_workloop* loop) {
    pm_vt_config* vt = pm_config.vt;
    ZIV_eventsource_timer_init(&s_timer, tick, nullptr);
    ZIV_workloop_add(loop, &s_timer.source);
    for (uint32_t i = 0; i < vt->item_count; ++i) {
        pm_vt_item& item = vt->items[i];
        if (item.volts.count * item.temps.count > kMaxBuckets) {
            item.volts.count = 0;  // a table that no descriptor can hold samples nothing
            continue;
        }
        for (uint32_t s = 0; s < item.sensor_count; ++s)
            if (item.sensors[s].device) pm_thermal_device_init(&item.sensors[s].device->base);
        pm_thermal_device_init(item.voltage_device);
        pm_hist_register(&item.hist, "Volt-Temp HM");
        name_buckets(item);
    }
    pm_vt_start();
}
