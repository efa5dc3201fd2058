// Telemetry rows: subscribers, recomputation, start and stop, and what
// drives a row's samples (its timer or the device's sample interrupt).
#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

// Keeps the table of telemetry rows and turns each change of subscribers into a new plan and a
// reprogrammed device, with a timer where the device does not drive the row. Subscribe and
// unsubscribe recompute the plan and then run or halt the row, while a power change reuses the
// plan that is there; these paths hold pm_telemetry_lock. Timer, device source and
// pm_telemetry_rows_due meet in row_action, which decides under the same lock whether to sample.
// pm_rows_setup has to come first, because pm_row answers null for a row beyond the count it
// publishes.
constexpr uint32_t kTableFull = 0x80000005;
constexpr uint32_t kEmptyMask = 0x80000001;
constexpr uint32_t kNotRegistered = 0x8000000c;

pm_row_state g_rows[kPmRows];
uint32_t g_row_count;

// Slot positions ordered by ktr code (stable), so that a group's channels
// follow one another.
void order_for_ktr(pm_row_state* row) {
    uint32_t n = row->plan.count;
    for (uint32_t i = 0; i < n; ++i) row->ktr_order[i] = uint8_t(i);
    auto code = [row](uint8_t position) {
        return pm_channel_ktr_code(row->config->channels[row->plan.channels[position]]);
    };
    for (uint32_t i = 1; i < n; ++i) {
        uint8_t p = row->ktr_order[i];
        uint32_t j = i;
        // Codes 0x86d20000, 0x86d00000, 0x86d20000 in slots 0 to 2 give the order 1, 0, 2. The
        // strict comparison keeps equal codes in slot order.
        for (; j > 0 && code(row->ktr_order[j - 1]) > code(p); --j) row->ktr_order[j] = row->ktr_order[j - 1];
        row->ktr_order[j] = p;
    }
}

void tell_device(pm_row_state* row, uint32_t period_us, bool interrupt) {
    pm_row_program program{};
    program.row = row->index;
    program.period_us = period_us;
    program.interrupt = interrupt;
    // The end markers are copied too, so a short list ends in 0xFF; a plan of 16 channels fills
    // the array and has no marker.
    for (uint32_t s = 0; s < kPmRowSlots; ++s) program.channels[s] = row->plan.channels[s];
    pm_perf_op(row->config->driver, PM_OP_PROGRAM, reinterpret_cast<uint64_t>(&program), nullptr);
}

void halt_row(pm_row_state* row) {
    // Timer and flag go before the device: an action already queued finds running false once it
    // has the lock and takes no sample.
    ZIV_timer_cancel(&row->timer.timer);
    row->running = false;
    tell_device(row, 0, false);
}

void run_row(pm_row_state* row) {
    halt_row(row);
    // The time of the last sample belongs to the run before, so the first sample of this one must
    // not report an interval.
    row->first = true;
    row->running = true;
    tell_device(row, row->plan.sample_us, row->plan.device_driven);
    // A device-driven row gets no timer; the interrupt flag in its program takes that place, so a
    // sample is not taken twice.
    if (!row->plan.device_driven) ZIV_timer_call_every(&row->timer.timer, row->plan.period_us);
}

void recompute(pm_row_state* row) {
    row->plan =
        pm_row_compute(row->subscribers, row->subscriber_count, row->config->channel_count, row->config->min_period_us);
    // ktr_order holds positions in plan.channels and is stale as soon as the plan changes.
    order_for_ktr(row);
    row->active = row->subscriber_count > 0;
}

uint32_t row_action(void* context) {
    pm_row_state* row = static_cast<pm_row_state*>(context);
    pm_lock_take(&pm_telemetry_lock);
    // active means the row has subscribers, running that it is started. A halted row can still
    // have an event queued, so both are tested here under the lock.
    if (row->active && row->running) pm_row_sample(row);
    pm_lock_release(&pm_telemetry_lock);
    return 0;
}

uint64_t power_channels(const pm_telemetry_row_config& config) {
    uint64_t mask = 0;
    // The bound of 64 keeps the shift inside the mask's width. Power kinds at channels 3 and 5
    // give 0x28.
    for (uint32_t c = 0; c < config.channel_count && c < 64; ++c) {
        if (pm_kind_carries_power(config.channels[c].kind)) mask |= uint64_t(1) << c;
    }
    return mask;
}

}  // namespace

pm_feature_lock pm_telemetry_lock;

pm_row_state* pm_row(uint32_t row) { return row < g_row_count ? &g_rows[row] : nullptr; }

void pm_rows_setup(const pm_telemetry_config* config, _ziv_workloop* workloop) {
    // The count stays 0 while the rows are built and is set at the end, so pm_row hands out no
    // half-built row.
    g_row_count = 0;
    if (!config) return;
    uint32_t rows = config->row_count < kPmRows ? config->row_count : kPmRows;
    for (uint32_t r = 0; r < rows; ++r) {
        pm_row_state* row = &g_rows[r];
        *row = pm_row_state{};
        row->index = r;
        row->config = &config->rows[r];
        row->power_mask = power_channels(config->rows[r]);
        // Zeroed slots would name channel 0, so an unplanned row is filled with end markers.
        for (uint32_t s = 0; s < kPmRowSlots; ++s) row->plan.channels[s] = kPmSlotEnd;
        ZIV_eventsource_timer_init(&row->timer, row_action, row);
        ZIV_eventsource_init(&row->device_source, row_action, row);
        if (workloop) {
            ZIV_workloop_add(workloop, &row->timer.source);
            ZIV_workloop_add(workloop, &row->device_source);
        }
        zura_map_device(row->config->driver);
        pm_perf_op(row->config->driver, PM_OP_INIT, 0, nullptr);
    }
    g_row_count = rows;
}

uint32_t pm_row_subscribe(uint32_t r, pm_telemetry_subscriber* subscriber) {
    pm_row_state* row = pm_row(r);
    if (!row || !subscriber) return kNotRegistered;
    // The mask is trimmed to the row first: bit 6 alone on a six-channel row leaves 0 and is
    // refused before the table is touched.
    if (pm_row_trim(subscriber->mask, row->config->channel_count) == 0) return kEmptyMask;
    pm_lock_take(&pm_telemetry_lock);
    uint32_t status = kTableFull;
    bool known = false;
    for (uint32_t i = 0; i < row->subscriber_count; ++i) known |= row->subscribers[i] == subscriber;
    // A known subscriber passes even when the table is full, since it takes no new entry. The
    // table keeps the pointer, so the record must live until it is unsubscribed.
    if (known || row->subscriber_count < kPmRowSubscribers) {
        if (!known) row->subscribers[row->subscriber_count++] = subscriber;  // a known one changed its record
        recompute(row);
        run_row(row);
        status = 0;
    }
    pm_lock_release(&pm_telemetry_lock);
    return status;
}

uint32_t pm_row_unsubscribe(uint32_t r, pm_telemetry_subscriber* subscriber) {
    pm_row_state* row = pm_row(r);
    if (!row) return kNotRegistered;
    pm_lock_take(&pm_telemetry_lock);
    uint32_t status = kNotRegistered;
    for (uint32_t i = 0; i < row->subscriber_count; ++i) {
        if (row->subscribers[i] != subscriber) continue;
        // Closes the gap and keeps the order: a, b, c without b becomes a, c, and the freed last
        // entry is cleared.
        for (uint32_t j = i + 1; j < row->subscriber_count; ++j) row->subscribers[j - 1] = row->subscribers[j];
        row->subscribers[--row->subscriber_count] = nullptr;
        recompute(row);
        if (row->active) {
            run_row(row);
        } else {
            halt_row(row);
        }
        status = 0;
        break;
    }
    pm_lock_release(&pm_telemetry_lock);
    return status;
}

void pm_rows_power(bool running) {
    pm_lock_take(&pm_telemetry_lock);
    for (uint32_t r = 0; r < g_row_count; ++r) {
        pm_row_state* row = &g_rows[r];
        // Rows without subscribers stay stopped when power returns.
        if (!row->active) continue;
        if (running) {
            run_row(row);
        } else {
            halt_row(row);
        }
    }
    pm_lock_release(&pm_telemetry_lock);
}

// Interrupt context: only marks the device-driven rows' sources pending.
void pm_telemetry_device_event(uint32_t status) {
    for (uint32_t r = 0; r < g_row_count; ++r) {
        pm_row_state* row = &g_rows[r];
        // Status 0x2 signals row 1 alone. The flags are read without the lock here; row_action
        // tests active and running again under it.
        if ((status >> r) & 1 && row->running && row->plan.device_driven) ZIV_eventsource_signal(&row->device_source);
    }
}

// Thread context, on "pmu_telemetry_work": the rows sample at once.
void pm_telemetry_rows_due(uint32_t status) {
    for (uint32_t r = 0; r < g_row_count; ++r) {
        // A status bit gives a timer-driven row no extra sample.
        if ((status >> r) & 1 && g_rows[r].plan.device_driven) row_action(&g_rows[r]);
    }
}
