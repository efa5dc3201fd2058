// The SoC-hot stop: a critical alarm on any SoC-hot sensor stops the
// processor with a summary of every sensor and of the fast-die clock cuts.
#include <stdarg.h>
#include <stdio.h>

#include "powermgmt/config/pm_config.h"
#include "powermgmt/thermal/fast_die.h"
#include "powermgmt/thermal/sochot.h"
#include "ziv/abort.h"

namespace {

constexpr uint32_t kCritical = 1;  // alarm level of the SoC-hot sensors

// Text built up piece by piece; used leaves out the terminator and stays at or below the size
// minus one.
struct text_buffer {
    char text[kSochotTextBytes];
    uint32_t used;
};

void append(text_buffer& b, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(text_buffer& b, const char* format, ...) {
    if (b.used >= sizeof b.text - 1) return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(b.text + b.used, sizeof b.text - b.used, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it stored, so a cut-off piece sets used to
    // the last byte and later appends add nothing.
    if (n > 0) b.used = b.used + uint32_t(n) < sizeof b.text ? b.used + uint32_t(n) : sizeof b.text - 1;
}

// Each sensor has two bits, one per alarm level. Level 1 of sensors 0, 1 and 2 is bits 1, 3 and 5,
// together 0x2A. The index must stay below 16.
uint32_t bit_of(const pm_sochot_sensor& s) { return 1u << (2 * s.index + kCritical); }

// The status is ignored: if the operation writes nothing, the limit shows as 0 and the message
// still goes out.
int32_t limit(const pm_sochot_sensor& s, uint32_t selector) {
    uint64_t v = 0;
    pm_perf_op(&s.device->base.dev, PM_OP_DERIVED, pm_selector(s.index, selector), &v);
    return int32_t(v);
}

void describe_sensor(text_buffer& b, const pm_sochot_sensor& s) {
    uint64_t raw = 0;
    // A sensor without a valid reading shows as a single dot.
    char temperature[16] = ".";
    if (pm_perf_op(&s.device->base.dev, PM_OP_DERIVED, pm_selector(s.index, 1), &raw) == 0) {
        int32_t r = int32_t(raw);
        // Turns 1/64 degrees into hundredths: 110.5 degrees is 7072, whose remainder 32 gives 32 x
        // 100 / 64 = 50, printed as 110.50.
        int32_t frac = (r < 0 ? -r : r) % 64 * 100 / 64;
        snprintf(temperature, sizeof temperature, "%d.%02d", int(r / 64), int(frac));
    }
    bool hot = pm_alarm_status(s.device) & bit_of(s);
    append(b, "%s%s=%s/%d/%d ", s.name ? s.name : "", hot ? "[*]" : "", temperature, int(limit(s, 2)),
           int(limit(s, 3)));
}

}  // namespace

// Looks for a pending alarm first and leaves both texts untouched if there is none. Each buffer
// must hold kSochotTextBytes. Once one alarm is pending, every sensor with a device is described,
// not just the hot one.
bool pm_sochot_summary(char* sensors, char* perf) {
    pm_sochot_config* sh = pm_config.sochot;
    if (!sh) return false;
    bool any = false;
    for (uint32_t i = 0; i < sh->sensor_count; ++i)
        if (sh->sensors[i].device && (pm_alarm_status(sh->sensors[i].device) & bit_of(sh->sensors[i]))) any = true;
    if (!any) return false;
    text_buffer b{{}, 0};
    for (uint32_t i = 0; i < sh->sensor_count; ++i)
        if (sh->sensors[i].device) describe_sensor(b, sh->sensors[i]);
    snprintf(sensors, kSochotTextBytes, "%s", b.text);
    text_buffer p{{}, 0};
    pm_fast_die_config* f = pm_config.fast_die;
    for (uint32_t i = 0; f && i < f->controller_count; ++i) {
        // The cut is the share of full speed taken away: 0x800000 is half speed and gives 50,
        // while 0x1000000 gives 0.
        int cut = 100 - int((uint64_t(f->controllers[i].clock_enable) * 100) >> 24);
        append(p, i ? "/%d" : "%d", cut);
    }
    snprintf(perf, kSochotTextBytes, "%s", p.text);
    return true;
}

void pm_sochot_alarm(pm_alarm_driver*, uint32_t, void*) {
    // Static, which keeps a kilobyte off the stack of whatever context runs the alarm.
    static char sensors[kSochotTextBytes], perf[kSochotTextBytes];
    if (pm_sochot_summary(sensors, perf)) ZIV_abort("SOCHOT - Hot Hot Hot ( %s) PERF %s", sensors, perf);
}

// With the configuration disabled this neither arms nor disarms.
void pm_sochot_arm(bool on) {
    pm_sochot_config* sh = pm_config.sochot;
    if (!sh || !sh->enabled) return;
    for (uint32_t i = 0; i < sh->sensor_count; ++i)
        if (sh->sensors[i].device) pm_alarm_enable(sh->sensors[i].device, bit_of(sh->sensors[i]), on);
}

// Needs a SoC-hot configuration. Every device gets its initialisation and callback before any
// alarm is armed, so an alarm that fires at once finds its handler.
void pm_sochot_setup() {
    pm_sochot_config* sh = pm_config.sochot;
    for (uint32_t i = 0; i < sh->sensor_count; ++i) {
        pm_alarm_driver* d = sh->sensors[i].device;
        if (!d) continue;
        pm_thermal_device_init(&d->base);
        pm_alarm_set_callback(d, kCritical, pm_sochot_alarm, nullptr);
    }
    pm_sochot_arm(true);
}
