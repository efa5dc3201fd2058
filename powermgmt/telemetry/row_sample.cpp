// One sample of a row: the readings converted by kind, grouped by ktr code
// into ktr records and EHUB accounting, and handed to the subscribers.
#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

// Gathers neighbouring channels with the same ktr code, which end up in one ktr record. The codes
// keep kinds 6-10 apart from 11-13, so a kind 9 current meets a kind 8 voltage and a kind 12
// current a kind 11 one.
struct group {
    uint32_t code;
    bool has_power;  // a channel of the row's power mask
    bool has_voltage;
    uint8_t power_kind;
    uint8_t voltage_kind;
    uint8_t node, instance, sub_index;
    int64_t power, voltage, current, energy;
    int64_t current_raw;   // the current channel's value, for power by voltage
    uint8_t current_kind;  // 9 or 12 when the power comes from a current
};

int64_t current_power(const pm_telemetry_config* config, const group& g) {
    uint32_t rail = g.sub_index;
    if (g.current_kind == 9) {
        // Without a voltage channel the rail's last refreshed voltage is used; a rail of 12 or
        // more reads as 0 and so gives no power.
        int64_t mv = g.has_voltage ? g.voltage : pm_rail_mv(rail);
        return g.current_raw * mv / 1000;
    }
    // Here the voltage is in microvolts: 2000 mA x 900000 / 1000000 = 1800 mW. The nominal voltage
    // below is in millivolts and divides by 1000.
    if (g.has_voltage) return g.current_raw * g.voltage / 1000000;
    uint32_t nominal = config && rail < 12 ? config->nominal_mv[rail] : 0;
    return g.current_raw * nominal / 1000;
}

void close_group(const pm_row_state* row, group& g, uint32_t interval_us, uint32_t n, uint64_t now) {
    const pm_telemetry_config* config = pm_config.telemetry;
    // Computed only now because the group's voltage may arrive after its current. The result
    // replaces any power already stored.
    if (g.current_kind) g.power = current_power(config, g);
    pm_telemetry_io.ktr(g.code, uint64_t(g.power), uint64_t(g.voltage), uint64_t(g.current), uint64_t(g.energy));
    if (g.has_voltage) pm_block_channel(g.voltage_kind, g.sub_index, g.voltage);
    // Groups outside the row's power mask end with their ktr record and voltage; they are not
    // accounted.
    if (!g.has_power) return;
    pm_block_channel(g.power_kind, g.sub_index, g.power);
    uint64_t power = g.power > 0 ? uint64_t(g.power) : 0;
    if (g.node == kPmNoEhubNode) return;
    // mW x us is nJ, and dividing by 8 and then 125 makes it uJ: 10000 us at 6000 mW gives 60000.
    uint64_t energy = ((uint64_t(interval_us) * power) >> 3) / 125;
    pm_telemetry_io.ehub_account(g.node, g.instance, n, pm_telemetry_io.now_ticks(), energy, uint32_t(power),
                                 uint32_t(g.voltage), 0, 0);
    (void)row;
}

void add_to_group(const pm_row_state* row, group& g, uint8_t channel, int64_t value) {
    const pm_channel_record& record = row->config->channels[channel];
    // The row's mask, not the kind, decides whether a channel counts as power.
    bool power = (row->power_mask >> channel) & 1;
    if (pm_kind_is_voltage(record.kind)) {
        g.voltage = value;
        g.has_voltage = true;
        g.voltage_kind = record.kind;
    } else if (record.kind == 9 || record.kind == 12) {
        g.current = value;
        g.current_raw = value;
        g.current_kind = record.kind;
    } else if (record.kind == 10 || record.kind == 13) {
        // Goes into the ktr record only; close_group derives the accounted energy from power and
        // interval.
        g.energy = value;
    } else if (power) {
        g.power = value;
    }
    if (power) {
        g.has_power = true;
        g.power_kind = record.kind;
        g.node = record.ehub_node;
        g.instance = record.ehub_instance;
    }
}

// Relies on ktr_order placing channels of equal code next to each other; a code that came back
// later would produce a second record.
void write_groups(const pm_row_state* row, const int64_t* values, uint32_t interval_us, uint32_t n, uint64_t now) {
    group g{};
    bool open = false;
    for (uint32_t i = 0; i < row->plan.count; ++i) {
        // A position is a slot of the plan and indexes both channels and values.
        uint8_t position = row->ktr_order[i];
        uint8_t channel = row->plan.channels[position];
        const pm_channel_record& record = row->config->channels[channel];
        uint32_t code = pm_channel_ktr_code(record);
        if (open && code != g.code) close_group(row, g, interval_us, n, now);
        if (!open || code != g.code) {
            g = group{};
            g.code = code;
            g.sub_index = record.sub_index;
            g.node = kPmNoEhubNode;
            open = true;
        }
        add_to_group(row, g, channel, values[position]);
    }
    // No further channel closes the last group; an empty plan has none open.
    if (open) close_group(row, g, interval_us, n, now);
}

void fill_subscribers(pm_row_state* row, const int64_t* values) {
    // Counts are cleared for every subscriber first, so one with no matching channel sees an empty
    // sample and not the previous one.
    for (uint32_t k = 0; k < row->subscriber_count; ++k) row->subscribers[k]->count = 0;
    for (uint32_t s = 0; s < row->plan.count; ++s) {
        uint8_t channel = row->plan.channels[s];
        for (uint32_t k = 0; k < row->subscriber_count; ++k) {
            pm_telemetry_subscriber* sub = row->subscribers[k];
            if (!((sub->mask >> channel) & 1) || sub->count >= kPmRowSlots) continue;
            sub->channels[sub->count] = channel;
            sub->values[sub->count++] = values[s];
        }
    }
}

}  // namespace

// The plan lists channels in ascending order, so this is the lowest delivered channel of the mask.
// A 0 may also mean that none matched.
int64_t pm_subscriber_first(const pm_telemetry_subscriber* s, uint64_t mask) {
    for (uint32_t i = 0; i < s->count; ++i) {
        if ((mask >> s->channels[i]) & 1) return s->values[i];
    }
    return 0;
}

void pm_row_sample(pm_row_state* row) {
    uint64_t out[1 + kPmRowSlots] = {};
    _ziv_device* device = row->config->driver;
    if (!device) return;
    // This return and the next leave last_us alone, so the following interval covers the gap:
    // samples at 1000 and 3000 us around an empty read at 2000 give 2000.
    if (pm_perf_op(device, PM_OP_DERIVED, row->index, out) != 0) return;  // a failed read is no sample
    uint32_t n = uint32_t(out[0]);
    if (n == 0) return;  // nothing accumulated: never divide by it
    uint64_t now = pm_telemetry_io.now_us();
    // The first reading has no earlier time to measure from, so it only sets the start and is
    // dropped. Row 0 still reads the rails, so the next sample has voltages for its currents.
    if (row->first) {
        row->first = false;
        row->last_us = now;
        if (row->index == 0) pm_rails_refresh(pm_config.telemetry);
        return;
    }
    uint64_t elapsed = now - row->last_us;
    // Saturates instead of wrapping, so a very long gap does not look short.
    uint32_t interval = elapsed > UINT32_MAX ? UINT32_MAX : uint32_t(elapsed);
    row->last_us = now;
    int64_t values[kPmRowSlots] = {};
    for (uint32_t s = 0; s < row->plan.count; ++s) {
        const pm_channel_record& record = row->config->channels[row->plan.channels[s]];
        values[s] = pm_channel_value(record, int64_t(out[1 + s]), n);
    }
    // Both steps read the plan, so they come before the callbacks, which may alter the
    // subscribers.
    write_groups(row, values, interval, n, now);
    fill_subscribers(row, values);
    // A callback may change the row's subscribers: call the ones of this sample.
    pm_telemetry_subscriber* called[kPmRowSubscribers];
    uint32_t calls = row->subscriber_count;
    for (uint32_t k = 0; k < calls; ++k) called[k] = row->subscribers[k];
    for (uint32_t k = 0; k < calls; ++k) {
        if (called[k]->callback) called[k]->callback(called[k], interval);
    }
    // Refreshed after use: this sample's currents were multiplied by the voltages read after the
    // previous one.
    if (row->index == 0) pm_rails_refresh(pm_config.telemetry);
    // Last, so that the block carries the channel values and monitor words written above.
    pm_block_sample(interval, now);
}
