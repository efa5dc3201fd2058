// The battery/power stream: a subscriber of row 1 that the host turns on
// with message type 6; every sample lands at pm_buffer 0xA000.
#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

constexpr uint32_t kSampleOffset = 0xA000;
// The two answers differ only in bit 32, the same bit that asks for the stream in the request.
constexpr uint64_t kEnabledAnswer = 0x61000100000000ull;
constexpr uint64_t kDisabledAnswer = 0x61000000000000ull;

struct battery_state {
    const pm_battery_config* config;
    bool ready;
    bool enabled;
    uint32_t sequence;
    pm_telemetry_subscriber subscriber;
};
battery_state g_battery;

// Channels of 64 and above have no bit in the mask; they read 0, which also avoids a shift by 64
// or more.
int64_t value_of(const pm_telemetry_subscriber* s, uint8_t channel) {
    return channel < 64 ? pm_subscriber_first(s, uint64_t(1) << channel) : 0;
}

void battery_sample(pm_telemetry_subscriber* s, uint32_t interval_us) {
    const pm_battery_config* config = g_battery.config;
    uint32_t sample[6];
    for (uint32_t i = 0; i < 3; ++i) sample[i] = uint32_t(value_of(s, config->values[i]));
    for (uint32_t i = 0; i < 2; ++i) sample[3 + i] = uint32_t(value_of(s, config->raw[i]));
    sample[5] = ++g_battery.sequence;
    // The first value is signed with 16 fraction bits: 0x18000 is 1.5 and gives 1500 mW. Zero and
    // negative values count as 0. Microseconds times milliwatts make the energy nanojoules.
    int64_t watts_fixed = int32_t(sample[0]);
    uint64_t power_mw = watts_fixed > 0 ? uint64_t(watts_fixed) * 1000 / 65536 : 0;
    pm_telemetry_io.ehub_account(0, 0, 1, pm_telemetry_io.now_ticks(), uint64_t(interval_us) * power_mw,
                                 uint32_t(power_mw), 0, 0, 0);
    // The sample is in the buffer before the message announces its sequence number, so the host
    // finds it there.
    pm_telemetry_io.buffer_write(kSampleOffset, sample, sizeof(sample));
    pm_telemetry_io.ktr(0x86fd0000, power_mw, sample[1], sample[2], sample[5]);
    pm_telemetry_io.send(zura_word(6, 2, sample[5]));
}

uint64_t channel_mask(const pm_battery_config* config) {
    uint64_t mask = 0;
    for (uint8_t c : config->values) {
        if (c < 64) mask |= uint64_t(1) << c;
    }
    for (uint8_t c : config->raw) {
        if (c < 64) mask |= uint64_t(1) << c;
    }
    return mask;
}

}  // namespace

void pm_battery_init() {
    g_battery = battery_state{};
    const pm_battery_config* config = pm_config.battery;
    // Leaving here keeps ready false, and the host message handler then declines every request.
    if (!zura_patch.pbat || !config || !pm_row(1)) return;
    g_battery.config = config;
    g_battery.subscriber.mask = channel_mask(config);
    g_battery.subscriber.callback = battery_sample;
    g_battery.ready = true;
}

bool pm_battery_host_message(uint64_t word, uint64_t* answer) {
    if (!g_battery.ready || zura_subtype(word) != 0 || !answer) return false;
    pm_lock_take(&pm_telemetry_lock);
    bool enable = (word >> 32) & 1;
    // There is a single subscriber object, so it leaves the row before its intervals change.
    // Enabling twice therefore replaces the period instead of subscribing again, and a failed
    // subscription is answered as disabled.
    if (g_battery.enabled) pm_row_unsubscribe(1, &g_battery.subscriber);
    g_battery.enabled = false;
    if (enable) {
        uint32_t period = pm_host_interval(1, uint32_t(word));
        g_battery.subscriber.sampling_us = period;
        g_battery.subscriber.reporting_us = period;
        g_battery.enabled = pm_row_subscribe(1, &g_battery.subscriber) == 0;
    }
    *answer = g_battery.enabled ? kEnabledAnswer : kDisabledAnswer;
    pm_lock_release(&pm_telemetry_lock);
    return true;
}
