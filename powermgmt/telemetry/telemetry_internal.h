// What the telemetry files share: the services they reach the rest of the
// firmware through, the row state, subscribers and the sample path.
#pragma once
#include <stdint.h>

#include "powermgmt/core/zura.h"
#include "powermgmt/telemetry/telemetry_config.h"
#include "ziv/workloop.h"

// The services the telemetry uses; tests replace single entries.
struct pm_telemetry_port {
    void (*send)(uint64_t word);
    void (*ktr)(uint32_t code, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
    uint32_t (*ehub_account)(uint32_t node, uint32_t instance, uint64_t count, uint64_t now, uint64_t energy,
                             uint32_t power_mw, uint32_t v0, uint32_t v1, uint32_t v2);
    bool (*buffer_read)(uint32_t offset, void* out, uint32_t bytes);
    bool (*buffer_write)(uint32_t offset, const void* data, uint32_t bytes);
    bool (*aux_write)(const void* data, uint32_t bytes);
    uint64_t (*now_us)();     // row intervals
    uint64_t (*now_ticks)();  // what the EHUB stores: timebase ticks
};
extern pm_telemetry_port pm_telemetry_io;
void pm_telemetry_io_reset();  // back to the firmware's own services

constexpr uint32_t kPmRows = 2;
constexpr uint32_t kPmRowSlots = 16;
constexpr uint32_t kPmRowSubscribers = 4;
constexpr uint8_t kPmSlotEnd = 0xFF;
constexpr uint32_t kPmMaxIntervalUs = 10000000;  // host intervals above this are clamped

struct pm_telemetry_subscriber;
typedef void (*pm_subscriber_callback_t)(pm_telemetry_subscriber* subscriber, uint32_t interval_us);

// A subscriber's buffer holds the sample's values of its channels in row
// order; the callback runs once per sample after the row's last channel.
struct pm_telemetry_subscriber {
    uint64_t mask;
    uint32_t sampling_us;
    uint32_t reporting_us;
    pm_subscriber_callback_t callback;
    uint32_t count;
    uint8_t channels[kPmRowSlots];
    int64_t values[kPmRowSlots];
};

// What the subscribers ask of a row (no side effects).
struct pm_row_plan {
    uint64_t mask;
    uint8_t channels[kPmRowSlots];  // kPmSlotEnd ends the list
    uint32_t count;
    uint32_t period_us;  // how often the row is read
    uint32_t sample_us;  // the device's sample period (interval A)
    bool device_driven;
};
pm_row_plan pm_row_compute(pm_telemetry_subscriber* const* subscribers, uint32_t count, uint32_t channel_count,
                           uint32_t min_period_us);
uint64_t pm_row_trim(uint64_t mask, uint32_t channel_count);

struct pm_row_state {
    uint32_t index;
    const pm_telemetry_row_config* config;
    pm_telemetry_subscriber* subscribers[kPmRowSubscribers];
    uint32_t subscriber_count;
    pm_row_plan plan;
    uint8_t ktr_order[kPmRowSlots];  // slot positions grouped by ktr code
    uint64_t power_mask;
    bool active;
    bool running;
    bool first;
    uint64_t last_us;
    _ziv_eventsource_timer timer;
    _ziv_eventsource device_source;
};
pm_row_state* pm_row(uint32_t row);  // null for a row the chip does not have

uint32_t pm_row_subscribe(uint32_t row, pm_telemetry_subscriber* subscriber);
uint32_t pm_row_unsubscribe(uint32_t row, pm_telemetry_subscriber* subscriber);
void pm_rows_setup(const pm_telemetry_config* config, _ziv_workloop* workloop);
void pm_rows_power(bool running);  // stop or restart every row with subscribers
// The telemetry's power-state callback.
void pm_telemetry_power(void* context, uint32_t old_state, uint32_t new_state);

// Channel conversions by kind.
int64_t pm_channel_value(const pm_channel_record& channel, int64_t reading, uint32_t n);
uint32_t pm_channel_ktr_code(const pm_channel_record& channel);
bool pm_kind_carries_power(uint8_t kind);
bool pm_kind_is_voltage(uint8_t kind);

// Rails: millivolts after the last refresh.
void pm_rails_refresh(const pm_telemetry_config* config);
uint32_t pm_rail_mv(uint32_t rail);
uint32_t pm_rail_code_mv(uint32_t base_mv, uint8_t code);

// One sample of a row (the row's action runs it on "pmu_telemetry_work").
void pm_row_sample(pm_row_state* row);
// The subscriber's value of the first channel of `mask` in this sample, 0 if none.
int64_t pm_subscriber_first(const pm_telemetry_subscriber* s, uint64_t mask);

// The row driver: reads of the device's byte registers, operations 9 and 10.
uint32_t pm_pmu_op(pm_perf_driver* driver, uint32_t op, uint64_t argument, uint64_t* out);
extern const ziv_method_t pm_pmu_methods[1];
uint32_t pm_pmu_read(_ziv_device* device, uint16_t address, void* out, uint32_t bytes);
void pm_pmu_write(_ziv_device* device, uint16_t address, uint8_t value);
// Reads and acknowledges the device's interrupt status (bit r: row r).
uint32_t pm_pmu_irq_status(_ziv_device* device);
// The device's interrupt: its event source on the work loop, and its line
// on `intc` (null: the kernel's controller), enabled once attached.
void pm_pmu_interrupt_setup(_ziv_device* driver, _ziv_workloop* workloop);
uint32_t pm_pmu_attach_line(_ziv_device* intc, uint32_t identifier);
// The device-driven rows whose status bits are set sample now (thread context).
void pm_telemetry_rows_due(uint32_t status);

// The telemetry block (TGPH 3 or 4): slots by kind and sub-index.
void pm_block_channel(uint8_t kind, uint8_t sub_index, int64_t value);
void pm_block_pmon(uint32_t power_mw, const int64_t values[6]);
void pm_block_sample(uint32_t interval_us, uint64_t now_us);
const uint8_t* pm_block_bytes();  // null without a block

extern pm_feature_lock pm_telemetry_lock;

// The power monitor's controllers (16.16 arithmetic).
struct pm_pmon_controller {
    uint32_t tau, target, kp, ki;
    int64_t divisor;  // 1 + tau / T
    int64_t ki_t;     // ki x T
    int64_t accumulator;
    int64_t filtered;    // W
    int64_t integrator;  // 0 to 2^32
    int64_t error;
    uint32_t output;
};
uint32_t pm_pmon_period_fixed(uint32_t period_us);  // T: the period in seconds as 16.16, at least 1
void pm_pmon_retune(pm_pmon_controller* c, uint32_t t_fixed);
void pm_pmon_step(pm_pmon_controller* c, int64_t power_mw);
pm_pmon_controller* pm_pmon_controller_at(uint32_t index);
struct pm_provider;
const pm_provider* pm_pmon_provider();  // "PMON", once the monitor runs

// An interval the host gave (microseconds): 0 or below the row's minimum
// becomes the minimum, above kPmMaxIntervalUs the maximum.
uint32_t pm_host_interval(uint32_t row, uint32_t us);
// Channel names and ktr codes into pm_buffer (0x6000, 0x6540).
void pm_channel_names_publish(const pm_telemetry_config* config);
bool pm_telemetry_ready();
