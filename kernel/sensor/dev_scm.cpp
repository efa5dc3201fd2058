// Sensor-controller channels ("dev_scm"): ring set-up, run and stop, read
// positions, the control operation and the method table of the kind.
//
// Contract: channel methods answer 0, 0x80000001 for a channel number the
// instance does not have or a value out of range, 0x80000002 for a ring
// address that is not word aligned, 0x80000007 for a channel without a
// ring. Stopping waits for the channel to report stopped within the stop
// time-out; a channel that does not stops the core ("SCMto:%u"). Methods
// take the instance's sleeping lock when called by a thread; bytes waiting
// and consume may also run in the data and threshold callbacks (interrupt).
// The ring read position is kept in words; the hardware sees it as a
// physical address (the read pointer), or, once the block interrupt has
// captured the positions, the captured read pointer takes it instead.
#include <string.h>

#include "dev/dev_window.h"
#include "sensor/scm_internal.h"
#include "sensor/scm_regs.h"
#include "time/timebase.h"
#include "ziv/interrupts.h"

namespace scm {
namespace {

constexpr ziv_status_t kMapErrorBits = 0x90000000u;
constexpr ziv_status_t kWrapReported = 0x10000001u;   // the push found the channel in wrap mode
constexpr uint64_t kDefaultStopTimeoutTicks = 24000;  // 1 ms at 24 MHz
constexpr uint64_t kWordBytes = 4;
constexpr uint32_t kCallbackKinds = 3;

uint32_t element_words(const _ziv_scm_channel* record) { return record->element_words ? record->element_words : 1; }
bool configured(const _ziv_scm_channel* record) { return (record->state & ZIV_SCM_CH_CONFIGURED) != 0; }
bool captured(const _ziv_scm_channel* record) { return (record->state & ZIV_SCM_CH_CAPTURED) != 0; }
uint64_t ring_end(uint64_t ring, uint32_t size_words) { return ring + kWordBytes * size_words; }

// A channel's control register changed under `update`.
template <typename Update>
void change_control(_ziv_scm* instance, uint32_t channel, Update update) {
    uint32_t value = channel_read(instance, channel, kChControl);
    channel_write(instance, channel, kChControl, update(value));
}

// ---- read positions ----

// The physical address of the ring's read position.
ziv_status_t read_position(const _ziv_scm_channel* record, uint64_t* out) {
    if (record->read_index >= record->size_words) return ZIV_ST_INVALID_PARAMETER;
    *out = record->ring + kWordBytes * record->read_index;
    return ZIV_ST_OK;
}

// Interrupts are masked so the block interrupt cannot capture the positions
// between the check and the write.
ziv_status_t push_read_pointer(_ziv_scm* instance, uint32_t channel, _ziv_scm_channel* record) {
    uint64_t address = 0;
    ziv_status_t st = read_position(record, &address);
    ZIV_ASSERT(st == ZIV_ST_OK);
    ziv_status_t result = ZIV_ST_OK;
    uint32_t state = ZIV_disable_interrupts();
    uint32_t control = channel_read(instance, channel, kChControl);
    if (control & kWrap) {
        channel_write(instance, channel, kChControl, control & ~kBusy);
        result = kWrapReported;
    }
    if (captured(record)) record->captured_read = address;
    else write_pair(instance, channel_offset(channel, kChReadLow), address);
    ZIV_restore_interrupts(state);
    return result;
}

ziv_status_t reset_pointers(_ziv_scm* instance, uint32_t channel, _ziv_scm_channel* record) {
    change_state(record, 0, ZIV_SCM_CH_CAPTURED);
    record->captured_write = record->captured_read = 0;
    channel_write(instance, channel, kChHardwareSize, record->size_words);
    record->read_index = record->size_words - 1;
    ziv_status_t st = push_read_pointer(instance, channel, record);
    if (ZIV_ST_IS_ERROR(st)) return st;
    channel_write(instance, channel, kChPointerUpdate, record->extra_word | kUpdatePending);
    return wait_for(instance, channel_offset(channel, kChPointerUpdate), kUpdatePending, 0) ? ZIV_ST_OK
                                                                                            : ZIV_ST_TIMEOUT;
}

// Words between the read and the write pointer. A hardware pointer outside
// the ring would give a count of words that are not there.
ziv_status_t filled_words(_ziv_scm* instance, uint32_t channel, const _ziv_scm_channel* record, uint32_t* out) {
    uint64_t write =
        captured(record) ? record->captured_write : read_pair(instance, channel_offset(channel, kChWriteLow));
    uint64_t read = captured(record) ? record->captured_read : read_pair(instance, channel_offset(channel, kChReadLow));
    uint64_t end = ring_end(record->ring, record->size_words);
    bool inside = write >= record->ring && write < end && read >= record->ring && read < end;
    if (!inside || (write | read) % kWordBytes != 0) return ZIV_ST_DEVICE_FAULT;
    uint64_t size = record->size_words;
    uint64_t filled = ((write - record->ring) / kWordBytes + size - (read - record->ring) / kWordBytes) % size;
    if (filled == 0 && (channel_read(instance, channel, kChControl) & kFull)) filled = size;
    *out = static_cast<uint32_t>(filled);
    return ZIV_ST_OK;
}

// ---- run and stop ----

// Off waits for the channel to report stopped; the interrupt paths call
// stop_channel instead, which waits without stopping the core.
ziv_status_t set_run(_ziv_scm* instance, uint32_t channel, bool on) {
    uint32_t control = channel_read(instance, channel, kChControl);
    if (((control & kRun) != 0) == on) return ZIV_ST_OK;
    if (on) {
        channel_write(instance, channel, kChControl, (control & ~kRunBits) | kRun);
        return ZIV_ST_OK;
    }
    if (!stop_channel(instance, channel)) ZIV_abort("SCMto:%u", channel);
    return ZIV_ST_OK;
}

bool running(_ziv_scm* instance, uint32_t channel) { return (channel_read(instance, channel, kChControl) & kRun) != 0; }

// Writes the ring's registers and resets the pointers, with the channel
// stopped; it runs again afterwards when it ran before or `run_after`.
ziv_status_t place_ring(_ziv_scm* instance, uint32_t channel, _ziv_scm_channel* record, uint64_t address,
                        bool run_after) {
    bool was_running = running(instance, channel);
    set_run(instance, channel, false);
    record->ring = address;
    change_state(record, ZIV_SCM_CH_CONFIGURED, 0);
    write_pair(instance, channel_offset(channel, kChRingLow), address);
    channel_write(instance, channel, kChRingSize, record->size_words | (record->size_option ? kSizeOption : 0));
    uint64_t end = ring_end(address, record->size_words) | (record->end_is_limit ? kEndIsLimit : 0);
    write_pair(instance, channel_offset(channel, kChEndLow), end);
    ziv_status_t st = reset_pointers(instance, channel, record);
    if (st != ZIV_ST_OK) return st;
    return (was_running || run_after) ? set_run(instance, channel, true) : ZIV_ST_OK;
}

ziv_status_t check_ring(uint64_t address, uint32_t size_words) {
    if (size_words == 0 || size_words > kSizeMask) return ZIV_ST_INVALID_PARAMETER;
    if (address == 0 || address % kWordBytes != 0) return ZIV_ST_BAD_ADDRESS;
    if (address > UINT64_MAX - kWordBytes * size_words) return ZIV_ST_INVALID_PARAMETER;
    return ZIV_ST_OK;
}

// ---- methods ----

// Runs `body(instance, record)` under the lock for a channel the instance has.
template <typename Body>
ziv_status_t with_channel(_ziv_device* device, uint32_t channel, bool needs_ring, Body body) {
    _ziv_scm* instance = instance_of(device);
    _ziv_scm_channel* record = channel_of(instance, channel);
    if (record == nullptr) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t token = lock(instance);
    ziv_status_t st = (needs_ring && !configured(record)) ? ZIV_ST_NOT_ACTIVE : body(instance, record);
    unlock(instance, token);
    return st;
}

ziv_status_t set_ring(_ziv_device* device, uint32_t channel, uint64_t address, uint32_t size_words,
                      uint32_t size_option, uint32_t end_is_limit) {
    ziv_status_t st = check_ring(address, size_words);
    if (st != ZIV_ST_OK) return st;
    return with_channel(device, channel, false, [&](_ziv_scm* instance, _ziv_scm_channel* record) {
        ziv_status_t held = hold_power(instance, record);
        if (ZIV_ST_IS_ERROR(held)) return held;
        // A ring set-up replaces the old ring whole: size and options too.
        record->size_words = size_words;
        record->size_option = size_option != 0;
        record->end_is_limit = end_is_limit != 0;
        return place_ring(instance, channel, record, address, false);
    });
}

ziv_status_t set_second(_ziv_device* device, uint32_t channel, uint64_t address) {
    if (address % kWordBytes != 0) return ZIV_ST_BAD_ADDRESS;
    return with_channel(device, channel, false, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        write_pair(instance, channel_offset(channel, kChSecondLow), address);
        return ZIV_ST_OK;
    });
}

ziv_status_t set_threshold(_ziv_device* device, uint32_t channel, uint32_t enable, uint32_t value) {
    if (value > ZIV_SCM_THRESHOLD_MAX) return ZIV_ST_INVALID_PARAMETER;
    return with_channel(device, channel, false, [&](_ziv_scm* instance, _ziv_scm_channel* record) {
        channel_write(instance, channel, kChThreshold, (enable ? kThresholdEnable : 0) | value);
        uint32_t armed = enable ? ZIV_SCM_CH_ARMED : 0;
        change_state(record, armed, ZIV_SCM_CH_THRESHOLD_PENDING | (ZIV_SCM_CH_ARMED & ~armed));
        return ZIV_ST_OK;
    });
}

ziv_status_t run(_ziv_device* device, uint32_t channel, uint32_t on) {
    return with_channel(device, channel, false, [&](_ziv_scm* instance, _ziv_scm_channel* record) {
        if (on) {
            ziv_status_t held = hold_power(instance, record);
            if (ZIV_ST_IS_ERROR(held)) return held;
        }
        return set_run(instance, channel, on != 0);
    });
}

ziv_status_t set_direction(_ziv_device* device, uint32_t channel, uint32_t enable, uint32_t option) {
    return with_channel(device, channel, false, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        change_control(instance, channel, [&](uint32_t v) { return enable ? (v | kDirection) : (v & ~kDirection); });
        uint32_t options = channel_read(instance, channel, kChOption);
        channel_write(instance, channel, kChOption,
                      option ? (options | kDirectionOption) : (options & ~kDirectionOption));
        return ZIV_ST_OK;
    });
}

ziv_status_t pointer_update(_ziv_device* device, uint32_t channel) {
    return with_channel(device, channel, true, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        if (!wait_for(instance, channel_offset(channel, kChControl), kBusy, 0)) return ZIV_ST_TIMEOUT;
        change_control(instance, channel, [](uint32_t v) { return v | kBusy; });
        return ZIV_ST_OK;
    });
}

ziv_status_t waiting(_ziv_device* device, uint32_t channel, uint32_t* out_elements) {
    if (out_elements == nullptr) return ZIV_ST_INVALID_PARAMETER;
    return with_channel(device, channel, true, [&](_ziv_scm* instance, _ziv_scm_channel* record) {
        uint32_t filled = 0;
        ziv_status_t st = filled_words(instance, channel, record, &filled);
        if (st == ZIV_ST_OK) *out_elements = filled / element_words(record);
        return st;
    });
}

// Consuming more than is waiting would move the read position past data
// the hardware has not written, and the next count would be wrong. Nothing
// consumed pushes nothing: the hardware takes every read-pointer write as
// words taken, and a full ring would read as empty.
ziv_status_t consume(_ziv_device* device, uint32_t channel, uint32_t elements) {
    return with_channel(device, channel, true, [&](_ziv_scm* instance, _ziv_scm_channel* record) {
        if (elements == 0) return ZIV_ST_OK;
        uint32_t filled = 0;
        ziv_status_t st = filled_words(instance, channel, record, &filled);
        if (st != ZIV_ST_OK) return st;
        if (elements > filled / element_words(record)) return ZIV_ST_INVALID_PARAMETER;
        uint64_t words = static_cast<uint64_t>(element_words(record)) * elements;
        record->read_index = static_cast<uint32_t>((record->read_index + words) % record->size_words);
        return push_read_pointer(instance, channel, record);
    });
}

ziv_status_t set_burst(_ziv_device* device, uint32_t channel, uint32_t value) {
    if (value > ZIV_SCM_BURST_MAX) return ZIV_ST_INVALID_PARAMETER;
    return with_channel(device, channel, false, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        change_control(instance, channel, [&](uint32_t v) { return (v & ~kBurstMask) | (value << kBurstShift); });
        return ZIV_ST_OK;
    });
}

ziv_status_t restart(_ziv_device* device, uint32_t channel, uint64_t address) {
    ziv_status_t st = ZIV_ST_OK;
    _ziv_scm_channel* record = channel_of(instance_of(device), channel);
    if (record != nullptr && configured(record)) st = check_ring(address, record->size_words);
    if (st != ZIV_ST_OK) return st;
    return with_channel(device, channel, true, [&](_ziv_scm* instance, _ziv_scm_channel* r) {
        ziv_status_t held = hold_power(instance, r);
        if (ZIV_ST_IS_ERROR(held)) return held;
        return place_ring(instance, channel, r, address, true);
    });
}

ziv_status_t set_callback(_ziv_device* device, uint32_t channel, uint32_t kind, ziv_scm_channel_callback_t function,
                          void* context) {
    if (kind >= kCallbackKinds) return ZIV_ST_INVALID_PARAMETER;
    return with_channel(device, channel, false, [&](_ziv_scm* instance, _ziv_scm_channel* record) {
        record->callbacks[kind] = function;
        record->contexts[kind] = context;
        if (kind != ZIV_SCM_KIND_DATA) return ZIV_ST_OK;
        ziv_status_t st = parent_control(instance, ZIV_SCM_PARENT_REQUEST, channel, nullptr);
        return st == ZIV_ST_NOT_AVAILABLE ? ZIV_ST_OK : st;
    });
}

// Kind 2 makes the block interrupt an error source and unmasks it again
// after the error path masked it.
ziv_status_t interrupt_enable(_ziv_device* device, uint32_t channel, uint32_t kind) {
    if (kind >= kCallbackKinds) return ZIV_ST_INVALID_PARAMETER;
    return with_channel(device, channel, false, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        if (kind == ZIV_SCM_KIND_ERROR) {
            instance->error_source = 1;
            ZIV_interrupt_enable(instance->interrupt);
            return ZIV_ST_OK;
        }
        uint32_t bit = kind == ZIV_SCM_KIND_DATA ? kDataInterrupt : kThresholdInterrupt;
        change_control(instance, channel, [&](uint32_t v) { return v | bit; });
        return ZIV_ST_OK;
    });
}

ziv_status_t interrupts_off(_ziv_device* device, uint32_t channel) {
    return with_channel(device, channel, false, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        change_control(instance, channel, [](uint32_t v) { return v & ~(kDataInterrupt | kThresholdInterrupt); });
        return ZIV_ST_OK;
    });
}

ziv_status_t read_counter(_ziv_device* device, uint64_t* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    _ziv_scm* instance = instance_of(device);
    ZIV_RDI_CHECK_MAPPED(&instance->base.rdi);
    *out = ZIV_reg_read64(instance->base.rdi.base + kCounter);
    return ZIV_ST_OK;
}

ziv_status_t error_channel(_ziv_device* device, uint32_t* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    uint32_t value = read32(instance_of(device), kErrorChannel);
    if (!(value & kErrorValid)) return ZIV_ST_NOT_ACTIVE;
    *out = value & kErrorChannelMask;
    return ZIV_ST_OK;
}

ziv_status_t release(_ziv_device* device, uint32_t channel) {
    return with_channel(device, channel, false,
                        [&](_ziv_scm* instance, _ziv_scm_channel* record) { return release_power(instance, record); });
}

ziv_status_t set_mode(_ziv_device* device, uint32_t channel, uint32_t bit31, uint32_t bit30, uint32_t value) {
    if (value > kModeValueMask) return ZIV_ST_INVALID_PARAMETER;
    return with_channel(device, channel, false, [&](_ziv_scm* instance, _ziv_scm_channel*) {
        channel_write(instance, channel, kChMode, (bit31 ? kModeEnable : 0) | (bit30 ? kModeSecond : 0) | value);
        return ZIV_ST_OK;
    });
}

// ---- control ----

ziv_status_t start(_ziv_scm* instance) {
    if (instance->started) return ZIV_ST_OK;
    if (instance->channel_count > ZIV_SCM_MAX_CHANNELS) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t st = ziv_dev_map_window(&instance->base);
    if (st & kMapErrorBits) return st;
    ZIV_lock_init(&instance->lock);
    if (instance->stop_timeout_ticks == 0) instance->stop_timeout_ticks = kDefaultStopTimeoutTicks;
    st = ZIV_interrupt_attach(instance->interrupt, block_interrupt, instance);
    if (st != ZIV_ST_OK) return st;
    ZIV_interrupt_enable(instance->interrupt);
    instance->started = 1;
    return ZIV_ST_OK;
}

// The request is copied: the parent may keep it after the caller's buffer
// is gone.
// A request that names a bus configures that sequence channel; the parent,
// when there is one, hears every request.
ziv_status_t issue_request(_ziv_scm* instance, uint64_t request_id, const void* request) {
    if (request == nullptr) return ZIV_ST_INVALID_PARAMETER;
    uint8_t copy[ZIV_SCM_REQUEST_BYTES];
    memcpy(copy, request, sizeof copy);
    if (copy[ZIV_SCM_REQ_BUS_KIND] == 0) return parent_control(instance, ZIV_SCM_PARENT_REQUEST, request_id, copy);
    ziv_status_t st = sequence_request(instance, static_cast<uint32_t>(request_id), copy);
    if (st != ZIV_ST_OK) return st;
    st = parent_control(instance, ZIV_SCM_PARENT_REQUEST, request_id, copy);
    return st == ZIV_ST_NOT_AVAILABLE ? ZIV_ST_OK : st;
}

ziv_status_t clock_rate(_ziv_scm* instance, void* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    *static_cast<uint64_t*>(out) = read32(instance, kSeqClock);
    return ZIV_ST_OK;
}

ziv_status_t register_error_callback(_ziv_scm* instance, uint64_t function, void* context) {
    ziv_status_t token = lock(instance);
    instance->error_callback = reinterpret_cast<ziv_scm_error_callback_t>(function);
    instance->error_context = context;
    unlock(instance, token);
    return ZIV_ST_OK;
}

ziv_status_t answer_size(uint32_t bytes, void* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    *static_cast<uint32_t*>(out) = bytes;
    return ZIV_ST_OK;
}

ziv_status_t scm_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_scm* instance = instance_of(device);
    switch (op) {
        case ZIV_DEV_START:
        case ZIV_DEV_RESTART: return start(instance);
        case ZIV_DEV_STOP: return ZIV_ST_OK;
        case ZIV_DEV_HIBERNATE: return hibernate(instance);
        case ZIV_DEV_RESUME: return resume(instance);
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_SCM_SLOTS, argument, out);
        case ZIV_SCM_OP_REQUEST: return issue_request(instance, argument, out);
        case ZIV_SCM_OP_ERROR_CALLBACK: return register_error_callback(instance, argument, out);
        case ZIV_SCM_OP_DUMP_BYTES: return answer_size(dump_bytes(instance), out);
        case ZIV_SCM_OP_GLOBAL_DUMP_BYTES: return answer_size(kGlobalDumpBytes, out);
        case ZIV_SCM_OP_CHANNEL_DUMP_BYTES: return answer_size(kChannelDumpBytes, out);
        case ZIV_SCM_OP_CLOCK_RATE: return clock_rate(instance, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

// ---- shared helpers ----

_ziv_scm* instance_of(_ziv_device* device) { return reinterpret_cast<_ziv_scm*>(device); }

_ziv_scm_channel* channel_of(_ziv_scm* instance, uint32_t channel) {
    if (channel >= instance->channel_count || channel >= ZIV_SCM_MAX_CHANNELS) return nullptr;
    return instance->channels[channel];
}

uint32_t read32(_ziv_scm* instance, uint64_t offset) {
    ZIV_RDI_CHECK_MAPPED(&instance->base.rdi);
    return ZIV_reg_read32(instance->base.rdi.base + offset);
}

void write32(_ziv_scm* instance, uint64_t offset, uint32_t value) {
    ZIV_RDI_CHECK_MAPPED(&instance->base.rdi);
    ZIV_reg_write32(instance->base.rdi.base + offset, value);
}

uint64_t read_pair(_ziv_scm* instance, uint64_t low_offset) {
    uint64_t low = read32(instance, low_offset);
    return low | static_cast<uint64_t>(read32(instance, low_offset + 4)) << 32;
}

void write_pair(_ziv_scm* instance, uint64_t low_offset, uint64_t value) {
    write32(instance, low_offset, static_cast<uint32_t>(value));
    write32(instance, low_offset + 4, static_cast<uint32_t>(value >> 32));
}

uint32_t channel_read(_ziv_scm* instance, uint32_t channel, uint64_t reg) {
    return read32(instance, channel_offset(channel, reg));
}

void channel_write(_ziv_scm* instance, uint32_t channel, uint64_t reg, uint32_t value) {
    write32(instance, channel_offset(channel, reg), value);
}

bool wait_for(_ziv_scm* instance, uint64_t offset, uint32_t mask, uint32_t want) {
    uint64_t start = ziv_timebase_ticks();
    while ((read32(instance, offset) & mask) != want) {
        if (ziv_timebase_ticks() - start > instance->stop_timeout_ticks) return false;
    }
    return true;
}

bool stop_channel(_ziv_scm* instance, uint32_t channel) {
    change_control(instance, channel, [](uint32_t v) { return v & ~kRunBits; });
    return wait_for(instance, channel_offset(channel, kChControl), kStopped, kStopped);
}

void change_state(_ziv_scm_channel* record, uint32_t set, uint32_t clear) {
    uint32_t state = ZIV_disable_interrupts();
    record->state = (record->state & ~clear) | set;
    ZIV_restore_interrupts(state);
}

void capture_positions(_ziv_scm* instance, uint32_t channel, _ziv_scm_channel* record) {
    if (captured(record)) return;
    record->captured_write = read_pair(instance, channel_offset(channel, kChWriteLow));
    record->captured_read = read_pair(instance, channel_offset(channel, kChReadLow));
    record->state |= ZIV_SCM_CH_CAPTURED;
}

ziv_status_t lock(_ziv_scm* instance) {
    if (!ZIV_arch_in_thread_context()) return ZIV_ST_ALREADY_OWNED;
    return ZIV_lock_lock(&instance->lock);
}

void unlock(_ziv_scm* instance, ziv_status_t token) {
    if (token == ZIV_ST_OK) ZIV_lock_unlock(&instance->lock);
}

ziv_status_t parent_control(_ziv_scm* instance, uint32_t op, uint64_t argument, void* out) {
    if (instance->parent == nullptr) return ZIV_ST_NOT_AVAILABLE;
    return ZIV_DEVICE_CONTROL(instance->parent, op, argument, out);
}

}  // namespace scm

// ---- the kind and the always-on image's instances ----

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_scm_dispatch[ZIV_SCM_SLOTS] = {
    ZIV_METHOD(&scm::scm_control),
    ZIV_METHOD(&_ziv_dev_bad_method),
    ZIV_METHOD(&_ziv_dev_bad_method),
    ZIV_METHOD(&scm::set_ring),
    ZIV_METHOD(&scm::set_second),
    ZIV_METHOD(&scm::set_threshold),
    ZIV_METHOD(&scm::run),
    ZIV_METHOD(&scm::set_direction),
    ZIV_METHOD(&scm::pointer_update),
    ZIV_METHOD(&scm::waiting),
    ZIV_METHOD(&scm::consume),
    ZIV_METHOD(&scm::set_burst),
    ZIV_METHOD(&scm::restart),
    ZIV_METHOD(&scm::set_callback),
    ZIV_METHOD(&scm::interrupt_enable),
    ZIV_METHOD(&scm::interrupts_off),
    ZIV_METHOD(&scm::read_counter),
    ZIV_METHOD(&scm::error_channel),
    ZIV_METHOD(&scm::release),
    ZIV_METHOD(&scm::set_mode),
    ZIV_METHOD(&scm::seq_install_commands),
    ZIV_METHOD(&scm::seq_install_results),
    ZIV_METHOD(&scm::seq_set_completion),
    ZIV_METHOD(&scm::seq_set_trigger),
    ZIV_METHOD(&scm::seq_set_timer),
    ZIV_METHOD(&scm::seq_enable),
    ZIV_METHOD(&scm::seq_available_entries),
    ZIV_METHOD(&scm::seq_acknowledge),
    ZIV_METHOD(&scm::seq_reset),
    ZIV_METHOD(&scm::seq_release),
    ZIV_METHOD(&scm::seq_repeat),
    ZIV_METHOD(&scm::seq_free_buffers),
};

}  // extern "C"

namespace {

constexpr uint32_t kChannelsPerBlock = 8;
constexpr uint64_t kWindowBytes = 0x4000;
// External lines of the three blocks at the wrapper's interrupt controller.
constexpr uint32_t kFirstLine = 56;
constexpr uint32_t kExternalKind = 1;
constexpr uint32_t line_id(uint32_t block) { return (kExternalKind << 16) | (kFirstLine + block); }

constexpr _ziv_scm_channel kIdleChannel = {
    0, 0,       0,       1,       0, 0, 0, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, 0, 0,
    0, nullptr, nullptr, nullptr, 0, 0, 0};

#define SCM_IDLE_CHANNELS \
    { kIdleChannel, kIdleChannel, kIdleChannel, kIdleChannel, kIdleChannel, kIdleChannel, kIdleChannel, kIdleChannel }
_ziv_scm_channel s_channels[3][kChannelsPerBlock] = {SCM_IDLE_CHANNELS, SCM_IDLE_CHANNELS, SCM_IDLE_CHANNELS};

}  // namespace

#define SCM_INSTANCE(n, address)                                                           \
    {                                                                                      \
        {ZIV_dev_scm_dispatch, {address, kWindowBytes, 0}}, nullptr, 0, kChannelsPerBlock, \
            {&s_channels[n][0], &s_channels[n][1], &s_channels[n][2], &s_channels[n][3],   \
             &s_channels[n][4], &s_channels[n][5], &s_channels[n][6], &s_channels[n][7]},  \
            nullptr, 0, 0, {0}, 0, nullptr, nullptr, line_id(n), 0, 0, 1, 0, 0             \
    }

extern "C" {
_ziv_scm ZIV_dev_scm_0 = SCM_INSTANCE(0, 0x24A840000ull);
_ziv_scm ZIV_dev_scm_1 = SCM_INSTANCE(1, 0x24A844000ull);
_ziv_scm ZIV_dev_scm_2 = SCM_INSTANCE(2, 0x24A848000ull);
}  // extern "C"
