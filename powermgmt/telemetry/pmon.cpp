// The power monitor: a subscriber of row 0 whose controllers turn the
// filtered power into the throttle output the host reads (type 3).
#include "powermgmt/props/props.h"
#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

// Config stays null until pm_pmon_init accepts the configuration, and pm_pmon_provider relies on
// that. The lock keeps a property write from changing a controller in the middle of a step.
struct pmon_state {
    const pm_pmon_config* config;
    // The sampling period in 16.16 seconds, kept because a later write of tau has to retune with
    // it.
    uint32_t t_fixed;
    pm_pmon_controller controllers[2];
    uint32_t last_output;
    uint32_t hid_report;
    pm_telemetry_subscriber subscriber;
    pm_feature_lock lock;
};
pmon_state g_pmon;

// Channels and values run in parallel, so the mask is tested by channel number, not by position:
// with channels 2 and 5 delivered, mask 0x20 adds only the second value.
int64_t sum_of(const pm_telemetry_subscriber* s, uint64_t mask) {
    int64_t sum = 0;
    for (uint32_t i = 0; i < s->count; ++i) {
        if ((mask >> s->channels[i]) & 1) sum += s->values[i];
    }
    return sum;
}

void account(int64_t power, int64_t voltage, uint32_t interval_us) {
    const pm_pmon_config* config = g_pmon.config;
    // A negative power counts as 0; converted to unsigned it would become a huge one.
    uint64_t p = power > 0 ? uint64_t(power) : 0;
    // A configured histogram takes the place of the EHUB accounting, so a sample goes to one of
    // them and not to both.
    if (config->hist) {
        pm_hist_sample(config->hist, p);
        return;
    }
    pm_telemetry_io.ehub_account(0, 0, 1, pm_telemetry_io.now_ticks(), uint64_t(interval_us) * p, uint32_t(p),
                                 uint32_t(voltage), 0, 0);
}

// Both controllers step on the same power and the larger output becomes the throttle. The caller
// holds the lock, as the step rewrites controller state that pmon_set also touches.
void run_controllers(int64_t power) {
    int64_t block[6];
    uint32_t largest = 0;
    for (uint32_t k = 0; k < 2; ++k) {
        pm_pmon_controller* c = &g_pmon.controllers[k];
        pm_pmon_step(c, power);
        pm_telemetry_io.ktr(0x86f80000 + (k << 16), uint64_t(power), uint64_t(c->filtered), uint64_t(c->error),
                            c->output);
        // Words 0-2 belong to "peak" and 3-5 to "sustained", the order pm_block_pmon copies behind
        // the power word.
        block[3 * k] = c->filtered;
        block[3 * k + 1] = c->error;
        block[3 * k + 2] = c->output;
        if (c->output > largest) largest = c->output;
    }
    pm_block_pmon(uint32_t(power > 0 ? power : 0), block);
    // The host hears of the output only when it changes. As last_output starts at 0, a monitor
    // that never throttles sends nothing here.
    if (largest != g_pmon.last_output) {
        g_pmon.last_output = largest;
        pm_telemetry_io.send(zura_word(3, 0, largest));
    }
}

// Runs as the subscriber's callback, after the row has filled in the values and before it sends
// the block, so the monitor words belong to the same sample.
void pmon_sample(pm_telemetry_subscriber* s, uint32_t interval_us) {
    const pm_pmon_config* config = g_pmon.config;
    int64_t voltage = pm_subscriber_first(s, config->voltage_mask);
    int64_t current = pm_subscriber_first(s, config->current_mask);
    // Power channels take precedence and are summed. Without them, mV x mA / 1000 gives mW: 12000
    // mV and 500 mA make 6000 mW.
    int64_t power = config->power_mask ? sum_of(s, config->power_mask) : voltage * current / 1000;
    pm_telemetry_io.ktr(0x86fc0000, uint64_t(power), uint64_t(voltage), uint64_t(current), 0);
    account(power, voltage, interval_us);
    pm_lock_take(&g_pmon.lock);
    run_controllers(power);
    // The flag is copied under the lock and the message is sent after its release.
    uint32_t report = config->report_flag && g_pmon.hid_report;
    pm_lock_release(&g_pmon.lock);
    if (!report) return;
    // The stamp's 18 bits (32-49) reach into the subtype field; the host
    // tells the sample by bit 50.
    uint64_t stamp = pm_telemetry_io.now_us() & 0x3FFFF;
    // Voltage takes bits 16-31 and current bits 0-15, each masked so that it cannot spill into its
    // neighbour: 12000 and 500 give 0x2EE001F4.
    pm_telemetry_io.send(zura_word(3, 4, 0) | (stamp << 32) | (uint64_t(voltage & 0xFFFF) << 16) |
                         uint64_t(current & 0xFFFF));
}

// Properties: 0 "pmon-hid-report", 0x100 + k "peak", 0x110 + k "sustained".
const uint32_t kIds[] = {0, 0x100, 0x101, 0x102, 0x103, 0x110, 0x111, 0x112, 0x113};
const char* const kControllerNames[2] = {"peak", "sustained"};
// Indexed by the low bits of the id, so the order must match the fields array in parameter().
const char* const kParameterNames[4] = {"tau", "target", "kp", "ki"};
constexpr uint32_t kInvalid = 0xFFFFFFFF;

// Bit 4 picks the controller and the low four bits the field: 0x112 is kp of "sustained". 0x104
// and 0x120 name nothing and give null.
uint32_t* parameter(uint32_t id) {
    uint32_t k = id & 0xF, c = (id >> 4) & 0xF;
    if ((id & ~0x1Fu) != 0x100 || k > 3 || c > 1) return nullptr;
    pm_pmon_controller* controller = &g_pmon.controllers[c];
    uint32_t* fields[4] = {&controller->tau, &controller->target, &controller->kp, &controller->ki};
    return fields[k];
}

// The position is passed by reference, so successive calls join their parts. One byte is held back
// for the final zero, hence size must be at least 1; longer text is cut.
void append(char* text, uint32_t size, uint32_t& at, const char* part) {
    for (; *part && at + 1 < size; ++part) text[at++] = *part;
    text[at] = 0;
}

// An unknown id leaves an empty string; 0x111 gives "pmon-sustained-target".
void pmon_name(uint32_t id, char* text, uint32_t size) {
    if (!text || size == 0) return;
    uint32_t at = 0;
    text[0] = 0;
    if (id == 0) return append(text, size, at, "pmon-hid-report");
    if (!parameter(id)) return;
    append(text, size, at, "pmon-");
    append(text, size, at, kControllerNames[(id >> 4) & 1]);
    append(text, size, at, "-");
    append(text, size, at, kParameterNames[id & 3]);
}

uint32_t pmon_get(uint32_t id) {
    // Property 0 exists only with the report flag, matching the id list registered in
    // pm_pmon_init.
    if (id == 0) return g_pmon.config->report_flag ? g_pmon.hid_report : kInvalid;
    uint32_t* field = parameter(id);
    return field ? *field : kInvalid;
}

uint32_t pmon_set(uint32_t id, uint32_t value) {
    pm_lock_take(&g_pmon.lock);
    uint32_t result = kInvalid;
    if (id == 0 && g_pmon.config->report_flag) {
        result = g_pmon.hid_report = value;
    } else if (uint32_t* field = parameter(id)) {
        *field = result = value;
        // Only tau retunes the controller; ki waits for the next tau.
        if ((id & 0xF) == 0) pm_pmon_retune(&g_pmon.controllers[(id >> 4) & 1], g_pmon.t_fixed);
    }
    pm_lock_release(&g_pmon.lock);
    return result;
}

pm_provider g_provider;

}  // namespace

const pm_provider* pm_pmon_provider() { return g_pmon.config ? &g_provider : nullptr; }

pm_pmon_controller* pm_pmon_controller_at(uint32_t index) { return index < 2 ? &g_pmon.controllers[index] : nullptr; }

// Looks at the configuration and not at g_pmon, so the answer does not depend on pm_pmon_init
// having run.
uint32_t pm_pmon_controller_present(unsigned controller) {
    return zura_patch.pmon && pm_config.pmon && controller < 2 ? 1 : 0;
}

uint32_t pm_pmon_report_flag() { return zura_patch.pmon && pm_config.pmon ? pm_config.pmon->report_flag : 0; }

void pm_pmon_init() {
    const pm_pmon_config* config = pm_config.pmon;
    if (!zura_patch.pmon || !config) return;
    pm_lock_init(&g_pmon.lock);
    g_pmon.config = config;
    g_pmon.last_output = 0;
    g_pmon.hid_report = 0;
    uint32_t period = config->period_us;
    // The period falls back to row 0's minimum, then to 1000 us, so it is never 0. 1000 us becomes
    // 1000 x 65536 / 1000000 = 65 in t_fixed.
    if (period == 0) period = pm_row(0) ? pm_row(0)->config->min_period_us : 0;
    if (period == 0) period = 1000;
    g_pmon.t_fixed = pm_pmon_period_fixed(period);
    for (uint32_t k = 0; k < 2; ++k) {
        pm_pmon_controller* c = &g_pmon.controllers[k];
        *c = pm_pmon_controller{};
        c->tau = config->controllers[k].tau;
        c->target = config->controllers[k].target;
        c->kp = config->controllers[k].kp;
        c->ki = config->controllers[k].ki;
        // Must follow the copies above: the divisor and ki_t are computed from tau and ki.
        pm_pmon_retune(c, g_pmon.t_fixed);
    }
    if (config->hist) pm_hist_register(config->hist, "PMON");
    g_pmon.subscriber = pm_telemetry_subscriber{};
    g_pmon.subscriber.mask = config->power_mask | config->voltage_mask | config->current_mask;
    // With equal intervals the plan lets the device's own interrupt drive the row when the monitor
    // is its only subscriber.
    g_pmon.subscriber.sampling_us = period;
    g_pmon.subscriber.reporting_us = period;
    g_pmon.subscriber.callback = pmon_sample;
    // Subscribing waits until the controllers are tuned, since samples may arrive from here on.
    pm_row_subscribe(0, &g_pmon.subscriber);
    // Id 0 stands first in kIds, so skipping one entry drops the report property and leaves 8 ids.
    uint32_t skip = config->report_flag ? 0 : 1;
    g_provider = pm_provider{"PMON",   1,       uint32_t(sizeof(kIds) / sizeof(kIds[0])) - skip, kIds + skip, pmon_name,
                             pmon_get, pmon_set};
    pm_provider_register(&g_provider);
}
