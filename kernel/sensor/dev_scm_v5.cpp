// The sensor-controller block interrupt ("dev_scm_v5"). Interrupt context
// only: it touches registers, captured pointers and callbacks, never the
// instance lock.
//
// Contract: every block interrupt freezes the block behind the interrupt
// gate, stops a flagged error channel, captures the pointers of every
// channel still running, acknowledges them, tells the parent, and calls the
// instance's error callback (kind 3 with status 0 when no channel is
// flagged, kind 4 with 0x8000000A and the flagged channel's ring otherwise)
// before the data callbacks of the acknowledged channels; then the global
// control is restored and threshold events (the first of each channel's two
// status bits) disarm their channel's threshold interrupt and call its
// threshold callback. The sequence does not depend on what the
// acknowledgement bits read back: hardware need not show them. While the block is an
// error source, a flagged error takes the error path instead: the block
// is disabled and its line masked, and the error callback is offered every
// channel with the same kinds until one call consumes it; when none does
// the core stops ("SCMErr:0x%llx,%u").
#include "sensor/scm_internal.h"
#include "sensor/scm_regs.h"
#include "ziv/interrupts.h"

namespace scm {
namespace {

constexpr uint32_t kNoChannel = 0xFFFFFFFFu;
constexpr uint64_t kNoBuffer = 0;

void call_channel(_ziv_scm_channel* record, uint32_t kind, uint32_t channel) {
    if (record->callbacks[kind] != nullptr) record->callbacks[kind](record->contexts[kind], channel);
}

uint32_t call_error(_ziv_scm* instance, uint32_t kind, ziv_status_t status, uint32_t channel, uint64_t buffer) {
    if (instance->error_callback == nullptr) return 0;
    return instance->error_callback(instance->error_context, kind, status, channel, buffer);
}

// The flagged error channel, kNoChannel, or kForeignChannel for a number
// the instance does not have.
constexpr uint32_t kForeignChannel = 0xFFFFFFFEu;

uint32_t flagged_channel(_ziv_scm* instance) {
    uint32_t value = read32(instance, kErrorChannel);
    if (!(value & kErrorValid)) return kNoChannel;
    uint32_t channel = value & kErrorChannelMask;
    return channel_of(instance, channel) != nullptr ? channel : kForeignChannel;
}

// The kind and status the error callback receives for a channel.
struct error_report {
    uint32_t kind;
    ziv_status_t status;
    uint64_t buffer;
};

error_report report_for(const _ziv_scm_channel* record, bool flagged) {
    if (!flagged) return error_report{ZIV_SCM_EVENT_NONE_FLAGGED, ZIV_ST_OK, kNoBuffer};
    return error_report{ZIV_SCM_EVENT_CHANNEL_FLAGGED, ZIV_ST_DEVICE_FAULT, record->ring};
}

// ---- threshold events ----

void serve_thresholds(_ziv_scm* instance) {
    uint32_t status = read32(instance, kChannelStatus);
    for (uint32_t c = 0; c < instance->channel_count; ++c) {
        _ziv_scm_channel* record = channel_of(instance, c);
        if (record == nullptr || !(status & threshold_bit(c))) continue;
        uint32_t control = channel_read(instance, c, kChControl);
        if (!(control & kThresholdInterrupt)) continue;
        channel_write(instance, c, kChControl, control & ~kThresholdInterrupt);
        record->state = (record->state | ZIV_SCM_CH_THRESHOLD_PENDING) & ~ZIV_SCM_CH_ARMED;
        call_channel(record, ZIV_SCM_KIND_THRESHOLD, c);
    }
}

// ---- block events ----

void pulse_parent(_ziv_scm* instance) {
    uint32_t control = read32(instance, kControl);
    uint32_t toggled = control ^ (kGateA | kGateB);
    write32(instance, kControl, toggled);
    parent_control(instance, ZIV_SCM_PARENT_PULSE, toggled, nullptr);
    write32(instance, kControl, control);
}

// Captures every channel still running and answers their acknowledgement bits.
uint32_t capture_running(_ziv_scm* instance) {
    uint32_t acks = 0;
    for (uint32_t c = 0; c < instance->channel_count; ++c) {
        _ziv_scm_channel* record = channel_of(instance, c);
        if (record == nullptr || (channel_read(instance, c, kChControl) & kStopped)) continue;
        capture_positions(instance, c, record);
        acks |= 1u << (kAckShift + c);
    }
    return acks;
}

void block_event(_ziv_scm* instance) {
    uint32_t global = read32(instance, kControl);
    write32(instance, kInterruptControl, read32(instance, kInterruptControl) | kInterruptGate);
    wait_for(instance, kInterruptControl, kInterruptGate, kInterruptGate);
    write32(instance, kControl, global & ~kEnable);
    uint32_t flagged = flagged_channel(instance);
    if (flagged != kNoChannel) stop_channel(instance, flagged);
    uint32_t acks = capture_running(instance);
    write32(instance, kInterruptControl, kInterruptGate | acks);
    pulse_parent(instance);
    write32(instance, kInterruptControl, 0);

    _ziv_scm_channel* flagged_record = flagged != kNoChannel ? channel_of(instance, flagged) : nullptr;
    error_report report = report_for(flagged_record, flagged_record != nullptr);
    call_error(instance, report.kind, report.status, flagged_record ? flagged : 0, report.buffer);
    for (uint32_t c = 0; c < instance->channel_count; ++c) {
        bool acknowledged = acks & (1u << (kAckShift + c));
        if (acknowledged || c == flagged) call_channel(channel_of(instance, c), ZIV_SCM_KIND_DATA, c);
    }
    write32(instance, kControl, global);
}

// ---- the error path ----

void error_path(_ziv_scm* instance, uint32_t flagged) {
    uint32_t global = read32(instance, kControl);
    write32(instance, kControl, global & ~kEnable);
    ZIV_interrupt_disable(instance->interrupt);
    uint32_t status_bits = read32(instance, kChannelStatus);
    error_report last = {ZIV_SCM_EVENT_NONE_FLAGGED, ZIV_ST_OK, kNoBuffer};
    uint32_t last_channel = flagged;
    for (uint32_t c = 0; c < instance->channel_count; ++c) {
        _ziv_scm_channel* record = channel_of(instance, c);
        if (record == nullptr) continue;
        capture_positions(instance, c, record);
        bool in_error = (status_bits & error_bit(c)) != 0;
        error_report report = report_for(record, in_error);
        if (call_error(instance, report.kind, report.status, c, report.buffer)) {
            // The block's other channels keep running once the error is dealt with.
            write32(instance, kControl, global);
            return;
        }
        if (in_error) {
            last = report;
            last_channel = c;
        }
    }
    ZIV_abort("SCMErr:0x%llx,%u", static_cast<unsigned long long>(last.status), last_channel);
}

}  // namespace

void block_interrupt(void* context) {
    auto* instance = static_cast<_ziv_scm*>(context);
    serve_sequences(instance);
    uint32_t flagged = flagged_channel(instance);
    if (flagged == kForeignChannel) {
        // Nothing the driver has can clear it: without the mask the flag
        // would bring the core back here for ever.
        ZIV_interrupt_disable(instance->interrupt);
        return;
    }
    if (instance->error_source && flagged != kNoChannel) {
        error_path(instance, flagged);
        return;
    }
    block_event(instance);
    serve_thresholds(instance);
}

}  // namespace scm
