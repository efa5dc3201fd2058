// Channel values that the kernel keeps for an image's report groups.
//
// Contract: the image owns a `_ziv_ioreport_values` record (channel count,
// value array, state in force) and registers its group with the routine of
// the group's kind below and the record as context; each update the host
// asks for then reads what the update calls last stored. The update calls
// may be made from any context, interrupt handlers included: each is one
// atomic store or add, never a wait. They answer 0, 0x80000001 for a null
// record or value array, or 0x8000000C for a channel or state beyond the
// record's count (nothing is changed).
#include "ziv/ioreport.h"

namespace {

ziv_status_t check(const _ziv_ioreport_values* record, uint32_t channel) {
    if (record == nullptr || record->values == nullptr) return ZIV_ST_INVALID_PARAMETER;
    return channel < record->channels ? ZIV_ST_OK : ZIV_ST_NOT_FOUND;
}

uint64_t load(const _ziv_ioreport_values* record, uint32_t channel) {
    if (check(record, channel) != ZIV_ST_OK) return 0;
    return __atomic_load_n(&record->values[channel], __ATOMIC_RELAXED);
}

}  // namespace

extern "C" {

ziv_status_t ZIV_ioreport_set_value(_ziv_ioreport_values* record, uint32_t channel, uint64_t value) {
    ziv_status_t st = check(record, channel);
    if (st != ZIV_ST_OK) return st;
    __atomic_store_n(&record->values[channel], value, __ATOMIC_RELAXED);
    return ZIV_ST_OK;
}

ziv_status_t ZIV_ioreport_add_value(_ziv_ioreport_values* record, uint32_t channel, uint64_t delta) {
    ziv_status_t st = check(record, channel);
    if (st != ZIV_ST_OK) return st;
    __atomic_fetch_add(&record->values[channel], delta, __ATOMIC_RELAXED);
    return ZIV_ST_OK;
}

// A state's value counts the entries into it.
ziv_status_t ZIV_ioreport_state_set(_ziv_ioreport_values* record, uint32_t state) {
    ziv_status_t st = check(record, state);
    if (st != ZIV_ST_OK) return st;
    __atomic_store_n(&record->state, state, __ATOMIC_RELAXED);
    __atomic_fetch_add(&record->values[state], 1, __ATOMIC_RELAXED);
    return ZIV_ST_OK;
}

uint64_t ZIV_ioreport_values_simple(void* context) { return load(static_cast<_ziv_ioreport_values*>(context), 0); }

uint64_t ZIV_ioreport_values_array(void* context, uint32_t channel) {
    return load(static_cast<_ziv_ioreport_values*>(context), channel);
}

// Second word: 1 for the state in force, 0 for the others.
uint64_t ZIV_ioreport_values_state(void* context, uint32_t channel, uint64_t* second) {
    auto* record = static_cast<_ziv_ioreport_values*>(context);
    bool in_force = check(record, channel) == ZIV_ST_OK && __atomic_load_n(&record->state, __ATOMIC_RELAXED) == channel;
    *second = in_force ? 1 : 0;
    return load(record, channel);
}

ziv_status_t ZIV_ioreport_update(const _ziv_ioreport_channel* channel, uint64_t value) {
    if (channel == nullptr) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t status;
    switch (channel->kind) {
        case ZIV_IOREPORT_KIND_SIMPLE: return ZIV_ioreport_set_value(channel->values, 0, value);
        case ZIV_IOREPORT_KIND_STATE:
            status = ZIV_ioreport_state_set(channel->values, static_cast<uint32_t>(value));
            break;
        case ZIV_IOREPORT_KIND_ARRAY: status = ZIV_ioreport_set_value(channel->values, channel->channel, value); break;
        default: return ZIV_ST_INVALID_PARAMETER;
    }
    if (status == ZIV_ST_OK && channel->notify != nullptr) ZIV_eventsource_signal(channel->notify);
    return status;
}

}  // extern "C"
